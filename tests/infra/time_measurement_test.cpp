#include "Libraries/Infra/TimeMeasurmentTool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

// The meter reads this instead of the system clock.
uint64_t g_nowMs = 0;
uint64_t FakeClock()
{
    return g_nowMs;
}

struct Run { uint64_t start, stop; int actions; };

double Measure(const Run& r)
{
    TimeMeasurmentTool tool(&FakeClock);
    g_nowMs = r.start;
    tool.Start();
    for (int i = 0; i < r.actions; ++i)
        tool.OneAction();
    g_nowMs = r.stop;
    tool.Stop();
    EXPECT_EQ(tool.GetNumberOfMeasurments(), r.actions);
    return tool.GetAverageOverAllMeasurements();
}

}  // namespace

TEST(TimeMeasurmentTool, AverageIsActionsPerSecondRounded)
{
    EXPECT_EQ(Measure({1000, 3000, 5}), 3.0);   // 2.5 rounds away from zero
    EXPECT_EQ(Measure({1000, 2000, 30}), 30.0);
    EXPECT_EQ(Measure({0, 400, 10}), 25.0);
    EXPECT_EQ(Measure({5000, 8000, 1}), 0.0);
}

TEST(TimeMeasurmentTool, NoElapsedTimeGivesInfinityOrNan)
{
    EXPECT_TRUE(std::isinf(Measure({7000, 7000, 3})));
    EXPECT_TRUE(std::isnan(Measure({7000, 7000, 0})));
    // A Stop before the latest Start measured no time; it must not read as a
    // huge wrapped interval (which would give a rate of 0).
    EXPECT_TRUE(std::isinf(Measure({9000, 8000, 3})));
}

TEST(TimeMeasurmentTool, RestartKeepsTheCount)
{
    TimeMeasurmentTool tool(&FakeClock);
    g_nowMs = 0;
    tool.Start();
    tool.OneAction();
    g_nowMs = 10000;
    tool.Start();
    tool.OneAction();
    g_nowMs = 11000;
    tool.Stop();
    EXPECT_EQ(tool.GetNumberOfMeasurments(), 2);
    EXPECT_EQ(tool.GetAverageOverAllMeasurements(), 2.0);
}

TEST(TimeMeasurmentTool, DefaultClockIsTheSystemClockInMilliseconds)
{
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    const uint64_t now = TimeMeasurmentTool::getMilliSecondsSinceEpoch();
    EXPECT_GE(now, static_cast<uint64_t>(before));
    EXPECT_LT(now, static_cast<uint64_t>(before) + 60000);
}
