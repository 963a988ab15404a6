#pragma once

#include <QElapsedTimer>

#include <chrono>

// A stopwatch that can be stopped and started again: elapsed() adds up the
// spans during which it ran. Starts stopped at zero.
namespace quenrith {

class Stopwatch {
public:
    void start()
    {
        if (!running_.isValid()) {
            running_.start();
        }
    }

    void stop()
    {
        if (running_.isValid()) {
            before_ += std::chrono::nanoseconds(running_.nsecsElapsed());
            running_.invalidate();
        }
    }

    // Back to zero; a running stopwatch keeps running.
    void reset()
    {
        before_ = {};
        if (running_.isValid()) {
            running_.restart();
        }
    }

    bool isRunning() const { return running_.isValid(); }

    std::chrono::microseconds elapsed() const
    {
        std::chrono::nanoseconds total = before_;
        if (running_.isValid()) {
            total += std::chrono::nanoseconds(running_.nsecsElapsed());
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(total);
    }

private:
    std::chrono::nanoseconds before_{0};
    QElapsedTimer running_;
};

} // namespace quenrith
