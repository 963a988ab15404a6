/*
 * Runs GET requests over one socket, TLS or plain by the origin's scheme, as coroutines on the Qt
 * event loop. The caller awaits open(), then get() for the status and headers, then readBody()
 * until it yields nothing; isReusable() then tells whether another get() may follow. Before get()
 * returns, frameBody() chooses how the body's end is recognised, and readBody() and readChunked()
 * follow that choice, counting down left_. Each wait goes through waitForData(), which turns a
 * time-out or an abort() into NetworkError, so the loops around it only have to look at the socket
 * again.
 */
#include "support/http_connection.h"

#include "support/errors.h"
#include "support/signal_wait.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <charconv>

namespace quenrith {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Enough for a fast download without waiting on the socket; bounded so that a
// reader that falls behind stops the server through TCP flow control instead
// of buffering the body in memory.
constexpr qint64 readBufferSize = 2 << 20;
// Must stay below readBufferSize: readLine() detects an overlong line by seeing more than this
// many bytes buffered without a line break.
constexpr qsizetype longestLine = 16 << 10;
// Limits the status line and header lines of one answer together, line endings not counted. Each
// interim answer starts a new count.
constexpr qsizetype longestHead = 64 << 10;
// Interim (1xx) answers and trailer fields are skipped, but only so many:
// a server could otherwise keep a request busy with them.
constexpr int mostInterimAnswers = 8;
constexpr int mostTrailerFields = 64;

int defaultPort(const QUrl& url)
{
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// A deadline already past gives zero, never a negative wait. Fractions are cut off, so 0.9 ms left
// also gives zero.
milliseconds remaining(Clock::time_point deadline)
{
    return std::max(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()), milliseconds(0));
}

// Builds the whole request as one block. A path of /a with the query x=1 gives "GET /a?x=1
// HTTP/1.1"; the fragment is never sent. Throws NetworkError when a header fails
// checkRequestHeader().
QByteArray requestHead(const QUrl& url, const HttpHeaders& headers)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without brackets, but the Host header needs them to tell address
    // from port: ::1 with port 8080 becomes [::1]:8080.
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (url.port() != -1 && url.port() != defaultPort(url)) {
        host += ':' + QByteArray::number(url.port());
    }
    QByteArray head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : headers) {
        checkRequestHeader(name, value);
        head += name + ": " + value + "\r\n";
    }
    // Body bytes are handed on as they arrive, with no decompression, so the server is asked not
    // to compress. The empty line ends the head.
    head += "Accept-Encoding: identity\r\n\r\n";
    return head;
}

// The comma-separated tokens of every header called name, lower-cased.
QList<QByteArray> tokensOf(const HttpHeaders& headers, QByteArrayView name)
{
    QList<QByteArray> tokens;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            for (const QByteArray& token : value.split(',')) {
                tokens.append(token.trimmed().toLower());
            }
        }
    }
    return tokens;
}

// The whole text must be the number: "1a" is 26 in base 16 but nothing in base 10, where parsing
// stops at the "a". Empty text, a leading space or plus sign, a negative value and one too large
// for 64 bits also give nothing.
std::optional<std::int64_t> parseNumber(QByteArrayView text, int base)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.isEmpty() || error != std::errc() || stop != end || value < 0) {
        return std::nullopt;
    }
    return value;
}

[[noreturn]] void failMalformed(const char* what)
{
    throw NetworkError(std::string("The server's answer is malformed: ") + what);
}

[[noreturn]] void failClosedEarly()
{
    throw NetworkError("The connection closed before the whole body arrived");
}

} // namespace

// A colon in the name would move the point where the name ends, so it is refused too. An empty
// value is allowed.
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

// A missing port counts as the scheme's default, so https without a port matches https with port
// 443. Path, query and user info play no part.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Only scheme, host and port are kept, so the address that open() puts in its error text holds no
// user info, path or query. Nothing connects until open().
HttpConnection::HttpConnection(const QUrl& origin)
    : origin_(origin.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment))
    , socket_(origin.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? std::make_unique<QSslSocket>()
                                                                          : std::make_unique<QTcpSocket>())
    , wait_(std::make_unique<SignalWait>())
{
    socket_->setReadBufferSize(readBufferSize);
    QTcpSocket* socket = socket_.get();
    // State changes and errors wake the waiter as well as data does; otherwise a dropped
    // connection would be noticed only at the time-out.
    wait_->on(socket, &QTcpSocket::readyRead)
        .on(socket, &QTcpSocket::connected)
        .on(socket, &QTcpSocket::stateChanged)
        .on(socket, &QTcpSocket::errorOccurred);
    // TLS is ready later than the TCP connection, so open() needs this signal to wake once the
    // handshake is done.
    if (auto* secure = qobject_cast<QSslSocket*>(socket)) {
        wait_->on(secure, &QSslSocket::encrypted);
    }
}

