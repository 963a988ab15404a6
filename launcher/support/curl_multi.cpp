#include "support/curl_multi.h"

#include "support/errors.h"

#include <utility>

namespace quenrith {

namespace {

void initialiseCurlOnce()
{
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK) {
        throw NetworkError(std::string("libcurl cannot start: ") + curl_easy_strerror(initialised));
    }
}

} // namespace

CurlMulti::CurlMulti()
{
    initialiseCurlOnce();
    multi_.reset(curl_multi_init());
    if (!multi_) {
        throw NetworkError("libcurl cannot make a multi handle");
    }
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    CURLM* multi = multi_.get();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    // Several streams of one https origin share one HTTP/2 connection.
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
}

CurlMulti::~CurlMulti()
{
    // The cleanup may still call back about sockets and the timer.
    multi_.reset();
}

void CurlMulti::add(CURL* easy, Listener* listener)
{
    curl_easy_setopt(easy, CURLOPT_PRIVATE, listener);
    running_[easy] = listener;
    if (const CURLMcode added = curl_multi_add_handle(multi_.get(), easy); added != CURLM_OK) {
        running_.erase(easy);
        throw NetworkError(std::string("libcurl cannot start a transfer: ") + curl_multi_strerror(added));
    }
}

void CurlMulti::remove(CURL* easy)
{
    if (running_.erase(easy) > 0) {
        curl_multi_remove_handle(multi_.get(), easy);
    }
}

CurlEasy CurlMulti::takeEasy()
{
    if (spare_.empty()) {
        return CurlEasy(curl_easy_init());
    }
    CurlEasy easy = std::move(spare_.back());
    spare_.pop_back();
    return easy;
}

void CurlMulti::giveBack(CurlEasy easy)
{
    // Enough for the parallel downloads and a few requests beside them.
    constexpr std::size_t kept = 8;
    if (!easy || spare_.size() >= kept) {
        return;
    }
    curl_easy_reset(easy.get());
    spare_.push_back(std::move(easy));
}

void CurlMulti::runDue()
{
    act(CURL_SOCKET_TIMEOUT, 0);
}

int CurlMulti::onSocket(CURL*, curl_socket_t socket, int what, void* self, void* watch)
{
    auto* multi = static_cast<CurlMulti*>(self);
    if (what == CURL_POLL_REMOVE) {
        multi->forget(socket);
    } else {
        multi->watch(socket, static_cast<Watch*>(watch), what);
    }
    return 0;
}

int CurlMulti::onTimer(CURLM*, long timeoutMs, void* self)
{
    auto* multi = static_cast<CurlMulti*>(self);
    if (timeoutMs < 0) {
        multi->timer_.stop();
    } else if (timeoutMs == 0 && multi->acting_) {
        // Asked from inside act(): act() calls libcurl again once it returns,
        // without a round through the event loop.
        multi->timer_.stop();
        multi->actAgain_ = true;
    } else {
        // Even a time-out of 0 goes through the event loop: libcurl must not
        // be called again from inside its own callback.
        multi->timer_.start(static_cast<int>(std::min<long>(timeoutMs, std::numeric_limits<int>::max())));
    }
    return 0;
}

void CurlMulti::watch(curl_socket_t socket, Watch* watch, int what)
{
    if (!watch) {
        std::unique_ptr<Watch>& kept = watches_[socket];
        if (!kept) {
            kept = std::make_unique<Watch>();
        }
        watch = kept.get();
        curl_multi_assign(multi_.get(), socket, watch);
    }
    const auto want
        = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type, int events, bool wanted) {
              if (!wanted) {
                  if (notifier) {
                      notifier->setEnabled(false);
                  }
                  return;
              }
              if (!notifier) {
                  notifier = std::make_unique<QSocketNotifier>(socket, type);
                  QObject::connect(
                      notifier.get(), &QSocketNotifier::activated, [this, socket, events] { act(socket, events); });
              }
              notifier->setEnabled(true);
          };
    want(watch->read, QSocketNotifier::Read, CURL_CSELECT_IN, (what & CURL_POLL_IN) != 0);
    want(watch->write, QSocketNotifier::Write, CURL_CSELECT_OUT, (what & CURL_POLL_OUT) != 0);
}

void CurlMulti::forget(curl_socket_t socket)
{
    const auto found = watches_.find(socket);
    if (found == watches_.end()) {
        return;
    }
    // Disabled, not deleted: this may run inside one of these notifiers' own
    // signal, and libcurl usually asks again for the same socket (a kept
    // connection's next request) or for a new one under the same number. A
    // notifier names only the number, and a disabled one watches nothing.
    for (QSocketNotifier* notifier : {found->second->read.get(), found->second->write.get()}) {
        if (notifier) {
            notifier->setEnabled(false);
        }
    }
}

void CurlMulti::act(curl_socket_t socket, int events)
{
    int running = 0;
    acting_ = true;
    curl_multi_socket_action(multi_.get(), socket, events, &running);
    // A time-out of 0 asked meanwhile (a transfer ended and the next may
    // start on its connection) is served here; a bounded number of rounds, so
    // the event loop always gets its turn.
    for (int round = 0; actAgain_ && round < 4; ++round) {
        actAgain_ = false;
        curl_multi_socket_action(multi_.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    }
    acting_ = false;
    if (std::exchange(actAgain_, false)) {
        timer_.start(0);
    }
    collectFinished();
}

void CurlMulti::collectFinished()
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        // The message is gone once its handle is removed: copy it first.
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        const auto found = running_.find(easy);
        if (found == running_.end()) {
            continue;
        }
        Listener* listener = found->second;
        running_.erase(found);
        curl_multi_remove_handle(multi_.get(), easy);
        listener->finished(result);
    }
}

} // namespace quenrith
