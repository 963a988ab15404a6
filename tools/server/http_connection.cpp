#include "http_connection.h"

#include <QTcpSocket>

#include <sys/socket.h>

namespace quenrith::server {

namespace {

// How long a closing connection waits for the client to take the last reply
// and hang up before it is cut.
constexpr std::chrono::milliseconds lingerTime{2000};

QByteArray reasonOf(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

} // namespace

HttpConnection::HttpConnection(
    QTcpSocket* socket, HttpLimits limits, RequestHandler onRequest, ClosedHandler onClosed, QObject* parent)
    : QObject(parent)
    , socket_(socket)
    , limits_(limits)
    , onRequest_(std::move(onRequest))
    , onClosed_(std::move(onClosed))
{
    socket_->setParent(this);
    // What Qt reads ahead from the kernel stays within one request's size.
    socket_->setReadBufferSize(limits_.maxHeaderBytes + limits_.maxBodyBytes);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        switch (phase_) {
        case Phase::head:
        case Phase::body:
            refuse(408);
            break;
        case Phase::handling:
            break;
        default:
            abort();
        }
    });
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::pump);
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        if (phase_ == Phase::closing) {
            closeGracefully();
        } else {
            pump();
        }
    });
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        // While closing, the client hanging up is the expected end (and
        // disconnected() follows); otherwise a failed socket ends it.
        if (phase_ != Phase::closing && socket_->state() != QAbstractSocket::ConnectedState) {
            finish();
        }
    });
}

void HttpConnection::start()
{
    // A new connection must send its first request in the header time.
    startTimer(limits_.headerTimeout);
    pump();
}

HttpConnection::~HttpConnection()
{
    // The socket's last signals must not reach a half-destroyed connection.
    socket_->disconnect(this);
    deadline_.stop();
}

QHostAddress HttpConnection::peer() const
{
    return socket_->peerAddress();
}

void HttpConnection::startTimer(std::chrono::milliseconds timeout)
{
    deadline_.start(timeout);
}

void HttpConnection::pump()
{
    while (phase_ == Phase::waiting || phase_ == Phase::head || phase_ == Phase::body) {
        // A client that does not read its replies gets no more of them
        // written; the idle deadline ends it.
        if (socket_->bytesToWrite() > 0) {
            return;
        }
        const qsizetype room = limits_.maxHeaderBytes + limits_.maxBodyBytes - buffer_.size();
        if (room > 0 && socket_->bytesAvailable() > 0) {
            buffer_ += socket_->read(room);
        }
        if (phase_ == Phase::waiting) {
            if (buffer_.isEmpty()) {
                return;
            }
            phase_ = Phase::head;
            startTimer(limits_.headerTimeout);
        }
        if (phase_ == Phase::head) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0 || end > limits_.maxHeaderBytes) {
                if (buffer_.size() > limits_.maxHeaderBytes) {
                    refuse(431);
                }
                return;
            }
            auto parsed = parseRequestHead(buffer_.left(end));
            buffer_.remove(0, end + 4);
            if (const auto* refusal = std::get_if<HttpRefusal>(&parsed)) {
                refuse(refusal->status);
                return;
            }
            current_ = std::move(std::get<HttpRequest>(parsed));
            if (current_->contentLength > limits_.maxBodyBytes) {
                refuse(413, R"({"code":"body_too_large"})");
                return;
            }
            if (current_->expectsContinue() && buffer_.size() < current_->contentLength) {
                socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            phase_ = Phase::body;
            startTimer(limits_.bodyTimeout);
        }
        if (phase_ == Phase::body) {
            if (buffer_.size() < current_->contentLength) {
                if (socket_->bytesAvailable() > 0) {
                    continue;
                }
                return;
            }
            current_->body = buffer_.left(current_->contentLength);
            buffer_.remove(0, current_->contentLength);
            phase_ = Phase::handling;
            deadline_.stop();
            HttpRequest request = *current_;
            current_->body.clear();
            onRequest_(*this, std::move(request));
            return;
        }
    }
}

void HttpConnection::reply(const HttpReply& reply)
{
    if (phase_ != Phase::handling || !current_) {
        return;
    }
    const bool keepAlive = current_->keepAlive() && !draining_;
    write(reply, keepAlive, current_->method == "HEAD");
    if (!keepAlive) {
        closeGracefully();
        return;
    }
    current_.reset();
    phase_ = Phase::waiting;
    startTimer(limits_.idleTimeout);
    pump();
}

void HttpConnection::drain()
{
    draining_ = true;
    if (phase_ == Phase::waiting && buffer_.isEmpty() && socket_->bytesAvailable() == 0) {
        closeGracefully();
    }
}

void HttpConnection::abort()
{
    if (phase_ == Phase::closed) {
        return;
    }
    socket_->abort();
    finish();
}

// An answer that ends the connection: the request could not be read whole,
// so what follows it cannot be read either.
void HttpConnection::refuse(int status, const QByteArray& body)
{
    write(HttpReply{status, body, {}}, false, false);
    current_.reset();
    buffer_.clear();
    closeGracefully();
}

void HttpConnection::write(const HttpReply& reply, bool keepAlive, bool headOnly)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
    if (!reply.body.isEmpty()) {
        out += "Content-Type: application/json\r\n";
    }
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    // Replies carry tokens and account data: no cache may keep them.
    out += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
    }
    if (!keepAlive) {
        out += "Connection: close\r\n";
    } else if (current_ && current_->minorVersion == 0) {
        out += "Connection: keep-alive\r\n";
    }
    out += "\r\n";
    if (!headOnly) {
        out += reply.body;
    }
    socket_->write(out);
}

// Sends what is left, then half-closes and reads until the client hangs up
// (or lingerTime passes), so that a client still sending does not get a
// reset that could destroy the reply before it reads it.
void HttpConnection::closeGracefully()
{
    if (phase_ != Phase::closing) {
        phase_ = Phase::closing;
        startTimer(lingerTime);
        disconnect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::pump);
        connect(socket_, &QTcpSocket::readyRead, this, [this] {
            while (socket_->bytesAvailable() > 0) {
                socket_->skip(socket_->bytesAvailable());
            }
        });
        buffer_.clear();
        buffer_.squeeze();
        socket_->skip(socket_->bytesAvailable());
    }
    if (!shutDown_ && socket_->bytesToWrite() == 0) {
        shutDown_ = true;
        ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
    }
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        finish();
    }
}

void HttpConnection::finish()
{
    if (phase_ == Phase::closed) {
        return;
    }
    phase_ = Phase::closed;
    deadline_.stop();
    buffer_.clear();
    buffer_.squeeze();
    current_.reset();
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        socket_->abort();
    }
    if (onClosed_) {
        onClosed_(*this);
    }
}

} // namespace quenrith::server
