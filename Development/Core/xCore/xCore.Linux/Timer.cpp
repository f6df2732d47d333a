/*
 * Measures processor time in seconds by sampling the injected clock at StartTimer and subtracting
 * that sample in GetTime.
 */
#include "Core/xCore/xCore.Linux/Timer.h"

#include <ctime>

double Timer::ProcessSeconds()
{
    return static_cast<double>(std::clock()) / GetFrequency();
}

Timer::Timer(Clock clock) : clock_(clock), frequency_(GetFrequency()) {}

double Timer::GetFrequency()
{
    return 1000000.0;
}

void Timer::StartTimer()
{
    startTime_ = clock_();
}

double Timer::GetTime() const
{
    return clock_() - startTime_;
}
