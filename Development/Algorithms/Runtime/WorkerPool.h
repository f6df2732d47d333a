#pragma once

// Worker threads started once and parked between jobs, so that a frame whose
// work is large enough spreads it over the cores without starting a thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool
{
public:
    // `threads` takes part in every job, the caller's own thread included;
    // 1 runs every job on the caller.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // Calls body(i) once for every 0 <= i < count, the items taken in turn by
    // the caller and the workers, and returns when all are done. After a body
    // call throws no further item starts, and the first exception is raised
    // here. A job asked for while another caller's job runs (or from inside a
    // body) runs on its caller alone.
    void run(std::size_t count, const std::function<void(std::size_t)>& body);

    // The engine's pool, sized to the processors this process may run on,
    // started at its first use and kept until the process ends.
    static WorkerPool& shared();
    // The processors this process may run on (its affinity mask), at least 1.
    static unsigned usableProcessors();

private:
    void work();
    void take(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> workers_;
    std::atomic<bool> running_{false}; // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0, next_ = 0, busy_ = 0;
    unsigned long long generation_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
};
