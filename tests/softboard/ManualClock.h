#pragma once

#include <atomic>
#include <chrono>

#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"

namespace SoftBoard {

// The poll clock of a test: time moves only when the code under test pauses
// (or the test advances it). Installed for the object's life.
class ManualClock {
public:
    ManualClock()
    {
        previous_ = PollClock::Set(PollClock::Source{
            [this] { return PollClock::Duration(now_.load()); },
            [this](unsigned ms) {
                now_ += std::chrono::nanoseconds(std::chrono::milliseconds(ms)).count();
                ++pauses_;
            }});
    }
    ~ManualClock() { PollClock::Set(previous_); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Advance(PollClock::Duration by) { now_ += by.count(); }
    PollClock::Duration Now() const { return PollClock::Duration(now_.load()); }
    int Pauses() const { return pauses_.load(); }

private:
    std::atomic<int64_t> now_{0};
    std::atomic<int> pauses_{0};
    PollClock::Source previous_;
};

}  // namespace SoftBoard