HttpConnection::~HttpConnection()
{
    // The wait goes with this object: the abort must not signal it.
    QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
    socket_->abort();
}

void HttpConnection::abort()
{
    // Set before the socket is aborted, because that emits signals, and a waiter they wake must
    // find the flag. Nothing here clears it: an aborted connection stays unusable.
    aborted_ = true;
    socket_->abort();
}

bool HttpConnection::isReusable() const
{
    // Bytes still in the buffer would be taken for the start of the next answer, so they rule out
    // reuse even when the body has ended.
    return keepAlive_ && bodyEnded_ && !aborted_ && socket_->state() == QAbstractSocket::ConnectedState
        && socket_->bytesAvailable() == 0;
}

// Returning means only that some signal fired, not that data is there, so callers loop and check
// again. The abort flag is tested before the wait, when no further signal may come, and after it,
// when the abort itself may have ended the wait.
QCoro::Task<void> HttpConnection::waitForData(std::optional<milliseconds> timeout, const char* what)
{
    if (aborted_) {
        throw NetworkError("The connection was closed");
    }
    const bool fired = co_await wait_->fired(timeout);
    if (aborted_) {
        throw NetworkError("The connection was closed");
    }
    if (!fired) {
        // A late answer must not be read as the reply to a later request, so a time-out ends the
        // connection.
        abort();
        throw NetworkError(what);
    }
}

QCoro::Task<void> HttpConnection::open(Clock::time_point deadline)
{
    const QString host = origin_.host();
    const auto port = static_cast<quint16>(origin_.port(defaultPort(origin_)));
    auto* secure = qobject_cast<QSslSocket*>(socket_.get());
    if (secure) {
        secure->connectToHostEncrypted(host, port);
    } else {
        socket_->connectToHost(host, port);
    }
    const std::string address = origin_.toString().toStdString();
    for (;;) {
        const bool ready = secure ? secure->isEncrypted() : socket_->state() == QAbstractSocket::ConnectedState;
        if (ready) {
            co_return;
        }
        // Connecting leaves this state at once, so finding the socket in it here means that the
        // attempt has failed, a failed TLS handshake included.
        if (socket_->state() == QAbstractSocket::UnconnectedState) {
            throw NetworkError("Cannot connect to " + address + ": " + socket_->errorString().toStdString());
        }
        co_await waitForData(remaining(deadline), "No answer in time");
    }
}

// Returns one line without its ending. With a deadline, as for the head, the inactivity limit is
// ignored; chunk lines pass only the inactivity limit.
QCoro::Task<QByteArray> HttpConnection::readLine(
    std::optional<Clock::time_point> deadline, std::optional<milliseconds> inactivity)
{
    for (;;) {
        if (socket_->bytesAvailable() > 0) {
            // get() clears this before sending, so it records whether any byte of the answer was
            // seen, even if the line never completes.
            answerStarted_ = true;
        }
        if (socket_->canReadLine()) {
            // Asks for one byte over the limit: a line break at byte 16385 is still accepted,
            // while a longer line comes back without its break and fails.
            QByteArray line = socket_->readLine(longestLine + 1);
            if (!line.endsWith('\n')) {
                failMalformed("a line is too long");
            }
            // A bare LF is accepted as a line ending as well as CRLF.
            line.chop(line.endsWith("\r\n") ? 2 : 1);
            co_return line;
        }
        if (socket_->bytesAvailable() > longestLine) {
            failMalformed("a line is too long");
        }
        // Tested after the buffer, so that a line received before the server closed is still
        // returned.
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            failClosedEarly();
        }
        const auto timeout = deadline ? std::optional(remaining(*deadline)) : inactivity;
        co_await waitForData(timeout, deadline ? "No answer in time" : "No data arrived for too long");
    }
}

