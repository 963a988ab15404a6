#include "support/http_client.h"

#include "support/curl_multi.h"
#include "support/errors.h"
#include "support/http_transfer.h"

#include <QStringDecoder>

#include <vector>

namespace quenrith {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int redirectLimit = 10;

int defaultPort(const QUrl& url)
{
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// Same scheme, host and port (a missing port is the scheme's default).
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// NetworkError for a request header that is not one plain header line: an
// empty name, a name with a colon or white space, or CR, LF or NUL anywhere.
void checkRequestHeader(QByteArrayView name, QByteArrayView value)
{
    // A header must stay one header: a line break would let a value write
    // further headers or a second request.
    const auto breaksLine
        = [](QByteArrayView text) { return text.contains('\r') || text.contains('\n') || text.contains('\0'); };
    if (name.isEmpty() || breaksLine(name) || name.contains(':') || name.contains(' ') || breaksLine(value)) {
        throw NetworkError("Refusing a request header with a line break or an empty name");
    }
}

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
// long as it runs, so the multi handle outlives a client destroyed under it;
// a request that wakes after close() fails without reading anything that
// close() ended.
struct HttpClientCore {
    std::shared_ptr<CurlMulti> multi = std::make_shared<CurlMulti>();
    std::shared_ptr<SpeedLimit> speedLimit = std::make_shared<SpeedLimit>();
    std::vector<std::weak_ptr<HttpTransfer>> transfers;
    bool closed = false;

    void failIfClosed() const
    {
        if (closed) {
            throw NetworkError("The HTTP client is closed");
        }
    }

    void close()
    {
        closed = true;
        // Aborting wakes the waiters through the event loop; nothing runs here.
        const std::vector<std::weak_ptr<HttpTransfer>> running = std::exchange(transfers, {});
        for (const std::weak_ptr<HttpTransfer>& weak : running) {
            if (const std::shared_ptr<HttpTransfer> transfer = weak.lock()) {
                transfer->abort("The HTTP client is closed");
            }
        }
    }

    std::shared_ptr<HttpTransfer> issue(HttpTransfer::Request request)
    {
        failIfClosed();
        checkAddress(request.url);
        for (const auto& [name, value] : request.headers) {
            checkRequestHeader(name, value);
        }
        std::erase_if(transfers, [](const std::weak_ptr<HttpTransfer>& transfer) { return transfer.expired(); });
        auto transfer = std::make_shared<HttpTransfer>(multi, std::move(request));
        transfers.push_back(transfer);
        return transfer;
    }
};

namespace {

// Sends the request and waits for its status and headers, following
// same-origin redirects. The transfer returned has its head; its body may
// still be arriving.
QCoro::Task<std::shared_ptr<HttpTransfer>> start(std::shared_ptr<HttpClientCore> core, HttpTransfer::Request request,
    std::optional<Clock::time_point> deadline, std::optional<milliseconds> inactivity)
{
    for (int redirects = 0;; ++redirects) {
        const QUrl url = request.url;
        const std::shared_ptr<HttpTransfer> transfer = core->issue(request);
        while (!transfer->headComplete() && !transfer->ended()) {
            const bool changed = co_await transfer->changed(nextWait(deadline, inactivity));
            core->failIfClosed();
            if (!changed) {
                throw NetworkError("No answer from " + url.toString().toStdString() + " in time");
            }
        }
        transfer->throwIfFailed();
        const int status = transfer->status();
        const std::optional<QByteArray> location = headerValue(transfer->headers(), "Location");
        const QUrl target = location ? QUrl::fromEncoded(*location) : QUrl();
        const std::optional<QUrl> next = redirectToFollow(url, status, target, redirects);
        if (!next) {
            co_return transfer;
        }
        // The redirect's own body is of no use; dropping the transfer ends it.
        if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.clear();
        }
        request.url = *next;
    }
}

QCoro::Task<HttpResponse> exchange(std::shared_ptr<HttpClientCore> core, QByteArray method, QUrl url, QByteArray body,
    HttpHeaders headers, RequestLimits limits)
{
    std::optional<Clock::time_point> deadline;
    if (limits.timeout) {
        deadline = Clock::now() + *limits.timeout;
    }
    HttpTransfer::Request request{std::move(method), url, std::move(headers), std::move(body), limits.maxBodyBytes};
    const std::shared_ptr<HttpTransfer> transfer
        = co_await start(core, std::move(request), deadline, limits.inactivity);
    HttpResponse response{transfer->status(), transfer->headers(), {}};
    for (;;) {
        while (std::optional<QByteArray> piece = transfer->take()) {
            response.body += *piece;
        }
        transfer->throwIfFailed();
        if (transfer->ended()) {
            break;
        }
        const bool changed = co_await transfer->changed(nextWait(deadline, limits.inactivity));
        core->failIfClosed();
        if (!changed) {
            throw NetworkError("The answer from " + url.toString().toStdString() + " did not arrive in time");
        }
    }
    co_return response;
}

} // namespace

struct HttpStream::Reading {
    std::shared_ptr<HttpTransfer> transfer;
    milliseconds inactivity;

    void abandon()
    {
        if (transfer) {
            transfer->abort("The answer was abandoned");
            transfer.reset();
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

void HttpClient::setSpeedLimit(std::optional<std::int64_t> bytesPerSecond)
{
    core_->speedLimit->setRate(bytesPerSecond);
}

void HttpClient::shareSpeedLimit(std::shared_ptr<SpeedLimit> limit)
{
    if (limit) {
        core_->speedLimit = std::move(limit);
    }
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
    HttpTransfer::Request request{"GET", std::move(url), std::move(headers), {}, std::nullopt, core->speedLimit};
    std::shared_ptr<HttpTransfer> transfer
        = co_await start(core, std::move(request), Clock::now() + responseTimeout, std::nullopt);
    const int status = transfer->status();
    HttpHeaders answerHeaders = transfer->headers();
    co_return std::unique_ptr<HttpStream>(
        new HttpStream(std::move(transfer), status, std::move(answerHeaders), inactivity));
}

HttpStream::HttpStream(std::shared_ptr<HttpTransfer> transfer, int status, HttpHeaders headers, milliseconds inactivity)
    : reading_(std::make_shared<Reading>(Reading{std::move(transfer), inactivity}))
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
    // Neither the stream nor its transfer need outlive this read: both are
    // held here across the wait.
    const std::shared_ptr<Reading> reading = reading_;
    const std::shared_ptr<HttpTransfer> transfer = reading->transfer;
    if (!transfer) {
        co_return std::nullopt;
    }
    for (;;) {
        if (std::optional<QByteArray> piece = transfer->take()) {
            co_return piece;
        }
        if (transfer->ended()) {
            try {
                transfer->throwIfFailed();
            } catch (const NetworkError&) {
                reading->abandon();
                throw;
            }
            if (reading->transfer == transfer) {
                reading->transfer.reset();
            }
            co_return std::nullopt;
        }
        if (!co_await transfer->changed(reading->inactivity)) {
            reading->abandon();
            throw NetworkError("No data arrived for too long");
        }
    }
}

} // namespace quenrith
