/*
 * Worker threads share one queue and a stop flag, both guarded by the same mutex. submit queues a
 * job and wakes one thread; run sleeps until there is work or a stop. The destructor raises the
 * flag, wakes all threads and joins them.
 */
#include "worker_pool.h"

#include <algorithm>

namespace quenrith::server {

WorkerPool::WorkerPool(int threads, std::size_t maxWaiting)
    : maxWaiting_(maxWaiting)
{
    for (int i = 0; i < std::max(1, threads); ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, or a worker between its test and its sleep could miss the wake and
        // block join.
        stopping_ = true;
        waiting_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

bool WorkerPool::submit(Job job)
{
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || (maxWaiting_ > 0 && waiting_.size() >= maxWaiting_)) {
            return false;
        }
        waiting_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::run()
{
    std::unique_ptr<Context> context;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Runs unlocked, so other threads can submit and take jobs meanwhile.
        job(context);
    }
}

} // namespace quenrith::server
