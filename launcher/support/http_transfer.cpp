#include "support/http_transfer.h"

#include "support/errors.h"
#include "support/http_proxy.h"

#include <charconv>

namespace quenrith {

namespace {

// How much libcurl reads from a socket at once: large pieces keep the number
// of callbacks and wake-ups small on a fast download.
constexpr long receiveBufferSize = 256 << 10;
// Unread body a transfer may hold before it pauses, and the level at which a
// paused one goes on: enough to keep a fast download flowing while the reader
// writes, small enough that many parallel downloads stay light.
constexpr qint64 pauseAbove = 512 << 10;
constexpr qint64 resumeBelow = 256 << 10;
// The most one queued piece grows to.
constexpr qsizetype largestPiece = receiveBufferSize;
constexpr qsizetype longestHead = 64 << 10;
// Interim (1xx) answers and trailer fields carry nothing the launcher uses;
// a server could otherwise keep a request busy with them.
constexpr int mostInterimAnswers = 8;
constexpr int mostTrailerFields = 64;

template <typename Value> void setOption(CURL* easy, CURLoption option, Value value)
{
    if (const CURLcode set = curl_easy_setopt(easy, option, value); set != CURLE_OK) {
        throw NetworkError(std::string("libcurl refused an option: ") + curl_easy_strerror(set));
    }
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) {
        line.chop(1);
    }
    return line;
}

} // namespace

