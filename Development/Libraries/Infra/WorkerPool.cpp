/*
 * Runs one job at a time. run publishes the body, count and counters under mutex_, wakes the
 * parked workers and takes items itself. Each index is claimed by bumping next_ under the lock,
 * and the body runs unlocked. pending_ counts finished items, and the caller waits on done_ until
 * it hits zero. The first exception is kept in failure_ and rethrown after cleanup.
 */
#include "Libraries/Infra/WorkerPool.h"

#include <algorithm>
#include <exception>

#include <sched.h>

namespace Korvat::Infra {

WorkerPool::WorkerPool(unsigned threads) : limit_(threads) {}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

unsigned WorkerPool::started() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<unsigned>(workers_.size());
}

void WorkerPool::take(std::unique_lock<std::mutex>& lock)
{
    while (next_ < count_) {
        const std::size_t i = next_++;
        // body_ is read under the lock, and run keeps it valid until pending_ reaches zero, so the
        // reference outlives the unlocked call.
        const std::function<void(std::size_t)>& body = *body_;
        lock.unlock();
        std::exception_ptr caught;
        try {
            body(i);
        } catch (...) {
            caught = std::current_exception();
        }
        lock.lock();
        if (caught && !failure_)
            failure_ = caught;
        if (--pending_ == 0)
            done_.notify_all();
    }
}

void WorkerPool::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Waking on stopping_ too lets the destructor end idle workers; a wake with no items waits
        // again.
        wake_.wait(lock, [this] { return stopping_ || next_ < count_; });
        if (stopping_)
            return;
        take(lock);
    }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& body)
{
    // exchange claims the pool atomically, so a second caller or a run nested in a body sees true
    // and runs inline.
    if (count < 2 || limit_ == 1 || running_.exchange(true)) {
        std::exception_ptr first;
        for (std::size_t i = 0; i < count; ++i) {
            try {
                body(i);
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
        if (first)
            std::rethrow_exception(first);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t wanted = limit_ == 0 ? count : std::min<std::size_t>(count, limit_);
    // A thread that cannot be started leaves the work to those that were.
    try {
        // The caller is one participant, so wanted 4 starts three workers.
        while (workers_.size() + 1 < wanted)
            workers_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
    }
    body_ = &body;
    next_ = 0;
    count_ = count;
    pending_ = count;
    failure_ = nullptr;
    wake_.notify_all();
    take(lock);
    done_.wait(lock, [this] { return pending_ == 0; });
    const std::exception_ptr failure = failure_;
    failure_ = nullptr;
    body_ = nullptr;
    count_ = next_ = 0;
    lock.unlock();
    running_ = false;
    if (failure)
        std::rethrow_exception(failure);
}

WorkerPool& WorkerPool::shared()
{
    static WorkerPool pool(usableProcessors());
    return pool;
}

unsigned WorkerPool::usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace Korvat::Infra
