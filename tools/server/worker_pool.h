#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that run jobs in the order they came, with a bound
// on the jobs waiting. Each thread keeps a context of its own (a database
// connection, say) that jobs make on first use; it is used and destroyed
// only on that thread.
namespace quenrith::server {

class WorkerPool {
public:
    class Context {
    public:
        virtual ~Context() = default;
    };
    // Runs on a worker thread; the slot is that thread's context, empty
    // until a job fills it.
    using Job = std::function<void(std::unique_ptr<Context>& slot)>;

    // maxWaiting 0: no bound (for callers that bound it themselves).
    WorkerPool(int threads, std::size_t maxWaiting);
    // Drops the jobs still waiting, waits for the running ones to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False, and the job is dropped, when maxWaiting jobs already wait.
    bool submit(Job job);

private:
    void run();

    const std::size_t maxWaiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace quenrith::server
