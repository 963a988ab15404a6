#include "support/http_speed_limit.h"

#include <algorithm>
#include <cmath>

namespace quenrith {

namespace {

// The most a quiet bucket holds, in seconds of its rate.
constexpr double depth = 0.1;

} // namespace

void TokenBucket::setRate(std::optional<std::int64_t> bytesPerSecond, Clock::time_point now)
{
    rate_ = bytesPerSecond && *bytesPerSecond > 0 ? bytesPerSecond : std::nullopt;
    tokens_ = 0;
    filled_ = now;
}

void TokenBucket::refill(Clock::time_point now)
{
    if (now <= filled_) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - filled_).count();
    const double rate = static_cast<double>(*rate_);
    tokens_ = std::min(tokens_ + seconds * rate, rate * depth);
    filled_ = now;
}

bool TokenBucket::admit(std::int64_t bytes, Clock::time_point now)
{
    if (!rate_) {
        return true;
    }
    refill(now);
    if (tokens_ <= 0) {
        return false;
    }
    tokens_ -= static_cast<double>(bytes);
    return true;
}

std::chrono::milliseconds TokenBucket::untilOpen(Clock::time_point now)
{
    if (!rate_) {
        return std::chrono::milliseconds(0);
    }
    refill(now);
    if (tokens_ > 0) {
        return std::chrono::milliseconds(0);
    }
    // One millisecond more, so that the bucket holds a token by then.
    const double seconds = -tokens_ / static_cast<double>(*rate_);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)) + 1);
}

SpeedLimit::SpeedLimit(std::function<Clock::time_point()> clock)
    : clock_(std::move(clock))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { wakeAll(); });
}

void SpeedLimit::setRate(std::optional<std::int64_t> bytesPerSecond)
{
    bucket_.setRate(bytesPerSecond, clock_());
    // Those that wait try again under the new rate, or go on without one.
    timer_.stop();
    wakeAll();
}

bool SpeedLimit::admit(std::int64_t bytes, const void* key, std::function<void()> wake)
{
    const Clock::time_point now = clock_();
    if (bucket_.admit(bytes, now)) {
        return true;
    }
    forget(key);
    waiting_.emplace_back(key, std::move(wake));
    if (!timer_.isActive()) {
        timer_.start(bucket_.untilOpen(now));
    }
    return false;
}

void SpeedLimit::forget(const void* key)
{
    std::erase_if(waiting_, [key](const auto& entry) { return entry.first == key; });
    std::erase(waking_, key);
}

void SpeedLimit::wakeAll()
{
    // A woken transfer may be refused again and wait anew meanwhile, or end,
    // and so forget its wake, before its turn comes.
    auto woken = std::exchange(waiting_, {});
    waking_.clear();
    for (const auto& entry : woken) {
        waking_.push_back(entry.first);
    }
    for (auto& [key, wake] : woken) {
        if (std::find(waking_.begin(), waking_.end(), key) != waking_.end()) {
            std::erase(waking_, key);
            wake();
        }
    }
}

} // namespace quenrith
