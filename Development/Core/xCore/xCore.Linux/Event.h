#pragma once

#include <pthread.h>

#include <cstdint>
#include <vector>

// An auto-reset event. Set releases every thread waiting at that moment (each
// returns 0 and leaves the event not set); a Set with nobody waiting is kept
// for the next Wait. Timed waits run on the monotonic clock; time-outs and
// wait failures raise XException 0xE0059 with reason -2 (time-out) or -1.
class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // 0, or the error of taking the mutex (then nothing changes).
    int Set();
    int Clear();
    // ms = 0 waits without limit. 0 when set, -1 when the mutex cannot be taken.
    int Wait(int ms);

    // Waits for each event in turn within one overall budget of ms.
    static int WaitAll(const std::vector<Event*>& events, int ms);
    // Polls the events in order, 1 ms each, until one is set; its position.
    // ms = 0 makes exactly one pass.
    static int WaitAny(const std::vector<Event*>& events, int ms);

    // Threads blocked in Wait right now; for diagnostics and tests.
    int Waiters();

private:
    static constexpr int32_t kSet = 1;
    static constexpr int32_t kNotSet = 2;

    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    int32_t state_ = kNotSet;
    // Counts Sets, so a waiter can tell a real release from a spurious wake-up
    // even when an earlier released waiter has already cleared the state.
    uint64_t generation_ = 0;
    int waiters_ = 0;
};
