/*
 * Reads the injected clock_ at Start and Stop and counts OneAction calls; the rate divides that
 * count by the elapsed seconds.
 */
#include "Libraries/Infra/TimeMeasurmentTool.h"

#include <chrono>
#include <cmath>

void TimeMeasurmentTool::Start()
{
    startMs_ = clock_();
}

void TimeMeasurmentTool::OneAction()
{
    ++count_;
}

void TimeMeasurmentTool::Stop()
{
    stopMs_ = clock_();
}

int64_t TimeMeasurmentTool::GetNumberOfMeasurments() const
{
    return count_;
}

double TimeMeasurmentTool::GetAverageOverAllMeasurements() const
{
    // The unsigned difference would wrap to about 584 million years.
    const uint64_t elapsedMs = stopMs_ > startMs_ ? stopMs_ - startMs_ : 0;
    // Milliseconds become seconds first: 120 actions over 2000 ms give round(120 / 2.0) = 60.
    return std::round(static_cast<double>(count_) / (static_cast<double>(elapsedMs) / 1000.0));
}

uint64_t TimeMeasurmentTool::getMilliSecondsSinceEpoch()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}
