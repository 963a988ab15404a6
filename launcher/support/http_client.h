#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace quenrith {

class HttpTransfer;
class SpeedLimit;
struct HttpClientCore;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// "localhost", "127.0.0.1" or "::1" in any case: the only hosts that plain
// http may reach.
bool isLoopbackHost(const QString& host);

// The first value of a header, compared without regard to ASCII case.
std::optional<QByteArray> headerValue(const HttpHeaders& headers, QByteArrayView name);

// The text of a body by its content type: the charset it names; UTF-8 for a
// JSON type without one; Latin-1 for anything else without one. FormatError
// for bytes the charset does not allow or a charset that is unknown.
QString decodeBodyText(const QByteArray& body, const std::optional<QByteArray>& contentType);

// The limits of a request whose body is read whole.
struct RequestLimits {
    // The body read whole may not be longer than this: a longer one is a
    // NetworkError, and reading stops as soon as it is known.
    static constexpr qint64 defaultMaxBodyBytes = 4 << 20;

    // Covers the whole exchange.
    std::optional<std::chrono::milliseconds> timeout = std::nullopt;
    // The longest wait for the answer to start and between its pieces.
    std::optional<std::chrono::milliseconds> inactivity = std::nullopt;
    qint64 maxBodyBytes = defaultMaxBodyBytes;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(QByteArrayView name) const { return headerValue(headers, name); }
    QString text() const { return decodeBodyText(body, header("Content-Type")); }
};

// A response whose body is read chunk by chunk. Dropping it abandons the rest
// of the body; a body read to its end leaves the connection for the next
// request.
class HttpStream {
public:
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    std::optional<QByteArray> header(QByteArrayView name) const { return headerValue(headers_, name); }

    // The next piece of the body, or nothing at its end. NetworkError when no
    // byte arrives within the inactivity limit, the connection breaks, or the
    // body ends short of its announced length.
    QCoro::Task<std::optional<QByteArray>> next();

    // Stops reading and drops the connection.
    void abandon();

private:
    friend class HttpClient;
    struct Reading;
    HttpStream(
        std::shared_ptr<HttpTransfer> transfer, int status, HttpHeaders headers, std::chrono::milliseconds inactivity);

    // Shared with a running next(), so that dropping the stream while it
    // waits leaves that wait something to finish on.
    std::shared_ptr<Reading> reading_;
    int status_;
    HttpHeaders headers_;
};

// The launcher's one HTTP client, on libcurl driven by the Qt event loop:
// HTTP/2 over https where the server offers it, kept HTTP/1.1 connections
// otherwise, TLS always verified, and the system's proxy settings (see
// http_proxy.h). Redirects are followed only within the same origin, so a
// bearer token never travels to another host; plain http is allowed only for
// loopback hosts. Failures of the exchange itself (no connection, TLS,
// time-out, a closed client) are NetworkError; every HTTP status is an
// answer, never an exception.
//
// The client may be destroyed at any moment: it is closed first, and the
// requests still running share what they wait on (the multi handle and its
// connections), which goes only when the last of them has failed.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Whole-body requests. A time-out, when given, covers the whole exchange;
    // the body may not exceed RequestLimits::defaultMaxBodyBytes. A header
    // that is not one plain line (CR, LF or NUL in it) is a NetworkError and
    // nothing is sent.
    QCoro::Task<HttpResponse> get(
        QUrl url, HttpHeaders headers = {}, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    QCoro::Task<HttpResponse> post(QUrl url, QByteArray body, HttpHeaders headers = {},
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers, RequestLimits limits);
    QCoro::Task<HttpResponse> post(QUrl url, QByteArray body, HttpHeaders headers, RequestLimits limits);

    // A GET whose body is streamed as it arrives, on a connection of the
    // client's own that is kept for the next request to the same origin.
    // responseTimeout limits the wait for the status line and headers;
    // inactivity limits each gap between chunks.
    QCoro::Task<std::unique_ptr<HttpStream>> send(
        QUrl url, HttpHeaders headers, std::chrono::milliseconds responseTimeout, std::chrono::milliseconds inactivity);

    // Holds the total of all streamed bodies (send) under this many bytes a
    // second, transfers already running included; nothing lifts the limit.
    // With a shared limit, this sets the rate for every client sharing it.
    void setSpeedLimit(std::optional<std::int64_t> bytesPerSecond);

    // Counts the streamed bodies of the requests sent from now on against
    // limit, with those of every other client that shares it, so that one
    // rate holds for their total. The client's own limit is no longer used.
    // Null changes nothing.
    void shareSpeedLimit(std::shared_ptr<SpeedLimit> limit);

    // Aborts what is running; every later request fails with NetworkError.
    void close();
    bool isClosed() const;

private:
    std::shared_ptr<HttpClientCore> core_;
};

} // namespace quenrith
