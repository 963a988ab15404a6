#include "ui/devlog_image_provider.h"

#include "support/background.h"
#include "support/errors.h"
#include "support/http_client.h"
#include "ui/picture_band.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickTextureFactory>

#include <exception>
#include <mutex>

namespace quenrith::ui {

namespace {

// The engine's own network access, refusing every request: each one is
// rewritten to an empty address, which fails at once without a connection.
class NoNetworkAccess : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest&, QIODevice*) override
    {
        return QNetworkAccessManager::createRequest(operation, QNetworkRequest(QUrl()), nullptr);
    }
};

class NoNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override { return new NoNetworkAccess(parent); }
};

// Owns the HTTP client on the engine's (main) thread and closes it when the
// engine goes, so running fetches end.
class ClientHolder : public QObject {
public:
    explicit ClientHolder(QObject* engine)
        : QObject(engine)
        , client(std::make_shared<HttpClient>())
    {
    }
    ~ClientHolder() override { client->close(); }

    const std::shared_ptr<HttpClient> client;
};

class PictureResponse;

// Meets the response (made and deleted on the engine's loader thread) and the
// fetch (on the main thread). The lock is the one place where two threads
// touch the same object: the engine asks for pictures from its loader thread.
struct Delivery {
    std::mutex mutex;
    PictureResponse* response = nullptr; // null once the response is gone
    bool done = false;

    void deliver(QImage image, QString error);
};

class PictureResponse : public QQuickImageResponse {
public:
    explicit PictureResponse(std::shared_ptr<Delivery> delivery)
        : _delivery(std::move(delivery))
    {
        _delivery->response = this;
    }
    ~PictureResponse() override
    {
        const std::lock_guard lock(_delivery->mutex);
        _delivery->response = nullptr;
    }

    QQuickTextureFactory* textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(_image);
    }
    QString errorString() const override { return _error; }

private:
    friend struct Delivery;
    std::shared_ptr<Delivery> _delivery;
    QImage _image;
    QString _error;
};

void Delivery::deliver(QImage image, QString error)
{
    const std::lock_guard lock(mutex);
    if (response == nullptr || done) {
        return;
    }
    done = true;
    response->_image = std::move(image);
    response->_error = std::move(error);
    // Queued to the loader thread by the engine's connection.
    Q_EMIT response->finished();
}

struct Request {
    QUrl url;
    BandShape shape;
};

std::optional<Request> parseId(const QString& id, const QSize& requestedSize)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() != 3) {
        return std::nullopt;
    }
    bool heightOk = false;
    bool radiusOk = false;
    const qreal bandHeight = parts[1].toDouble(&heightOk);
    const qreal radius = parts[2].toDouble(&radiusOk);
    const QUrl url(QString::fromUtf8(QByteArray::fromBase64(
        parts[0].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors)));
    if (!heightOk || !radiusOk || bandHeight <= 0 || radius < 0 || !url.isValid()) {
        return std::nullopt;
    }
    // The engine asks in device pixels: the radius follows the same scale.
    const qreal scale = requestedSize.height() > 0 ? requestedSize.height() / bandHeight : 1.0;
    return Request{url, BandShape{requestedSize, radius * scale}};
}

QCoro::Task<void> fetchPicture(
    std::shared_ptr<HttpClient> client, Request request, DevlogPictureLimits limits, std::shared_ptr<Delivery> delivery)
{
    QImage band;
    QString error;
    try {
        RequestLimits httpLimits;
        httpLimits.timeout = limits.timeout;
        httpLimits.inactivity = limits.inactivity;
        httpLimits.maxBodyBytes = limits.maxBytes;
        QCoro::Task<HttpResponse> fetching = client->get(request.url, {}, httpLimits);
        const HttpResponse response = co_await std::move(fetching);
        client.reset();
        if (response.status != 200) {
            throw NetworkError("The picture's server answered " + std::to_string(response.status));
        }
        auto decode = [bytes = response.body, shape = request.shape] { return decodeBand(bytes, shape); };
        QCoro::Task<QImage> decoding = runInBackground(std::move(decode));
        band = co_await std::move(decoding);
        if (band.isNull()) {
            error = QStringLiteral("Not a picture");
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    delivery->deliver(std::move(band), std::move(error));
}

class DevlogImageProvider : public QQuickAsyncImageProvider {
public:
    DevlogImageProvider(std::weak_ptr<HttpClient> client, DevlogPictureLimits limits)
        : _client(std::move(client))
        , _limits(limits)
    {
    }

    // Runs on the engine's loader thread; the fetch runs on the main thread,
    // where the client lives.
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override
    {
        auto delivery = std::make_shared<Delivery>();
        auto* response = new PictureResponse(delivery);
        // Answered from the main thread even when the name is wrong: the
        // engine listens for the answer only once this call has returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [client = _client, request = parseId(id, requestedSize), limits = _limits, delivery] {
                std::shared_ptr<HttpClient> open = client.lock();
                if (!request) {
                    delivery->deliver({}, QStringLiteral("Not a devlog picture"));
                } else if (!open || open->isClosed()) {
                    delivery->deliver({}, QStringLiteral("The screen is closed"));
                } else {
                    // Runs to its end on its own; it keeps what it needs.
                    fetchPicture(std::move(open), *request, limits, delivery);
                }
            },
            Qt::QueuedConnection);
        return response;
    }

private:
    const std::weak_ptr<HttpClient> _client;
    const DevlogPictureLimits _limits;
};

} // namespace

QString devlogPictureToken(const QUrl& picture)
{
    return QString::fromLatin1(
        picture.toEncoded().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void installDevlogPictures(QQmlEngine& engine, DevlogPictureLimits limits)
{
    static NoNetworkFactory noNetwork;
    engine.setNetworkAccessManagerFactory(&noNetwork);
    const auto* holder = new ClientHolder(&engine);
    engine.addImageProvider(QStringLiteral("devlog"), new DevlogImageProvider(holder->client, limits));
}

} // namespace quenrith::ui
