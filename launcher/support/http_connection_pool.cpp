/*
 * Runs each GET on a connection that no other request is using, and hands that connection out with
 * the head so that the caller can read the body from it. The caller returns it through giveBack(),
 * which puts it in idle_ for a later get(). While a connection is out, the pool keeps just a weak
 * reference in live_, through which close() can still abort it.
 */
#include "support/http_connection_pool.h"

#include "support/errors.h"

#include <algorithm>

namespace quenrith {

namespace {

using Clock = std::chrono::steady_clock;

// Idle connections kept at most, over all origins.
constexpr std::size_t idleLimit = 8;

} // namespace

QCoro::Task<HttpConnectionPool::Answer> HttpConnectionPool::get(
    QUrl url, HttpHeaders headers, Clock::time_point deadline)
{
    // Two rounds at most: the second skips the idle list, so its failure is rethrown. Both share
    // one deadline.
    for (int attempt = 0;; ++attempt) {
        if (closed_) {
            throw NetworkError("The HTTP client is closed");
        }
        std::shared_ptr<HttpConnection> connection = attempt == 0 ? takeIdle(url) : nullptr;
        const bool reused = connection != nullptr;
        if (!connection) {
            connection = std::make_shared<HttpConnection>(url);
            std::erase_if(live_, [](const std::weak_ptr<HttpConnection>& c) { return c.expired(); });
            // Listed before the connect starts, so that close() can abort a connection still being
            // opened.
            live_.push_back(connection);
            co_await connection->open(deadline);
        }
        std::optional<HttpConnection::Head> head;
        bool retry = false;
        try {
            head = co_await connection->get(url, headers, deadline);
        } catch (const NetworkError&) {
            // A kept connection may have been closed by the server while idle;
            // nothing was answered, so the request is sent again on a new one.
            if (!reused || !connection->answerNotStarted() || closed_) {
                throw;
            }
            retry = true;
        }
        if (!retry) {
            co_return Answer{std::move(connection), std::move(*head)};
        }
    }
}

std::shared_ptr<HttpConnection> HttpConnectionPool::takeIdle(const QUrl& origin)
{
    for (;;) {
        const auto found = std::find_if(idle_.begin(), idle_.end(),
            [&](const std::shared_ptr<HttpConnection>& idle) { return sameOrigin(idle->origin(), origin); });
        if (found == idle_.end()) {
            return nullptr;
        }
        std::shared_ptr<HttpConnection> connection = std::move(*found);
        // The moved-from entry is null and must go before the next search, which dereferences each
        // entry.
        idle_.erase(found);
        if (connection->isReusable()) {
            return connection;
        }
    }
}

void HttpConnectionPool::giveBack(std::shared_ptr<HttpConnection> connection)
{
    if (closed_ || !connection->isReusable()) {
        return;
    }
    // Dead connections go first, so they don't cost a usable one its place. With 8 left, the one
    // returned longest ago makes room.
    std::erase_if(idle_, [](const std::shared_ptr<HttpConnection>& idle) { return !idle->isReusable(); });
    if (idle_.size() >= idleLimit) {
        idle_.erase(idle_.begin());
    }
    idle_.push_back(std::move(connection));
}

void HttpConnectionPool::close()
{
    // Set before the aborts, so that a get() failing through one doesn't retry and add to live_.
    closed_ = true;
    idle_.clear();
    for (const std::weak_ptr<HttpConnection>& weak : live_) {
        if (const std::shared_ptr<HttpConnection> connection = weak.lock()) {
            connection->abort();
        }
    }
    live_.clear();
}

} // namespace quenrith