// Needs an open connection whose previous body was read to its end. Returns the first answer that
// is not interim, its body still unread.
QCoro::Task<HttpConnection::Head> HttpConnection::get(QUrl url, HttpHeaders headers, Clock::time_point deadline)
{
    // Built before any state changes, so a refused header throws with nothing written and the
    // connection as it was.
    const QByteArray request = requestHead(url, headers);
    requested_ = true;
    answerStarted_ = false;
    bodyEnded_ = false;
    socket_->write(request);
    for (int interim = 0;; ++interim) {
        Head head;
        qsizetype headSize = 0;
        const QByteArray statusLine = co_await readLine(deadline, std::nullopt);
        headSize += statusLine.size();
        // "HTTP/1.1 200 OK": the version, three digits, then an optional reason.
        const QByteArray version = statusLine.left(8);
        // "HTTP/1.1 200" is exactly 12 characters, with the digits at 9 to 11, so a line without a
        // reason passes. "HTTP/1.1 2000" fails because character 12 is not a space. The length is
        // tested before any character is indexed.
        if (!version.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' '
            || (statusLine.size() > 12 && statusLine[12] != ' ')) {
            failMalformed("no status line");
        }
        const std::optional<std::int64_t> status = parseNumber(QByteArrayView(statusLine).sliced(9, 3), 10);
        if (!status || *status < 100) {
            failMalformed("no status code");
        }
        head.status = static_cast<int>(*status);
        for (;;) {
            const QByteArray line = co_await readLine(deadline, std::nullopt);
            headSize += line.size();
            if (headSize > longestHead) {
                failMalformed("the headers are too long");
            }
            if (line.isEmpty()) {
                break;
            }
            const qsizetype colon = line.indexOf(':');
            // Covers both a line without a colon (-1) and one that starts with it (0).
            if (colon <= 0) {
                failMalformed("a header line has no name");
            }
            // White space in a name (also before the colon, or a folded
            // line) lets two parsers read two different headers.
            const QByteArray name = line.left(colon);
            if (name.contains(' ') || name.contains('\t')) {
                failMalformed("a header name holds white space");
            }
            head.headers.append({name, line.mid(colon + 1).trimmed()});
        }
        // A GET never asks to switch protocols; a 101 would leave the
        // connection in a state nothing here can read.
        if (head.status == 101) {
            failMalformed("it switches protocols");
        }
        // Interim answers (100 Continue and the like) come before the real one.
        if (head.status < 200) {
            // The count starts at 0, so eight interim answers are skipped and the ninth fails.
            if (interim >= mostInterimAnswers) {
                failMalformed("too many interim answers");
            }
            continue;
        }
        frameBody(version, head);
        co_return head;
    }
}

// Decides how the body ends, in order of precedence: a status that has no body, then
// Transfer-Encoding, then Content-Length, then the close of the connection. When both headers are
// present, the length is ignored.
void HttpConnection::frameBody(const QByteArray& version, const Head& head)
{
    // An HTTP/1.0 answer is never kept alive, whatever its Connection header says.
    keepAlive_ = version == "HTTP/1.1" && !tokensOf(head.headers, "Connection").contains("close");
    chunkStep_ = ChunkStep::size;
    trailerFields_ = 0;
    left_ = 0;
    if (head.status < 200 || head.status == 204 || head.status == 304) {
        framing_ = Framing::none;
    } else if (const QList<QByteArray> codings = tokensOf(head.headers, "Transfer-Encoding"); !codings.isEmpty()) {
        // Chunks mark the end only when chunked is the last coding applied, as in "gzip, chunked";
        // with any other last coding, the body runs until the close.
        framing_ = codings.last() == "chunked" ? Framing::chunked : Framing::untilClose;
    } else if (const QList<QByteArray> lengths = tokensOf(head.headers, "Content-Length"); !lengths.isEmpty()) {
        // Several values are tolerated only when they agree.
        const std::optional<std::int64_t> length = parseNumber(lengths.first(), 10);
        // The values are compared as text: "5, 5" gives 5, while "5, 6" and "5, 05" both fail.
        if (!length
            || std::any_of(lengths.begin(), lengths.end(), [&](const QByteArray& l) { return l != lengths.first(); })) {
            failMalformed("the body's length is not valid");
        }
        framing_ = Framing::length;
        left_ = *length;
    } else {
        framing_ = Framing::untilClose;
    }
    if (framing_ == Framing::untilClose) {
        keepAlive_ = false;
    }
    // With no bytes to come, the body must end here, or readBody() would wait for data. An empty
    // chunked body is ended by readChunked(), once it has read the zero size.
    if (framing_ == Framing::none || (framing_ == Framing::length && left_ == 0)) {
        endBody();
    }
}

