#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <functional>

// A client that writes HTTP by hand, to show what the server does with
// bytes no well-behaved client sends: slow, partial, pipelined, too large.
namespace quenrith::testing {

// Runs the event loop until done() is true (asked once each time round) or
// timeoutMs have passed; gives whether it became true.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (done()) {
            return true;
        }
        if (waited.elapsed() >= timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
    }

    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // One whole reply (head and Content-Length body), or empty when none
    // came in time.
    QByteArray reply(int timeoutMs = 5000)
    {
        QByteArray whole;
        waitUntil(
            [&] {
                received += socket.readAll();
                const qsizetype end = received.indexOf("\r\n\r\n");
                if (end < 0) {
                    return false;
                }
                const qsizetype size = end + 4 + headerIn(received.left(end), "Content-Length").toLongLong();
                if (received.size() < size) {
                    return false;
                }
                whole = received.left(size);
                received.remove(0, size);
                return true;
            },
            timeoutMs);
        return whole;
    }

    // Whether the server closed the connection within timeoutMs.
    bool closedWithin(int timeoutMs)
    {
        return waitUntil(
            [&] {
                received += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }

    static int statusOf(const QByteArray& reply) { return reply.mid(9, 3).toInt(); }

    static QByteArray headerIn(const QByteArray& reply, const QByteArray& name)
    {
        const qsizetype end = reply.indexOf("\r\n\r\n");
        for (const QByteArray& line : (end < 0 ? reply : reply.left(end)).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                return line.mid(colon + 1).trimmed();
            }
        }
        return {};
    }

    static QByteArray bodyOf(const QByteArray& reply) { return reply.mid(reply.indexOf("\r\n\r\n") + 4); }

    QTcpSocket socket;
    QByteArray received;
};

// A request as bytes: method, path, extra header lines, and a JSON body.
inline QByteArray rawRequest(const QByteArray& method, const QByteArray& path, const QByteArray& headers = {},
    const QByteArray& body = {}, const QByteArray& version = "HTTP/1.1")
{
    QByteArray out = method + ' ' + path + ' ' + version + "\r\nHost: 127.0.0.1\r\n" + headers;
    if (!body.isEmpty()) {
        out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return out + "\r\n" + body;
}

} // namespace quenrith::testing
