#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Xalgo {

// Threads kept for the life of their owner (one imaging session), so a
// frame that splits its work starts none. Threads are started on the first
// run that needs them and joined by the destructor.
class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Calls body(i) for every 0 <= i < count, on count - 1 of the pool's
    // threads and the calling one, and returns when every call has
    // returned. The first exception a call throws is raised again here; the
    // other calls still run. Runs from several threads take turns; body must
    // not run the same pool.
    void Run(unsigned count, const std::function<void(unsigned)>& body);
    // Threads started so far.
    unsigned Threads() const;

private:
    void Work();
    // Takes and runs indices of the current run until none is left.
    void Drain(std::unique_lock<std::mutex>& lock);

    std::mutex runs;  // one run at a time
    mutable std::mutex m;
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;
    const std::function<void(unsigned)>* job = nullptr;
    unsigned next = 0, total = 0, pending = 0;
    bool stopping = false;
    std::exception_ptr failure;
};

}  // namespace Xalgo