HttpTransfer::HttpTransfer(std::shared_ptr<CurlMulti> multi, Request request)
    : multi_(std::move(multi))
    , request_(std::move(request))
    , easy_(multi_->takeEasy())
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { wake(false); });
    if (!easy_) {
        throw NetworkError("libcurl cannot make a transfer");
    }
    CURL* easy = easy_.get();
    const QByteArray url = request_.url.adjusted(QUrl::RemoveFragment).toEncoded();
    setOption(easy, CURLOPT_URL, url.constData());
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are the caller's to follow: only same-origin ones are.
    setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
    setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    setOption(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // A second request to an https origin waits for the first one's TLS
    // handshake, to share its connection if HTTP/2 was agreed rather than
    // open another. Plain http is HTTP/1.1 here: nothing to wait for.
    if (request_.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0) {
        setOption(easy, CURLOPT_PIPEWAIT, 1L);
    }
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    setOption(easy, CURLOPT_BUFFERSIZE, receiveBufferSize);
    setOption(easy, CURLOPT_ERRORBUFFER, errorText_.data());
    setOption(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    setOption(easy, CURLOPT_HEADERDATA, this);
    setOption(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    setOption(easy, CURLOPT_WRITEDATA, this);

    // No "Expect: 100-continue" wait before a body.
    HttpHeaders lines = request_.headers;
    lines.append(std::pair<QByteArray, QByteArray>("Expect", QByteArray()));
    for (const auto& [name, value] : lines) {
        // "Name;" is libcurl's form of a header with an empty value ("Name:"
        // would remove it), except for Expect, which is meant to go.
        const QByteArray line = name == "Expect" && value.isEmpty() ? name + ":"
            : value.isEmpty()                                       ? name + ";"
                                                                    : name + ": " + value;
        curl_slist* appended = curl_slist_append(headerList_.get(), line.constData());
        if (!appended) {
            throw NetworkError("libcurl cannot hold the request headers");
        }
        (void)headerList_.release();
        headerList_.reset(appended);
    }
    setOption(easy, CURLOPT_HTTPHEADER, headerList_.get());
    if (request_.method == "POST") {
        setOption(easy, CURLOPT_POST, 1L);
        setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
        setOption(easy, CURLOPT_POSTFIELDS, request_.body.constData());
    } else {
        setOption(easy, CURLOPT_HTTPGET, 1L);
    }
    chooseProxy(easy, request_.url);
    multi_->add(easy, this);
    running_ = true;
    // The request goes out now (on a kept connection) rather than a turn of
    // the event loop later; nobody waits on this transfer yet.
    multi_->runDue();
}

HttpTransfer::~HttpTransfer()
{
    if (request_.speedLimit) {
        request_.speedLimit->forget(this);
    }
    // An unfinished HTTP/1.1 exchange takes its connection with it.
    multi_->remove(easy_.get());
    // Only a handle whose exchange ended well serves again: one stopped
    // part-way may hold a pause or a half-read answer.
    if (endedWell_) {
        multi_->giveBack(std::move(easy_));
    }
    easy_.reset();
}

std::optional<QByteArray> HttpTransfer::take()
{
    if (queue_.empty()) {
        if (paused_) {
            const bool pastTheEnd = holdingLast_;
            // libcurl hands the held piece over again at once.
            resume();
            if (pastTheEnd && running_) {
                // The reader wants more than the body: the exchange ends here,
                // and its connection is free for the next request, rather
                // than a turn of the event loop later.
                multi_->runDue();
            }
        }
        if (queue_.empty()) {
            return std::nullopt;
        }
    }
    QByteArray piece = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= piece.size();
    if (paused_ && !holdingLast_ && queuedBytes_ <= resumeBelow) {
        resume();
    }
    return piece;
}

void HttpTransfer::throwIfFailed() const
{
    if (failure_) {
        throw NetworkError(*failure_);
    }
}

void HttpTransfer::abort(const std::string& why)
{
    if (running_) {
        running_ = false;
        multi_->remove(easy_.get());
    }
    ended_ = true;
    if (!failure_) {
        failure_ = why;
    }
    queue_.clear();
    queuedBytes_ = 0;
    wake(true);
}

size_t HttpTransfer::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    const size_t length = size * count;
    return transfer->readHeaderLine(QByteArrayView(data, static_cast<qsizetype>(length))) ? length : 0;
}

size_t HttpTransfer::onBody(char* data, size_t size, size_t count, void* self)
{
    return static_cast<HttpTransfer*>(self)->receive(data, size * count);
}

bool HttpTransfer::readHeaderLine(QByteArrayView raw)
{
    headBytes_ += raw.size();
    if (headBytes_ > longestHead) {
        refuse("the headers are too long");
        return false;
    }
    const QByteArrayView line = withoutLineEnd(raw);
    if (headComplete_) {
        // Trailer fields of a chunked body, then an empty line.
        if (!line.isEmpty() && ++trailerFields_ > mostTrailerFields) {
            refuse("too many trailer fields");
            return false;
        }
        return true;
    }
    if (statusLineNext_) {
        // "HTTP/1.1 200 OK" or "HTTP/2 200": three digits after the version.
        const qsizetype space = line.indexOf(' ');
        int status = 0;
        bool valid = line.startsWith("HTTP/") && space > 0 && line.size() >= space + 4;
        if (valid) {
            const char* digits = line.data() + space + 1;
            const auto [end, error] = std::from_chars(digits, digits + 3, status);
            valid = error == std::errc() && end == digits + 3 && status >= 100;
        }
        if (!valid) {
            refuse("no status line");
            return false;
        }
        // A GET or POST never asks to switch protocols; what follows a 101
        // is nothing this client can read.
        if (status == 101) {
            refuse("it switches protocols");
            return false;
        }
        status_ = status;
        headers_.clear();
        statusLineNext_ = false;
        return true;
    }
    if (line.isEmpty()) {
        statusLineNext_ = true;
        // Interim answers (100 Continue and the like) come before the real one.
        if (status_ < 200) {
            if (++interimAnswers_ > mostInterimAnswers) {
                refuse("too many interim answers");
                return false;
            }
            return true;
        }
        headComplete_ = true;
        wake(true);
        return true;
    }
    // White space before a colon, or a folded line, lets two readers see two
    // different headers.
    const qsizetype colon = line.indexOf(':');
    if (line.front() == ' ' || line.front() == '\t') {
        refuse("a header line is folded");
        return false;
    }
    if (colon <= 0) {
        refuse("a header line has no name");
        return false;
    }
    const QByteArrayView name = line.first(colon);
    if (name.contains(' ') || name.contains('\t')) {
        refuse("a header name holds white space");
        return false;
    }
    headers_.append({name.toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    return true;
}

size_t HttpTransfer::receive(const char* data, size_t size)
{
    const size_t offered = size;
    if (heldBack_ > 0) {
        // libcurl offers the held last piece again; the reader has it already.
        const size_t again = std::min(size, heldBack_);
        heldBack_ -= again;
        data += again;
        size -= again;
        if (size == 0) {
            return offered;
        }
    } else if (queuedBytes_ >= pauseAbove) {
        // The reader is far behind: libcurl keeps the piece and stops reading
        // until resume() asks for it again.
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    } else if (request_.speedLimit && !request_.speedLimit->admit(static_cast<std::int64_t>(size), this, [this] {
                   if (paused_) {
                       resume();
                   }
               })) {
        // Over the limit: libcurl keeps the piece until the bucket opens.
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (!lengthKnown_) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            length_ = length;
        }
        lengthKnown_ = true;
    }
    const auto bytes = static_cast<qint64>(size);
    if (request_.maxBodyBytes && received_ + bytes > *request_.maxBodyBytes) {
        refuse("the answer is longer than " + std::to_string(*request_.maxBodyBytes) + " bytes");
        return 0;
    }
    // libcurl hands a read over in pieces of 16 KiB at most: those of one
    // read go into one piece for the reader, which saves an allocation and
    // a wake-up each.
    if (!queue_.empty() && queue_.back().size() + bytes <= largestPiece) {
        queue_.back().append(data, static_cast<qsizetype>(size));
    } else {
        QByteArray& piece = queue_.emplace_back();
        piece.reserve(size == CURL_MAX_WRITE_SIZE ? largestPiece : static_cast<qsizetype>(size));
        piece.append(data, static_cast<qsizetype>(size));
    }
    queuedBytes_ += bytes;
    received_ += bytes;
    wake(true);
    if (length_ && received_ >= *length_ && offered == size) {
        // The body's last piece goes to the reader, but libcurl holds it too,
        // so the exchange ends (and the connection is free for the next
        // request) only when the reader asks for more than the body.
        heldBack_ = offered;
        paused_ = true;
        holdingLast_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    return offered;
}

void HttpTransfer::finished(CURLcode result)
{
    running_ = false;
    ended_ = true;
    endedWell_ = result == CURLE_OK && !refusal_;
    if (refusal_) {
        failure_ = "The answer from " + request_.url.toString().toStdString() + " is refused: " + *refusal_;
    } else if (result != CURLE_OK) {
        std::string why = curl_easy_strerror(result);
        if (errorText_[0] != '\0') {
            why += std::string(" (") + errorText_.data() + ")";
        }
        failure_ = "The exchange with " + request_.url.toString().toStdString() + " failed: " + why;
    } else if (!headComplete_) {
        failure_ = "No answer from " + request_.url.toString().toStdString();
    }
    wake(true);
}

void HttpTransfer::refuse(std::string why)
{
    if (!refusal_) {
        refusal_ = std::move(why);
    }
}

void HttpTransfer::resume()
{
    paused_ = false;
    holdingLast_ = false;
    if (!running_) {
        return;
    }
    // The held piece may come back (and be held again) inside this call.
    if (curl_easy_pause(easy_.get(), CURLPAUSE_CONT) != CURLE_OK) {
        abort("The answer from " + request_.url.toString().toStdString()
            + " is refused: " + refusal_.value_or("the transfer cannot go on"));
    }
}

void HttpTransfer::suspend(std::coroutine_handle<> waiting, std::optional<std::chrono::milliseconds> timeout)
{
    waiting_ = waiting;
    changed_ = false;
    if (timeout) {
        timer_.start(std::max(*timeout, std::chrono::milliseconds(0)));
    }
}

void HttpTransfer::wake(bool changed)
{
    if (!waiting_) {
        return;
    }
    timer_.stop();
    changed_ = changed;
    // From the event loop, never from inside libcurl: the coroutine may drop
    // this transfer or the whole client.
    QMetaObject::invokeMethod(
        &context_, [waiting = std::exchange(waiting_, {})] { waiting.resume(); }, Qt::QueuedConnection);
}

} // namespace quenrith
