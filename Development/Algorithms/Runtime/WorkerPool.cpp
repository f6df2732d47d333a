/*
 * Runs indexed jobs on parked threads that share one mutex-guarded job state. run publishes the
 * body and count, then bumps generation_ to wake the workers, and joins in through take. Each
 * taker claims the next index under the lock and runs the body unlocked. run waits on done_ until
 * nothing is busy and either every index is taken or a call has failed.
 */
#include "Algorithms/Runtime/WorkerPool.h"

#include <sched.h>

WorkerPool::WorkerPool(unsigned threads)
{
    // The caller acts as one of the workers, so only threads - 1 threads are started.
    for (unsigned k = 1; k < threads; ++k)
        workers_.emplace_back([this] { work(); });
}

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

void WorkerPool::take(std::unique_lock<std::mutex>& lock)
{
    while (next_ < count_ && !failure_) {
        const std::size_t i = next_++;
        ++busy_;
        const std::function<void(std::size_t)>& body = *body_;
        lock.unlock();
        std::exception_ptr caught;
        try {
            body(i);
        } catch (...) {
            caught = std::current_exception();
        }
        lock.lock();
        --busy_;
        // Only the first exception is kept, and once failure_ is set the loop hands out no more
        // indices.
        if (caught && !failure_)
            failure_ = caught;
    }
    if (busy_ == 0)
        done_.notify_all();
}

void WorkerPool::work()
{
    unsigned long long seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Comparing against the last generation seen wakes each worker once per job. A worker that
        // arrives after the job has ended finds count_ at 0 and takes nothing.
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_)
            return;
        seen = generation_;
        take(lock);
    }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& body)
{
    // A nested or concurrent call runs serially on its caller, so it never overwrites the shared
    // job state.
    if (workers_.empty() || count < 2 || running_.exchange(true)) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    body_ = &body;
    count_ = count;
    next_ = 0;
    failure_ = nullptr;
    ++generation_;
    wake_.notify_all();
    take(lock);
    done_.wait(lock, [&] { return busy_ == 0 && (next_ >= count_ || failure_); });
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
