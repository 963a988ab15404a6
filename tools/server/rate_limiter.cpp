#include "rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace quenrith::server {

RateLimiter::RateLimiter(double burst, double perSecond)
    : burst_(burst)
    , perSecond_(perSecond)
{
}

RateLimiter::Admission RateLimiter::allow(const QString& address, double now)
{
    forgetIdle(now);
    auto bucket = buckets_.find(address);
    if (bucket == buckets_.end()) {
        bucket = buckets_.insert(address, Bucket{burst_, now});
    }
    bucket->tokens = std::min(burst_, bucket->tokens + (now - bucket->at) * perSecond_);
    bucket->at = now;
    if (bucket->tokens < 1) {
        // With no refill there is nothing to wait for; one second says "later".
        const double wait = perSecond_ > 0 ? (1 - bucket->tokens) / perSecond_ : 1;
        return {false, std::max(1, static_cast<int>(std::ceil(wait)))};
    }
    bucket->tokens -= 1;
    return {true, 0};
}

// A bucket that has filled up again says nothing a new one would not: drop
// it, so the table stays as small as the set of recent callers.
void RateLimiter::forgetIdle(double now)
{
    if (now - lastSweep_ < 60 || perSecond_ <= 0) {
        return;
    }
    lastSweep_ = now;
    for (auto bucket = buckets_.begin(); bucket != buckets_.end();) {
        if (bucket->tokens + (now - bucket->at) * perSecond_ >= burst_) {
            bucket = buckets_.erase(bucket);
        } else {
            ++bucket;
        }
    }
}

} // namespace quenrith::server
