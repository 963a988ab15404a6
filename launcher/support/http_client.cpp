#include "support/http_client.h"

#include "support/errors.h"
#include "support/http_connection_pool.h"
#include "support/signal_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace quenrith {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Large enough that a fast download is not throttled by the socket buffer;
// unset, Qt would buffer the whole body in memory.
constexpr qint64 readBufferSize = 4 << 20;
constexpr int redirectLimit = 10;

// Where an answer leads when it is a redirect to follow: a redirect status
// with a target, fewer redirects than the limit followed so far, and the
// same origin, so a bearer token never travels to another host. Nothing when
// the answer is for the caller.
std::optional<QUrl> redirectToFollow(const QUrl& from, int status, const QUrl& target, int followed)
{
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (!redirect || followed >= redirectLimit || target.isEmpty()) {
        return std::nullopt;
    }
    const QUrl next = from.resolved(target);
    if (!next.isValid() || !sameOrigin(from, next)) {
        return std::nullopt;
    }
    return next;
}

void checkAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()) {
        throw NetworkError("Not a usable address: " + url.toString().toStdString());
    }
    if (scheme == u"https" || (scheme == u"http" && isLoopbackHost(url.host()))) {
        return;
    }
    throw NetworkError("Refusing an address that is not https: " + url.toString().toStdString());
}

// Deletes a reply that may already have been deleted with its manager.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        // The reply's parent is the manager; the guard tells whether it is still there.
        if (guard) {
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            if (reply->isRunning()) {
                reply->abort();
            }
            reply->deleteLater();
        }
    }
    QPointer<QNetworkReply> guard;
};

std::shared_ptr<QNetworkReply> ownReply(QNetworkReply* reply)
{
    return std::shared_ptr<QNetworkReply>(reply, ReplyDeleter{QPointer<QNetworkReply>(reply)});
}

HttpHeaders headersOf(const QNetworkReply& reply)
{
    HttpHeaders headers;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        headers.append({name, value});
    }
    return headers;
}

int statusOf(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool hasStatus(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

[[noreturn]] void failWith(const QNetworkReply& reply)
{
    throw NetworkError(reply.errorString().toStdString());
}

// Errors Qt reports for a complete answer that carries an HTTP error status;
// those are answers for the caller, not failures of the exchange. Connection
// and proxy errors (below 200) and protocol failures are real failures.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return error >= QNetworkReply::ContentAccessDenied && error != QNetworkReply::ProtocolUnknownError
        && error != QNetworkReply::ProtocolFailure;
}

// The body ended before the length the server announced.
bool endedShort(const QNetworkReply& reply, qint64 received)
{
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && !reply.hasRawHeader("Content-Encoding") && received < length.toLongLong();
}

// The longest next wait: what is left of the deadline, and no more than the
// inactivity limit.
std::optional<milliseconds> nextWait(
    const std::optional<Clock::time_point>& deadline, const std::optional<milliseconds>& inactivity)
{
    std::optional<milliseconds> wait = inactivity;
    if (deadline) {
        const auto left = std::max(std::chrono::duration_cast<milliseconds>(*deadline - Clock::now()), milliseconds(0));
        wait = wait ? std::min(*wait, left) : left;
    }
    return wait;
}

} // namespace

bool isLoopbackHost(const QString& host)
{
    const QString lower = host.toLower();
    return lower == u"localhost" || lower == u"127.0.0.1" || lower == u"::1";
}

std::optional<QByteArray> headerValue(const HttpHeaders& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

QString decodeBodyText(const QByteArray& body, const std::optional<QByteArray>& contentType)
{
    QByteArray mediaType;
    QByteArray charset;
    if (contentType) {
        const QList<QByteArray> parts = contentType->split(';');
        mediaType = parts.value(0).trimmed().toLower();
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed();
            const qsizetype equals = parameter.indexOf('=');
            if (equals > 0 && parameter.left(equals).trimmed().toLower() == "charset") {
                charset = parameter.mid(equals + 1).trimmed();
                if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
                    charset = charset.mid(1, charset.size() - 2);
                }
            }
        }
    }
    if (charset.isEmpty()) {
        const bool json = mediaType == "application/json" || mediaType.endsWith("+json");
        if (!json) {
            return QString::fromLatin1(body);
        }
        charset = "utf-8";
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) {
        throw FormatError("Unknown charset: " + charset.toStdString());
    }
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw FormatError("The body is not valid " + charset.toStdString());
    }
    return text;
}

