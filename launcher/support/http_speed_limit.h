#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quenrith {

// A token bucket: bytes may pass while it holds a token, so the average over
// any stretch of time is the rate. It holds at most a tenth of a second of
// bytes, so a quiet spell is not followed by a burst, and a piece may take it
// below zero (libcurl's pieces are small), which the next pieces wait off.
// Plain arithmetic on the times it is given.
class TokenBucket {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing: no limit. A new rate starts from an empty bucket.
    void setRate(std::optional<std::int64_t> bytesPerSecond, Clock::time_point now);
    std::optional<std::int64_t> rate() const { return rate_; }

    // Whether `bytes` may pass now; if so, they are taken from the bucket.
    bool admit(std::int64_t bytes, Clock::time_point now);

    // How long until admit() lets bytes pass again; 0 when it does now.
    std::chrono::milliseconds untilOpen(Clock::time_point now);

private:
    void refill(Clock::time_point now);

    std::optional<std::int64_t> rate_;
    double tokens_ = 0;
    Clock::time_point filled_{};
};

// The download speed limit of one HTTP client, shared by all its transfers so
// that the total stays under the rate. A transfer that is refused pauses and
// leaves a way to wake it; the event loop wakes the waiting ones when the
// bucket opens again, and at once when the rate changes.
class SpeedLimit {
public:
    using Clock = TokenBucket::Clock;
    // The clock is replaceable for tests.
    explicit SpeedLimit(std::function<Clock::time_point()> clock = &Clock::now);

    void setRate(std::optional<std::int64_t> bytesPerSecond);
    std::optional<std::int64_t> rate() const { return bucket_.rate(); }

    // Whether bytes may pass now. When not, wake is called from the event
    // loop once they may (unless forget(key) came first).
    bool admit(std::int64_t bytes, const void* key, std::function<void()> wake);
    // Drops the wake of a transfer that goes away.
    void forget(const void* key);

private:
    void wakeAll();

    std::function<Clock::time_point()> clock_;
    TokenBucket bucket_;
    std::vector<std::pair<const void*, std::function<void()>>> waiting_;
    std::vector<const void*> waking_; // not yet woken in the current round
    QTimer timer_;
};

} // namespace quenrith
