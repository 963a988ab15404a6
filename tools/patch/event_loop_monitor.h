#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace quenrith::tools {

// A timer that records how late it fires: the longest time the event loop
// was kept from running it beyond its interval.
class EventLoopMonitor {
public:
    explicit EventLoopMonitor(std::chrono::milliseconds interval = std::chrono::milliseconds(10))
        : interval_(interval)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.setTimerType(Qt::PreciseTimer);
        clock_.start();
        timer_.start(interval_);
    }

    qint64 longestDelayMs() const { return longest_; }

private:
    void tick()
    {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_ - static_cast<qint64>(interval_.count()));
        last_ = now;
    }

    std::chrono::milliseconds interval_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace quenrith::tools