// What the client and its running requests share. A request holds it for as
// long as it runs, so the network manager and its replies outlive a client
// destroyed under them; a request that wakes after close() fails without
// reading anything that close() ended.
struct HttpClientCore {
    std::unique_ptr<QNetworkAccessManager> manager = std::make_unique<QNetworkAccessManager>();
    std::shared_ptr<HttpConnectionPool> connections = std::make_shared<HttpConnectionPool>();
    bool closed = false;

    HttpClientCore()
    {
        // Redirects are followed by hand so that only same-origin ones are.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    void failIfClosed() const
    {
        if (closed) {
            throw NetworkError("The HTTP client is closed");
        }
    }

    void close()
    {
        closed = true;
        connections->close();
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>()) {
            if (reply->isRunning()) {
                reply->abort();
            }
        }
    }

    std::shared_ptr<QNetworkReply> issue(
        const QByteArray& method, const QUrl& url, const HttpHeaders& headers, const QByteArray& body)
    {
        failIfClosed();
        checkAddress(url);
        QNetworkRequest request(url);
        for (const auto& [name, value] : headers) {
            checkRequestHeader(name, value);
            request.setRawHeader(name, value);
        }
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (method == "GET") {
            return ownReply(manager->get(request));
        }
        return ownReply(manager->sendCustomRequest(request, method, body));
    }
};

namespace {

// Sends the request and waits for its status and headers, following
// same-origin redirects. The reply returned has its headers; its body may
// still be arriving.
QCoro::Task<std::shared_ptr<QNetworkReply>> start(std::shared_ptr<HttpClientCore> core, QByteArray method, QUrl url,
    HttpHeaders headers, QByteArray body, std::optional<Clock::time_point> deadline,
    std::optional<milliseconds> inactivity)
{
    for (int redirects = 0;; ++redirects) {
        std::shared_ptr<QNetworkReply> reply = core->issue(method, url, headers, body);
        reply->setReadBufferSize(readBufferSize);
        while (!hasStatus(*reply) && !reply->isFinished()) {
            SignalWait wait(nextWait(deadline, inactivity));
            wait.on(reply.get(), &QNetworkReply::metaDataChanged)
                .on(reply.get(), &QNetworkReply::readyRead)
                .on(reply.get(), &QNetworkReply::finished);
            const bool fired = co_await wait.fired();
            core->failIfClosed();
            if (!fired) {
                throw NetworkError("No answer from " + url.toString().toStdString() + " in time");
            }
        }
        if (!hasStatus(*reply)) {
            failWith(*reply);
        }
        const int status = statusOf(*reply);
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const std::optional<QUrl> next = redirectToFollow(url, status, target, redirects);
        if (!next) {
            co_return reply;
        }
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
        }
        url = *next;
    }
}

QCoro::Task<HttpResponse> exchange(std::shared_ptr<HttpClientCore> core, QByteArray method, QUrl url, QByteArray body,
    HttpHeaders headers, RequestLimits limits)
{
    std::optional<Clock::time_point> deadline;
    if (limits.timeout) {
        deadline = Clock::now() + *limits.timeout;
    }
    const std::shared_ptr<QNetworkReply> started = co_await start(
        core, std::move(method), url, std::move(headers), std::move(body), deadline, limits.inactivity);
    QNetworkReply& reply = *started;
    HttpResponse response{statusOf(reply), headersOf(reply), {}};
    for (;;) {
        response.body += reply.read(limits.maxBodyBytes + 1 - response.body.size());
        if (response.body.size() > limits.maxBodyBytes) {
            // Dropping the reply aborts the rest of it.
            throw NetworkError("The answer from " + url.toString().toStdString() + " is longer than "
                + std::to_string(limits.maxBodyBytes) + " bytes");
        }
        if (reply.isFinished() && reply.bytesAvailable() == 0) {
            break;
        }
        if (reply.bytesAvailable() > 0) {
            continue;
        }
        SignalWait wait(nextWait(deadline, limits.inactivity));
        wait.on(&reply, &QNetworkReply::readyRead).on(&reply, &QNetworkReply::finished);
        const bool fired = co_await wait.fired();
        core->failIfClosed();
        if (!fired) {
            throw NetworkError("The answer from " + url.toString().toStdString() + " did not arrive in time");
        }
    }
    if (reply.error() != QNetworkReply::NoError && !isHttpStatusError(reply.error())) {
        failWith(reply);
    }
    if (endedShort(reply, response.body.size())) {
        throw NetworkError("The connection closed before the whole answer arrived");
    }
    co_return response;
}

} // namespace

