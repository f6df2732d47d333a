/*
 * Runs an indexed job on persistent threads plus the caller. Run publishes the job and its
 * counters under m, wakes the workers and drains indices itself. Drain takes one index at a time
 * by advancing next under the lock, and calls the body with the lock released. pending counts
 * calls not yet returned; the last one to return wakes Run, which clears the job and rethrows the
 * first stored exception.
 */
#include "Core/Algo/Source/WorkerPool.h"

namespace Xalgo {

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads)
        t.join();
}

unsigned WorkerPool::Threads() const
{
    std::lock_guard<std::mutex> lock(m);
    return static_cast<unsigned>(threads.size());
}

void WorkerPool::Drain(std::unique_lock<std::mutex>& lock)
{
    while (next < total) {
        const unsigned i = next++;
        const std::function<void(unsigned)>& body = *job;
        lock.unlock();
        std::exception_ptr thrown;
        try {
            body(i);
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        if (thrown && !failure)
            failure = thrown;
        if (--pending == 0)
            finished.notify_all();
    }
}

void WorkerPool::Work()
{
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
        wake.wait(lock, [this] { return stopping || next < total; });
        if (stopping)
            return;
        Drain(lock);
    }
}

void WorkerPool::Run(unsigned count, const std::function<void(unsigned)>& body)
{
    if (count == 0)
        return;
    std::lock_guard<std::mutex> turn(runs);
    std::unique_lock<std::mutex> lock(m);
    // A thread that cannot be started leaves the work to those that were.
    try {
        // Threads only grow: a run of count needs count - 1 workers beside the caller, and a
        // smaller later run reuses them.
        while (threads.size() + 1 < count)
            threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
    job = &body;
    next = 0;
    total = count;
    pending = count;
    failure = nullptr;
    wake.notify_all();
    Drain(lock);
    finished.wait(lock, [this] { return pending == 0; });
    job = nullptr;
    total = 0;
    next = 0;
    if (failure) {
        std::exception_ptr thrown = failure;
        failure = nullptr;
        std::rethrow_exception(thrown);
    }
}

}  // namespace Xalgo
