#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QUrl>

namespace quenrith::testing {

// A small HTTP proxy on 127.0.0.1 and a free port: a forward proxy for plain
// http ("GET http://host:port/path") and a tunnel for CONNECT. It records the
// request line of every request it was asked to carry, then passes the bytes
// through both ways. One request per client connection.
class TestProxy {
public:
    TestProxy();

    // "http://127.0.0.1:port", as proxy variables name it.
    QByteArray address() const;
    // The request lines received, e.g. "CONNECT 127.0.0.1:443 HTTP/1.1".
    const QList<QByteArray>& requests() const { return requests_; }

private:
    void accept();

    QTcpServer server_;
    QList<QByteArray> requests_;
};

} // namespace quenrith::testing