struct HttpStream::Reading {
    std::shared_ptr<HttpConnection> connection;
    std::weak_ptr<HttpConnectionPool> pool;
    milliseconds inactivity;

    void abandon()
    {
        if (connection) {
            connection->abort();
            connection.reset();
        }
    }
};

HttpClient::HttpClient()
    : core_(std::make_shared<HttpClientCore>())
{
}

HttpClient::~HttpClient()
{
    close();
}

void HttpClient::close()
{
    core_->close();
}

bool HttpClient::isClosed() const
{
    return core_->closed;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers, std::optional<milliseconds> timeout)
{
    return get(std::move(url), std::move(headers), RequestLimits{.timeout = timeout});
}

QCoro::Task<HttpResponse> HttpClient::post(
    QUrl url, QByteArray body, HttpHeaders headers, std::optional<milliseconds> timeout)
{
    return post(std::move(url), std::move(body), std::move(headers), RequestLimits{.timeout = timeout});
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers, RequestLimits limits)
{
    return exchange(core_, "GET", std::move(url), QByteArray(), std::move(headers), limits);
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, QByteArray body, HttpHeaders headers, RequestLimits limits)
{
    return exchange(core_, "POST", std::move(url), std::move(body), std::move(headers), limits);
}

QCoro::Task<std::unique_ptr<HttpStream>> HttpClient::send(
    QUrl url, HttpHeaders headers, milliseconds responseTimeout, milliseconds inactivity)
{
    // The core, not `this`: the client may be gone when a wait ends.
    const std::shared_ptr<HttpClientCore> core = core_;
    const Clock::time_point deadline = Clock::now() + responseTimeout;
    for (int redirects = 0;; ++redirects) {
        core->failIfClosed();
        checkAddress(url);
        HttpConnectionPool::Answer answer = co_await core->connections->get(url, headers, deadline);
        core->failIfClosed();
        const int status = answer.head.status;
        const std::optional<QByteArray> location = headerValue(answer.head.headers, "Location");
        const QUrl target = location ? QUrl::fromEncoded(*location) : QUrl();
        if (const std::optional<QUrl> next = redirectToFollow(url, status, target, redirects)) {
            // The redirect's own body is of no use; its connection goes with it.
            answer.connection->abort();
            url = *next;
            continue;
        }
        co_return std::unique_ptr<HttpStream>(new HttpStream(
            std::move(answer.connection), core->connections, status, std::move(answer.head.headers), inactivity));
    }
}

HttpStream::HttpStream(std::shared_ptr<HttpConnection> connection, std::weak_ptr<HttpConnectionPool> pool, int status,
    HttpHeaders headers, milliseconds inactivity)
    : reading_(std::make_shared<Reading>(Reading{std::move(connection), std::move(pool), inactivity}))
    , status_(status)
    , headers_(std::move(headers))
{
}

HttpStream::~HttpStream()
{
    abandon();
}

void HttpStream::abandon()
{
    reading_->abandon();
}

QCoro::Task<std::optional<QByteArray>> HttpStream::next()
{
    // Neither the stream nor its connection need outlive this read: both are
    // held here across the wait.
    const std::shared_ptr<Reading> reading = reading_;
    const std::shared_ptr<HttpConnection> connection = reading->connection;
    if (!connection) {
        co_return std::nullopt;
    }
    std::optional<QByteArray> piece;
    try {
        piece = co_await connection->readBody(reading->inactivity);
    } catch (const NetworkError&) {
        reading->abandon();
        throw;
    }
    if (!piece && reading->connection == connection) {
        reading->connection.reset();
        if (const std::shared_ptr<HttpConnectionPool> pool = reading->pool.lock()) {
            pool->giveBack(connection);
        }
    }
    co_return piece;
}

} // namespace quenrith
