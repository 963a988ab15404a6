#pragma once

#include <QAbstractEventDispatcher>
#include <QCoroTask>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quenrith {

// Runs fn on a thread pool (Qt's global one unless given) and resumes the awaiting coroutine on its own
// thread with fn's result. fn must own its inputs (capture by value): the
// caller's frame may be gone by the time the worker runs. An exception thrown
// by fn is rethrown to the awaiting coroutine unchanged, so callers catch
// FileSystemError, FormatError, ... as if the work had run inline.
//
// Name the lambda before awaiting it when it captures anything with a
// destructor: GCC 12 destroys the captures of a lambda written inside a
// co_await expression twice.
namespace detail {

// Starts a job on a pool when awaited and resumes the awaiting coroutine on
// its own thread, through that thread's event loop, once the job has ended.
// One pool start and one posted call: a bulk of small jobs (a file each)
// must not pay for a future, its watcher and their signals each.
class PoolJob {
public:
    PoolJob(QThreadPool* pool, std::function<void()> job)
        : pool_(pool)
        , job_(std::move(job))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // The dispatcher lives in the awaiting thread as long as its loop.
        QObject* home = QAbstractEventDispatcher::instance(QThread::currentThread());
        pool_->start([job = std::move(job_), home, awaiting] {
            job();
            QMetaObject::invokeMethod(
                home, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept { }

private:
    QThreadPool* pool_;
    std::function<void()> job_;
};

} // namespace detail

template <typename Fn>
auto runInBackground(Fn fn, QThreadPool* pool = QThreadPool::globalInstance()) -> QCoro::Task<std::invoke_result_t<Fn&>>
{
    using Result = std::invoke_result_t<Fn&>;
    // The worker stores its outcome here: results need not be copyable, and
    // exceptions come back as they were thrown.
    struct Outcome {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    // std::function needs a copyable job: fn is held through a shared pointer.
    auto held = std::make_shared<Fn>(std::move(fn));
    auto work = [outcome, held] {
        Fn& fn = *held;
        try {
            if constexpr (std::is_void_v<Result>) {
                fn();
                outcome->value = true;
            } else {
                outcome->value.emplace(fn());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    };
    // Named first: see above.
    detail::PoolJob job(pool, std::move(work));
    co_await job;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome->value);
    }
}

} // namespace quenrith
