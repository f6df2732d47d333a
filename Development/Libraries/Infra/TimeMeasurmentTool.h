#pragma once

#include <cstdint>

// Frame-rate meter: Start, one OneAction per action, Stop, then read the
// average number of actions per second.
class TimeMeasurmentTool {
public:
    // Milliseconds since the epoch; tests hand in a clock of their own.
    using Clock = uint64_t (*)();

    TimeMeasurmentTool() = default;
    explicit TimeMeasurmentTool(Clock clock) : clock_(clock) {}

    void Start();
    void OneAction();
    void Stop();
    int64_t GetNumberOfMeasurments() const;
    // round(count / seconds between Start and Stop). Equal times give an
    // infinite rate (not-a-number with no action); so does a Stop that came
    // before the latest Start, which measured no time at all.
    double GetAverageOverAllMeasurements() const;

    static uint64_t getMilliSecondsSinceEpoch();

private:
    Clock clock_ = &getMilliSecondsSinceEpoch;
    int32_t count_ = 0;
    uint64_t startMs_ = 0;
    uint64_t stopMs_ = 0;
};
