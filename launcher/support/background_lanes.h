#pragma once

#include "support/background.h"

#include <QCoroTask>
#include <QThread>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace quenrith {

// How many background jobs bulk work over many files keeps running at once:
// one per core, at most 8 (past that the disk, not the processor, is the limit).
inline int backgroundLanes()
{
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

namespace detail {

template <typename Next, typename Done> struct Lanes {
    Next next;
    Done done;
    std::exception_ptr failure;
};

template <typename Next, typename Done> QCoro::Task<void> runLane(std::shared_ptr<Lanes<Next, Done>> lanes)
{
    while (!lanes->failure) {
        try {
            auto job = lanes->next();
            if (!job) {
                co_return;
            }
            auto work = runInBackground(std::move(*job));
            auto result = co_await std::move(work);
            lanes->done(std::move(result));
        } catch (...) {
            if (!lanes->failure) {
                lanes->failure = std::current_exception();
            }
        }
    }
}

} // namespace detail

// Keeps up to `lanes` background jobs running at once until the work runs
// out. next() gives the next job, a callable owning its inputs that returns
// a value (see runInBackground), or an empty optional when no work is left;
// done() takes each job's result, in the order the jobs finish. Both are
// called on the awaiting thread only, so they share state without locks.
//
// When a job (or next or done) throws, no job is started after it; the jobs
// already running are waited for, and the first exception is rethrown.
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
