#pragma once

#include <QHash>
#include <QString>

// Requests per address as a token bucket: a burst, refilled at a steady
// rate. It lives in the process: with several servers behind one proxy each
// counts its own share (the proxy can limit the sum; see the README).
namespace quenrith::server {

class RateLimiter {
public:
    RateLimiter(double burst, double perSecond);

    struct Admission {
        bool allowed = false;
        int retryAfterSeconds = 0; // when refused: until the next request may go
    };
    // Whether a request from address may go on at time now (seconds).
    Admission allow(const QString& address, double now);

private:
    struct Bucket {
        double tokens = 0;
        double at = 0;
    };
    void forgetIdle(double now);

    double burst_;
    double perSecond_;
    QHash<QString, Bucket> buckets_;
    double lastSweep_ = 0;
};

} // namespace quenrith::server
