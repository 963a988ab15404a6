#pragma once

#include "support/http_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QTcpSocket;

namespace quenrith {

class SignalWait;

// Same scheme, host and port (a missing port is the scheme's default).
bool sameOrigin(const QUrl& a, const QUrl& b);

// NetworkError for a request header that is not one plain header line: an
// empty name, a name with a colon or a space, or CR, LF or NUL anywhere.
void checkRequestHeader(QByteArrayView name, QByteArrayView value);

// One HTTP/1.1 connection to one origin, for streamed GET requests: plain TCP
// for http, TLS with the system's certificate checks for https. The body is
// read on the calling thread straight from the socket's buffer; going through
// QNetworkAccessManager's own thread and buffers made a large download take
// several times the CPU. A connection whose answer was read to its end can
// carry the next request. Failures are NetworkError.
class HttpConnection {
public:
    struct Head {
        int status = 0;
        HttpHeaders headers;
    };

    explicit HttpConnection(const QUrl& origin);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Connects, and for https completes the TLS handshake, before the deadline.
    QCoro::Task<void> open(std::chrono::steady_clock::time_point deadline);

    // Sends a GET for url (of this connection's origin) and reads the status
    // line and headers before the deadline; interim 1xx answers are skipped.
    QCoro::Task<Head> get(QUrl url, HttpHeaders headers, std::chrono::steady_clock::time_point deadline);

    // The next piece of the body, or nothing at its end. NetworkError when no
    // byte arrives within the inactivity limit, the connection breaks, or the
    // body ends short of its framing.
    QCoro::Task<std::optional<QByteArray>> readBody(std::chrono::milliseconds inactivity);

    // Whether a request was sent on this connection and nothing of the answer
    // has arrived: such a request may be repeated on a new connection.
    bool answerNotStarted() const { return requested_ && !answerStarted_; }

    // Idle, still connected, with nothing unread: it may carry another request.
    bool isReusable() const;

    // Drops the connection; a running wait fails with NetworkError.
    void abort();

    const QUrl& origin() const { return origin_; }

private:
    enum class Framing { none, length, chunked, untilClose };
    enum class ChunkStep { size, data, dataEnd, trailer };

    QCoro::Task<void> waitForData(std::optional<std::chrono::milliseconds> timeout, const char* what);
    QCoro::Task<QByteArray> readLine(std::optional<std::chrono::steady_clock::time_point> deadline,
        std::optional<std::chrono::milliseconds> inactivity);
    QCoro::Task<std::optional<QByteArray>> readChunked(std::chrono::milliseconds inactivity);
    void frameBody(const QByteArray& version, const Head& head);
    void endBody();

    QUrl origin_;
    std::unique_ptr<QTcpSocket> socket_;
    std::unique_ptr<SignalWait> wait_;
    bool aborted_ = false;
    bool requested_ = false;
    bool answerStarted_ = false;
    bool keepAlive_ = false;
    bool bodyEnded_ = true;
    Framing framing_ = Framing::none;
    std::int64_t left_ = 0; // body or chunk bytes still to read
    ChunkStep chunkStep_ = ChunkStep::size;
    int trailerFields_ = 0;
};

} // namespace quenrith
