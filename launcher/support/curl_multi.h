#pragma once

#include "support/c_handle.h"

#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <map>
#include <memory>
#include <vector>

namespace quenrith {

using CurlEasy = CHandle<CURL, curl_easy_cleanup>;
using CurlList = CHandle<curl_slist, curl_slist_free_all>;

// One libcurl multi handle driven by the Qt event loop of the thread that made
// it: a QSocketNotifier for each socket and direction libcurl asks to watch,
// and one single-shot QTimer for the time-out libcurl asks for. No thread, no
// polling loop: libcurl runs only when a socket or the timer is ready.
//
// Connections are kept by the multi handle between transfers (HTTP/1.1
// keep-alive, HTTP/2 streams multiplexed on one connection). Every callback
// of libcurl only records; a finished transfer is reported to its Listener
// after libcurl returned, and a Listener must not run a caller's code from
// there either (wake waiters through the event loop), so nothing is ever
// destroyed under libcurl's feet.
class CurlMulti {
public:
    // What a transfer added to the multi handle learns when libcurl is done
    // with it. The easy handle is out of the multi handle by then.
    class Listener {
    public:
        virtual void finished(CURLcode result) = 0;

    protected:
        ~Listener() = default;
    };

    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    // Starts the transfer of easy; listener hears when it ends. NetworkError
    // when libcurl refuses it.
    void add(CURL* easy, Listener* listener);
    // Stops a transfer that has not finished; one that has is left alone.
    void remove(CURL* easy);

    // An easy handle for a new transfer: one a finished transfer gave back,
    // or a new one (empty when libcurl cannot make one).
    CurlEasy takeEasy();
    // Takes back the easy handle of a transfer that finished and is out of
    // the multi handle, reset to libcurl's defaults, for the next transfer:
    // a new handle costs its buffers (the receive buffer is large) on every
    // request, which shows on thousands of small ones. A few are kept.
    void giveBack(CurlEasy easy);

    // Lets libcurl do at once what is due (a transfer that was unpaused),
    // instead of on the event loop's next turn. Never from inside a libcurl
    // callback; listeners hear of finished transfers as usual.
    void runDue();

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* watch);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    void watch(curl_socket_t socket, Watch* watch, int what);
    void forget(curl_socket_t socket);
    void act(curl_socket_t socket, int events);
    void collectFinished();

    QTimer timer_;
    bool acting_ = false; // inside act(), calling libcurl
    bool actAgain_ = false; // libcurl asked to be called again at once
    std::map<curl_socket_t, std::unique_ptr<Watch>> watches_;
    std::map<CURL*, Listener*> running_;
    CHandle<CURLM, curl_multi_cleanup> multi_;
    std::vector<CurlEasy> spare_; // out of multi_, so cleaned up before it
};

} // namespace quenrith
