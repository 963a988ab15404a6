#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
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
template <typename Fn>
auto runInBackground(Fn fn, QThreadPool* pool = QThreadPool::globalInstance()) -> QCoro::Task<std::invoke_result_t<Fn&>>
{
    using Result = std::invoke_result_t<Fn&>;
    // The worker stores its outcome here instead of going through QFuture's
    // result and exception transport, which would need copyable results and
    // would wrap foreign exceptions in QUnhandledException.
    struct Outcome {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> done = QtConcurrent::run(pool, [outcome, fn = std::move(fn)]() mutable {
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
    });
    co_await done;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome->value);
    }
}

} // namespace quenrith
