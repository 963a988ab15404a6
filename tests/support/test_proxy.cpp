/*
 * Accepts clients, reads each request head, opens a connection to the target the head names and
 * then joins the two sockets. The work is done in signal handlers, so an event loop has to run
 * before anything moves. Ownership follows the connections: the server is the parent of its
 * clients, and a client is the parent of its upstream socket.
 */
#include "test_proxy.h"

#include <QPointer>
#include <QTcpSocket>

#include <memory>

namespace quenrith::testing {

namespace {

// Passes everything arriving on from to to, and closes to when from closes.
void pipe(QTcpSocket* from, QTcpSocket* to)
{
    // With to as the context object the connection ends when either socket is destroyed, so the
    // lambda cannot run on a dead one.
    QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
    QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
}

} // namespace

TestProxy::TestProxy()
{
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); });
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        qFatal("The test proxy cannot listen: %s", qPrintable(server_.errorString()));
    }
}

QByteArray TestProxy::address() const
{
    return "http://127.0.0.1:" + QByteArray::number(server_.serverPort());
}

void TestProxy::accept()
{
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        client->setParent(&server_);
        // The head may arrive over several reads; the buffer is shared into the handler and lives
        // as long as it does.
        auto received = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, received] {
            *received += client->readAll();
            const qsizetype headEnd = received->indexOf("\r\n\r\n");
            if (headEnd < 0) {
                return;
            }
            // Removes this very handler, so that later bytes are not parsed as another request
            // head.
            QObject::disconnect(client, &QTcpSocket::readyRead, nullptr, nullptr);
            const QByteArray requestLine = received->left(received->indexOf("\r\n"));
            requests_.append(requestLine);
            const QList<QByteArray> parts = requestLine.split(' ');
            const bool tunnel = parts.value(0) == "CONNECT";
            // CONNECT names host:port; a forwarded request names a whole URL.
            const QUrl target = tunnel ? QUrl("http://" + parts.value(1)) : QUrl::fromEncoded(parts.value(1));
            QByteArray forward;
            if (!tunnel) {
                QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
                if (target.hasQuery()) {
                    path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
                }
                forward = parts.value(0) + ' ' + (path.isEmpty() ? "/" : path) + ' ' + parts.value(2)
                    + received->mid(requestLine.size());
            }
            auto* upstream = new QTcpSocket(client);
            // The 200 reply is written before the pipes are set up, so the client sees it ahead of
            // any byte from the target.
            QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, tunnel, forward] {
                if (tunnel) {
                    client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                } else {
                    upstream->write(forward);
                }
                pipe(client, upstream);
                pipe(upstream, client);
            });
            QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
            upstream->connectToHost(target.host(), static_cast<quint16>(target.port(80)));
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

} // namespace quenrith::testing