void HttpConnection::endBody()
{
    bodyEnded_ = true;
    requested_ = false;
}

// Returns whatever is buffered, up to the body's end, as one piece. Once the body has ended, each
// further call gives nothing.
QCoro::Task<std::optional<QByteArray>> HttpConnection::readBody(milliseconds inactivity)
{
    if (bodyEnded_) {
        co_return std::nullopt;
    }
    if (framing_ == Framing::chunked) {
        co_return co_await readChunked(inactivity);
    }
    for (;;) {
        const qint64 available = socket_->bytesAvailable();
        if (available > 0) {
            if (framing_ == Framing::untilClose) {
                co_return socket_->read(available);
            }
            // Never reads past the body: with 10 bytes left and 15 buffered it takes 10, and the
            // other 5 make isReusable() false.
            QByteArray piece = socket_->read(std::min<qint64>(available, left_));
            left_ -= piece.size();
            if (left_ == 0) {
                endBody();
            }
            co_return piece;
        }
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            // Without a length, only a close by the remote side counts as the end. Any other
            // error, or an abort(), means that the body was cut short.
            if (framing_ == Framing::untilClose && !aborted_
                && socket_->error() == QAbstractSocket::RemoteHostClosedError) {
                endBody();
                co_return std::nullopt;
            }
            failClosedEarly();
        }
        co_await waitForData(inactivity, "No data arrived for too long");
    }
}

// The step and the bytes left live in fields, so a call can return in mid-chunk and the next one
// carries on there. A chunk "5" goes through size, data and dataEnd back to size; "0" then leads
// to the trailer, whose empty line ends the body. Pieces follow arrival, not chunks: 5 bytes
// arriving as 2 and 3 give two pieces.
QCoro::Task<std::optional<QByteArray>> HttpConnection::readChunked(milliseconds inactivity)
{
    for (;;) {
        switch (chunkStep_) {
        case ChunkStep::size: {
            const QByteArray line = co_await readLine(std::nullopt, inactivity);
            const qsizetype semicolon = line.indexOf(';');
            // The size is hexadecimal and anything after a semicolon is ignored: "1a;x" means 26
            // bytes.
            const std::optional<std::int64_t> size
                = parseNumber(line.left(semicolon < 0 ? line.size() : semicolon).trimmed(), 16);
            if (!size) {
                failMalformed("a chunk has no valid size");
            }
            left_ = *size;
            chunkStep_ = left_ == 0 ? ChunkStep::trailer : ChunkStep::data;
            break;
        }
        case ChunkStep::data: {
            const qint64 available = socket_->bytesAvailable();
            if (available > 0) {
                QByteArray piece = socket_->read(std::min<qint64>(available, left_));
                left_ -= piece.size();
                if (left_ == 0) {
                    chunkStep_ = ChunkStep::dataEnd;
                }
                co_return piece;
            }
            if (socket_->state() != QAbstractSocket::ConnectedState) {
                failClosedEarly();
            }
            co_await waitForData(inactivity, "No data arrived for too long");
            break;
        }
        case ChunkStep::dataEnd:
            // The line break after a chunk's data reads as an empty line; anything else there
            // means that the size did not match the data.
            if (!(co_await readLine(std::nullopt, inactivity)).isEmpty()) {
                failMalformed("a chunk is longer than its size");
            }
            chunkStep_ = ChunkStep::size;
            break;
        case ChunkStep::trailer:
            // Trailer fields carry nothing the launcher uses.
            if ((co_await readLine(std::nullopt, inactivity)).isEmpty()) {
                // The body ends only after the trailer's empty line is consumed; left in the
                // socket, those bytes would prevent reuse.
                endBody();
                co_return std::nullopt;
            }
            if (++trailerFields_ > mostTrailerFields) {
                failMalformed("too many trailer fields");
            }
            break;
        }
    }
}

} // namespace quenrith
