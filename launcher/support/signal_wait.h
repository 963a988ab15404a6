#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace quenrith {

// An awaitable that resumes the coroutine when any of the watched signals
// fires, or when the time-out passes. co_await wait.fired() gives true for a
// signal and false for the time-out.
//
// Waits are level-triggered by design: the awaiting code checks the object's
// state before it waits and again after it resumes, so a signal that fires
// while the coroutine is not waiting is never needed. The coroutine is resumed
// from the event loop, never from inside the signal's emission, so it may
// delete the sender.
//
// A wait may be awaited again and again, e.g. once per chunk of a stream; each
// await starts its own time-out.
class SignalWait {
public:
    explicit SignalWait(std::optional<std::chrono::milliseconds> timeout = std::nullopt)
        : timeout_(timeout)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, context_.get(), [this] { wake(false); });
    }
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;

    template <typename Sender, typename Signal> SignalWait& on(const Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, context_.get(), [this] { wake(true); });
        return *this;
    }

    // The awaitable itself: a small copyable handle, since the wait owns a timer.
    struct Awaiter {
        SignalWait* wait;
        std::optional<std::chrono::milliseconds> timeout;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { wait->suspend(waiting, timeout); }
        bool await_resume() const noexcept { return wait->signalled_; }
    };
    // Waits with the time-out given to the constructor.
    Awaiter fired() { return Awaiter{this, timeout_}; }
    // Waits with a time-out of its own (none: wait for a signal only).
    Awaiter fired(std::optional<std::chrono::milliseconds> timeout) { return Awaiter{this, timeout}; }

private:
    void suspend(std::coroutine_handle<> waiting, std::optional<std::chrono::milliseconds> timeout)
    {
        waiting_ = waiting;
        signalled_ = false;
        if (timeout) {
            timer_.start(*timeout);
        }
    }

    void wake(bool signalled)
    {
        if (!waiting_) {
            return;
        }
        signalled_ = signalled;
        timer_.stop();
        auto waiting = std::exchange(waiting_, {});
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }

    std::optional<std::chrono::milliseconds> timeout_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    QTimer timer_;
    std::coroutine_handle<> waiting_;
    bool signalled_ = false;
};

} // namespace quenrith
