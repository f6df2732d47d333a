/*
 * Implements Event with a recursive pthread mutex and a condition variable bound to the monotonic
 * clock. Set and Clear change the state under the mutex. Set also bumps a generation counter and
 * broadcasts. Wait either takes a pending set at once or sleeps until the generation moves.
 * WaitAll spends one time budget across the events in order, and WaitAny polls each event with a 1
 * ms Wait. Time-outs and failures leave Wait as an XException, not as a return code.
 */
#include "Core/xCore/xCore.Linux/Event.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "Libraries/ProjectUtils/XException.h"

namespace {

// Callers such as WaitAny tell a time-out from a failure only by the reason carried in the raised
// exception.
constexpr ErrorsList kWaitEventFailed = 0xE0059;
constexpr int32_t kReasonTimeout = -2;
constexpr int32_t kReasonFailure = -1;
constexpr const char* kSourceFile = "Development/Core/xCore/xCore.Linux/Event";

[[noreturn]] void RaiseWaitFailed(int32_t reason, const char* function, int line)
{
    RaiseXException(1, kWaitEventFailed, reason, std::string(), kSourceFile, function, line);
}

timespec MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Adds ms to the current monotonic time and carries whole seconds out of tv_nsec: 5 s 900000000 ns
// plus 250 ms gives 6 s 150000000 ns.
timespec DeadlineAfter(int ms)
{
    timespec deadline = MonotonicNow();
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec > 999999999L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// Gives whole milliseconds since start. A negative nanosecond difference is subtracted: from 1 s
// 900 ms to 2 s 100 ms gives 1000 + (100 - 900) = 200.
int64_t ElapsedMs(const timespec& start)
{
    const timespec now = MonotonicNow();
    return static_cast<int64_t>(now.tv_sec - start.tv_sec) * 1000 +
           (static_cast<int64_t>(now.tv_nsec) - start.tv_nsec) / 1000000;
}

}  // namespace

Event::Event()
{
    pthread_mutexattr_t mutexAttr;
    pthread_mutexattr_init(&mutexAttr);
    pthread_mutexattr_settype(&mutexAttr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &mutexAttr);
    pthread_mutexattr_destroy(&mutexAttr);

    pthread_condattr_t condAttr;
    pthread_condattr_init(&condAttr);
    // Timed waits compare against this clock, so DeadlineAfter has to read CLOCK_MONOTONIC as
    // well.
    pthread_condattr_setclock(&condAttr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &condAttr);
    pthread_condattr_destroy(&condAttr);
}

Event::~Event()
{
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

int Event::Set()
{
    if (const int rc = pthread_mutex_lock(&mutex_))
        return rc;
    state_ = kSet;
    // Each waiter compares this counter with the value it captured. So one Set releases every
    // current waiter, even when the first one to wake resets state_.
    ++generation_;
    pthread_cond_broadcast(&cond_);
    pthread_mutex_unlock(&mutex_);
    return 0;
}

int Event::Clear()
{
    if (const int rc = pthread_mutex_lock(&mutex_))
        return rc;
    state_ = kNotSet;
    pthread_mutex_unlock(&mutex_);
    return 0;
}

int Event::Wait(int ms)
{
    if (pthread_mutex_lock(&mutex_) != 0)
        return -1;
    // A Set made while nobody was waiting is used up here without blocking.
    if (state_ == kSet) {
        state_ = kNotSet;
        pthread_mutex_unlock(&mutex_);
        return 0;
    }

    const uint64_t waitingSince = generation_;
    const timespec deadline = DeadlineAfter(ms);
    int rc = 0;
    ++waiters_;
    // Loops on spurious wake-ups. It leaves on a new generation or on any non-zero result such as
    // ETIMEDOUT.
    while (generation_ == waitingSince && rc == 0)
        rc = ms == 0 ? pthread_cond_wait(&cond_, &mutex_)
                     : pthread_cond_timedwait(&cond_, &mutex_, &deadline);
    --waiters_;
    // A Set that landed together with the time-out still counts as a release.
    const bool released = generation_ != waitingSince;
    // Auto-reset: the waiter leaves the event not set, whether it was released or not.
    state_ = kNotSet;
    pthread_mutex_unlock(&mutex_);

    if (released)
        return 0;
    RaiseWaitFailed(rc == ETIMEDOUT ? kReasonTimeout : kReasonFailure, "Wait", __LINE__);
}

int Event::Waiters()
{
    pthread_mutex_lock(&mutex_);
    const int count = waiters_;
    pthread_mutex_unlock(&mutex_);
    return count;
}

int Event::WaitAll(const std::vector<Event*>& events, int ms)
{
    const timespec start = MonotonicNow();
    for (Event* event : events) {
        // 0 is "no limit" here as for a single Wait; a budget of 0 must not
        // turn the second event's wait into a time-out.
        if (ms == 0) {
            event->Wait(0);
            continue;
        }
        const int64_t elapsed = ElapsedMs(start);
        // If the budget is already spent before an event's turn, a time-out is raised without
        // waiting on that event.
        if (elapsed > ms)
            RaiseWaitFailed(kReasonTimeout, "WaitAll", __LINE__);
        event->Wait(static_cast<int>(ms - elapsed));
    }
    return 0;
}

int Event::WaitAny(const std::vector<Event*>& events, int ms)
{
    const timespec start = MonotonicNow();
    for (;;) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            try {
                // Only a time-out from this 1 ms wait is swallowed. A failure is rethrown.
                if (events[i]->Wait(1) == 0)
                    return static_cast<int>(i);
            } catch (const XException& e) {
                if (e.Reason() == kReasonFailure)
                    throw XException(e);
            }
        }
        const int64_t elapsed = ElapsedMs(start);
        // With ms = 0 this raises after a single pass over the events.
        if (ms == 0 || elapsed > ms)
            RaiseWaitFailed(kReasonTimeout, "WaitAny", __LINE__);
        // Nothing to poll: wait out the budget instead of spinning on it.
        if (events.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms - elapsed + 1));
    }
}
