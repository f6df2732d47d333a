#include "Core/xCore/xCore.Linux/Timer.h"

#include <ctime>

namespace {

double ProcessSeconds()
{
    return static_cast<double>(std::clock()) / Timer::GetFrequency();
}

}  // namespace

Timer::Timer() : frequency_(GetFrequency()) {}

double Timer::GetFrequency()
{
    return 1000000.0;
}

void Timer::StartTimer()
{
    startTime_ = ProcessSeconds();
}

double Timer::GetTime() const
{
    return ProcessSeconds() - startTime_;
}
