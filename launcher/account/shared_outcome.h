#pragma once

#include "support/signal_wait.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

// The outcome of one running task that several coroutines may wait for, each
// with its own time-out. The task runs on even when no one waits any more.
namespace quenrith {

// Signals that an outcome has arrived.
class OutcomeNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void arrived();
};

template <typename T> class SharedOutcome {
public:
    // Starts task (it is already running: tasks start eagerly) and records
    // its value or exception when it ends.
    static std::shared_ptr<SharedOutcome> start(QCoro::Task<T> task)
    {
        auto outcome = std::shared_ptr<SharedOutcome>(new SharedOutcome);
        collect(std::move(task), outcome);
        return outcome;
    }

    bool isDone() const { return done_; }

    // Waits until the task has ended or timeout has passed; true when it has
    // ended. Without a time-out it waits as long as the task runs.
    static QCoro::Task<bool> wait(
        std::shared_ptr<SharedOutcome> outcome, std::optional<std::chrono::milliseconds> timeout)
    {
        if (!outcome->done_) {
            SignalWait wait(timeout);
            wait.on(outcome->notifier_.get(), &OutcomeNotifier::arrived);
            co_await wait.fired();
        }
        co_return outcome->done_;
    }

    // The task's value, or its exception rethrown. Only once done.
    T value() const
    {
        if (error_) {
            std::rethrow_exception(error_);
        }
        return *value_;
    }

private:
    SharedOutcome() = default;

    static QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<SharedOutcome> outcome)
    {
        try {
            outcome->value_.emplace(co_await std::move(task));
        } catch (...) {
            outcome->error_ = std::current_exception();
        }
        outcome->done_ = true;
        Q_EMIT outcome->notifier_->arrived();
    }

    std::unique_ptr<OutcomeNotifier> notifier_ = std::make_unique<OutcomeNotifier>();
    std::optional<T> value_;
    std::exception_ptr error_;
    bool done_ = false;
};

} // namespace quenrith
