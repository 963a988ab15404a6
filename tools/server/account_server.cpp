#include "account_server.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>

namespace quenrith::server {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

using Status = QHttpServerResponder::StatusCode;

QByteArray header(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Hands the HTTP layer sockets that count what arrives on them, and aborts
// one that goes over the limit, before the HTTP layer reads the bytes.
class CappedTcpServer : public QTcpServer {
public:
    CappedTcpServer(qint64 cap, QObject* parent)
        : QTcpServer(parent)
        , cap_(cap)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Connected before the HTTP layer connects its own reader, so it runs
        // first and sees only the bytes that have just arrived.
        auto received = std::make_shared<qint64>(0);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, received, cap = cap_] {
            *received += socket->bytesAvailable();
            if (*received > cap) {
                socket->abort();
            }
        });
        addPendingConnection(socket);
    }

private:
    qint64 cap_;
};

} // namespace

quint16 AccountServer::start(const QHostAddress& address, quint16 port)
{
    auto* server = new CappedTcpServer(options_.maxConnectionBytes, this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

AccountServer::AccountServer(Store& store, ServerOptions options, QObject* parent)
    : QAbstractHttpServer(parent)
    , options_(options)
    , accounts_(store, options)
    , routes_(store, accounts_)
    , limiter_(options.rateBurst, options.ratePerSecond)
{
}

QString AccountServer::callerOf(const QHttpServerRequest& request) const
{
    const QHostAddress peer = request.remoteAddress();
    if (options_.trustProxy && peer.isLoopback()) {
        const QHostAddress named(QString::fromLatin1(header(request, "X-Real-IP").trimmed()));
        if (!named.isNull()) {
            return named.toString();
        }
    }
    return peer.toString();
}

bool AccountServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (!limiter_.allow(callerOf(request), now)) {
        // No body: the client tells a rate limit from a refusal by that.
        responder.write(QByteArray(), {{"Retry-After", "1"}}, Status::TooManyRequests);
        return true;
    }
    if (request.body().size() > options_.maxBodyBytes) {
        const ApiReply reply = errorReply(413, QStringLiteral("body_too_large"));
        responder.write(reply.body, "application/json", Status::PayloadTooLarge);
        return true;
    }

    ApiRequest call;
    call.method = methodName(request.method());
    call.path = request.url().path();
    call.contentType = header(request, "Content-Type");
    call.authorization = header(request, "Authorization");
    call.body = request.body();
    const ApiReply reply = routes_.handle(call);
    const auto status = static_cast<Status>(reply.status);
    if (!reply.allow.isEmpty()) {
        responder.write(reply.body, {{"Content-Type", "application/json"}, {"Allow", reply.allow}}, status);
    } else {
        responder.write(reply.body, "application/json", status);
    }
    return true;
}

void AccountServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(errorReply(404, QStringLiteral("not_found")).body, "application/json", Status::NotFound);
}

} // namespace quenrith::server
