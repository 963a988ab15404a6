#pragma once

#include "support/curl_multi.h"
#include "support/http_client.h"
#include "support/http_speed_limit.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <array>
#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace quenrith {

// One HTTP exchange on a libcurl easy handle of a CurlMulti. It sends the
// request at once and keeps what arrives: the final answer's status and
// headers, the body as a queue of pieces in order, and how it ended. A
// coroutine reads that state and, when it needs more, waits with changed().
//
// The queue is bounded: past a few hundred KiB of unread body the transfer is
// paused and resumes as the reader takes pieces, so a slow reader holds the
// server back instead of filling memory. A body of known length ends only
// when the reader asks for more after its last piece, so a reader that stops
// early drops the connection rather than leaving it for reuse.
//
// Answers that a strict reader must refuse fail the transfer: a switch of
// protocols, a header name with white space or a folded header line, more
// than a few interim answers or trailer fields, an overlong head, and a body
// longer than its limit. Failures are NetworkError.
class HttpTransfer final : private CurlMulti::Listener {
public:
    struct Request {
        QByteArray method; // GET or POST
        QUrl url;
        HttpHeaders headers; // checked by the caller: one plain line each
        QByteArray body;
        std::optional<qint64> maxBodyBytes;
        // Shared by the transfers whose total it holds down, if any.
        std::shared_ptr<SpeedLimit> speedLimit = nullptr;
    };

    // Starts the exchange. NetworkError when libcurl refuses it.
    HttpTransfer(std::shared_ptr<CurlMulti> multi, Request request);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // The final answer's status line and headers have all arrived.
    bool headComplete() const { return headComplete_; }
    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }

    // The next piece of the body, oldest first; nothing when none is queued.
    std::optional<QByteArray> take();
    // Ended, well or not. Pieces may still be queued.
    bool ended() const { return ended_; }
    // Throws the NetworkError the transfer ended with, if it failed.
    void throwIfFailed() const;

    // Stops the transfer: it ends with a NetworkError saying why, and a wait
    // ends at once.
    void abort(const std::string& why);

    // Awaitable: true when the state changed (head, body, end), false when
    // the time-out passed first. The coroutine resumes from the event loop.
    struct Changed {
        HttpTransfer* transfer = nullptr;
        std::optional<std::chrono::milliseconds> timeout;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) const { transfer->suspend(waiting, timeout); }
        bool await_resume() const noexcept { return transfer->changed_; }
    };
    Changed changed(std::optional<std::chrono::milliseconds> timeout) { return Changed{this, timeout}; }

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    bool readHeaderLine(QByteArrayView line);
    size_t receive(const char* data, size_t size);
    void finished(CURLcode result) override;
    void refuse(std::string why);
    void resume();
    void suspend(std::coroutine_handle<> waiting, std::optional<std::chrono::milliseconds> timeout);
    void wake(bool changed);

    std::shared_ptr<CurlMulti> multi_;
    Request request_;
    CurlEasy easy_;
    CurlList headerList_;
    std::array<char, CURL_ERROR_SIZE> errorText_{};
    bool running_ = false;

    // The head of the answer being read.
    int status_ = 0;
    HttpHeaders headers_;
    bool headComplete_ = false;
    bool statusLineNext_ = true;
    int interimAnswers_ = 0;
    int trailerFields_ = 0;
    qsizetype headBytes_ = 0;

    // The body.
    std::deque<QByteArray> queue_;
    qint64 queuedBytes_ = 0;
    qint64 received_ = 0; // body bytes accepted so far
    std::optional<qint64> length_; // as announced, once known
    bool lengthKnown_ = false;
    bool paused_ = false;
    bool holdingLast_ = false; // paused on the body's last piece
    size_t heldBack_ = 0; // bytes libcurl will offer again that are queued already

    bool ended_ = false;
    bool endedWell_ = false; // libcurl finished the exchange without a failure
    std::optional<std::string> failure_;
    std::optional<std::string> refusal_; // why a callback stopped the transfer

    // The waiting coroutine, its time-out, and the context that resumes it
    // (deleted with the transfer, so a resumption never outlives it).
    std::coroutine_handle<> waiting_;
    bool changed_ = false;
    QTimer timer_;
    QObject context_;
};

} // namespace quenrith
