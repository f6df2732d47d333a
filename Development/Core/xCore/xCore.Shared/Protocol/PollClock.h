#pragma once

#include <chrono>
#include <functional>

// The clock and the pause of every bounded poll of the device core (register
// reads that wait for the chip, waits for a sequencer run to end). One seam
// for the process: by default the monotonic clock and a real sleep; tests
// install a clock of their own and put the default back.
class PollClock {
public:
    using Duration = std::chrono::nanoseconds;

    struct Source {
        // Monotonic time from any fixed origin.
        std::function<Duration()> now;
        std::function<void(unsigned ms)> pause;
    };

    static Duration Now();
    static void Pause(unsigned ms);

    // Installs `source` (an empty member keeps the default for it) and
    // returns the one it replaces.
    static Source Set(Source source);
    static void Reset();
};

// A time limit on the poll clock, counted from construction.
class PollDeadline {
public:
    explicit PollDeadline(PollClock::Duration limit) : start_(PollClock::Now()), limit_(limit) {}

    PollClock::Duration Elapsed() const { return PollClock::Now() - start_; }
    bool Passed() const { return Elapsed() > limit_; }

private:
    PollClock::Duration start_;
    PollClock::Duration limit_;
};
