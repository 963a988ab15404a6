#pragma once

#include "http_request.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;

// One client connection of the account server: reads requests one at a
// time (pipelined ones wait their turn), hands each complete request on and
// writes its reply, then keeps the connection for the next request or
// closes it. It holds at most one request head and body in memory, and
// reads no further while a request is handled or a reply waits for the
// client to take it. Slow or idle clients are closed by deadlines.
namespace quenrith::server {

struct HttpReply {
    int status = 200;
    QByteArray body; // JSON; empty for a reply without a body
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct HttpLimits {
    qsizetype maxHeaderBytes = 0;
    qsizetype maxBodyBytes = 0;
    std::chrono::milliseconds headerTimeout{0};
    std::chrono::milliseconds bodyTimeout{0};
    std::chrono::milliseconds idleTimeout{0};
};

class HttpConnection : public QObject {
public:
    // Called with each complete request; the owner answers it with reply().
    using RequestHandler = std::function<void(HttpConnection&, HttpRequest)>;
    // Called once when the connection has ended; the owner deletes it later.
    using ClosedHandler = std::function<void(HttpConnection&)>;

    // Takes the socket over.
    HttpConnection(
        QTcpSocket* socket, HttpLimits limits, RequestHandler onRequest, ClosedHandler onClosed, QObject* parent);
    ~HttpConnection() override;

    // Begins to read requests.
    void start();

    QHostAddress peer() const;
    // Answers the request handed on last.
    void reply(const HttpReply& reply);
    // Closes now when no request is under way, else after its reply.
    void drain();
    // Ends the connection at once.
    void abort();

private:
    enum class Phase { waiting, head, body, handling, closing, closed };

    void pump();
    void startTimer(std::chrono::milliseconds timeout);
    void refuse(int status, const QByteArray& body = {});
    void write(const HttpReply& reply, bool keepAlive, bool headOnly);
    void closeGracefully();
    void finish();

    QTcpSocket* socket_;
    const HttpLimits limits_;
    RequestHandler onRequest_;
    ClosedHandler onClosed_;
    Phase phase_ = Phase::waiting;
    QByteArray buffer_;
    std::optional<HttpRequest> current_;
    bool draining_ = false;
    bool shutDown_ = false;
    QTimer deadline_;
};

} // namespace quenrith::server
