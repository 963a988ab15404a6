#pragma once

#include "support/background.h"

#include <QCoroTask>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quenrith {

// How many workers bulk work over many files runs on at once: one per core,
// at most 8 (past that the disk, not the processor, is the limit).
inline int backgroundLanes()
{
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

// The threads bulk work runs on: backgroundLanes() of them, apart from Qt's
// global pool, so that more jobs can be queued than run: a queued job starts
// the moment a running one ends instead of waiting for a busy event loop to
// hand it out, and never more than backgroundLanes() run at once. Made on
// first use and kept until the process ends.
inline QThreadPool* laneThreads()
{
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(backgroundLanes());
        return threads;
    }();
    return pool;
}

namespace detail {

template <typename Next, typename Done> struct Lanes {
    Next next;
    Done done;
    std::exception_ptr failure;
};

// One lane keeps up to two jobs queued or running on laneThreads().
template <typename Next, typename Done> QCoro::Task<void> runLane(std::shared_ptr<Lanes<Next, Done>> lanes)
{
    using Job = typename std::invoke_result_t<Next&>::value_type;
    using Result = std::invoke_result_t<Job&>;
    constexpr std::size_t depth = 2;
    std::deque<QCoro::Task<Result>> inFlight;
    bool more = true;
    for (;;) {
        while (more && !lanes->failure && inFlight.size() < depth) {
            try {
                std::optional<Job> job = lanes->next();
                if (!job) {
                    more = false;
                    break;
                }
                inFlight.push_back(runInBackground(std::move(*job), laneThreads()));
            } catch (...) {
                if (!lanes->failure) {
                    lanes->failure = std::current_exception();
                }
            }
        }
        if (inFlight.empty()) {
            co_return;
        }
        QCoro::Task<Result> first = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            Result result = co_await std::move(first);
            lanes->done(std::move(result));
        } catch (...) {
            if (!lanes->failure) {
                lanes->failure = std::current_exception();
            }
        }
    }
}

} // namespace detail

// Runs jobs on laneThreads() until the work runs out, `lanes` lanes of jobs
// at once. next() gives the next job, a callable owning its inputs that
// returns a value (see runInBackground), or an empty optional when no work is
// left; done() takes each job's result. Both are called on the awaiting
// thread only, so they share state without locks. Jobs start in the order
// next() gives them; results may come in another order.
//
// When a job (or next or done) throws, no job is started after it; the jobs
// already started are waited for, and the first exception is rethrown.
template <typename Next, typename Done> QCoro::Task<void> runInLanes(int lanes, Next next, Done done)
{
    auto state = std::make_shared<detail::Lanes<Next, Done>>(
        detail::Lanes<Next, Done>{std::move(next), std::move(done), nullptr});
    std::vector<QCoro::Task<void>> running;
    running.reserve(static_cast<std::size_t>(std::max(lanes, 1)));
    for (int i = 0; i < std::max(lanes, 1); ++i) {
        running.push_back(detail::runLane(state));
    }
    for (QCoro::Task<void>& lane : running) {
        co_await std::move(lane);
    }
    if (state->failure) {
        std::rethrow_exception(state->failure);
    }
}

} // namespace quenrith
