#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace quenrith {

// A one-shot event that coroutines can wait for on the event loop's thread.
// Waiters are resumed from the event loop, never from inside complete(), so
// the code that completes it goes on undisturbed.
class Completion {
public:
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    bool isDone() const { return done_; }

    void complete()
    {
        if (done_) {
            return;
        }
        done_ = true;
        for (std::coroutine_handle<> waiting : std::exchange(waiting_, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        }
    }

    struct Awaiter {
        Completion* completion;
        bool await_ready() const noexcept { return completion->done_; }
        void await_suspend(std::coroutine_handle<> waiting) { completion->waiting_.push_back(waiting); }
        void await_resume() const noexcept { }
    };
    // co_await completion.done(): resumes once complete() has been called.
    Awaiter done() { return Awaiter{this}; }

private:
    bool done_ = false;
    std::vector<std::coroutine_handle<>> waiting_;
};

// A place in a queue of operations that must not overlap: made from the
// queue's tail, it becomes the new tail, waits with co_await previous->done()
// and lets the next one go when it is destroyed, however its holder ends.
class Turn {
public:
    explicit Turn(std::shared_ptr<Completion>& tail)
        : previous(std::exchange(tail, std::make_shared<Completion>()))
        , mine_(tail)
    {
    }
    ~Turn() { mine_->complete(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    const std::shared_ptr<Completion> previous;

private:
    std::shared_ptr<Completion> mine_;
};

} // namespace quenrith
