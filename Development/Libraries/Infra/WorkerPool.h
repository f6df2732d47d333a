#pragma once

// Worker threads started once and parked between jobs, so that work large
// enough to split spreads over the cores without starting a thread per job.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Korvat::Infra {

class WorkerPool {
public:
    // At most `threads` take part in a job, the caller's own thread included
    // (1 runs every job on the caller, 0 sets no bound: a job of n items may
    // use n). Workers are started by the first job that needs them, kept
    // from job to job and joined by the destructor.
    explicit WorkerPool(unsigned threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The bound given to the constructor.
    unsigned threads() const { return limit_; }
    // Workers started so far, the caller not counted.
    unsigned started() const;

    // Calls body(i) once for every 0 <= i < count, the items taken in turn
    // by the caller and the workers, and returns when every call has
    // returned. A call that throws does not stop the others; the first
    // exception is raised here. A job asked for while another caller's job
    // runs (or from inside a body) runs on its caller alone.
    void run(std::size_t count, const std::function<void(std::size_t)>& body);

    // The process's pool, sized to the processors this process may run on,
    // made at its first use and kept until the process ends.
    static WorkerPool& shared();
    // The processors this process may run on (its affinity mask), at least 1.
    static unsigned usableProcessors();

private:
    void work();
    // Takes and runs items of the current job until none is left.
    void take(std::unique_lock<std::mutex>& lock);

    const unsigned limit_;
    std::atomic<bool> running_{false};  // one job at a time
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0, next_ = 0, pending_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
};

}  // namespace Korvat::Infra
