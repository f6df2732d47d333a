/*
 * Tests the Linux platform helpers: hooks that do nothing here, localtime_safe filling a caller's
 * record, and a Timer whose clock is injected so elapsed processor time can be checked exactly.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "Core/xCore/xCore.Linux/OsFunctions.h"
#include "Core/xCore/xCore.Linux/Timer.h"

namespace {

bool g_called = false;
void Notify()
{
    g_called = true;
}

}  // namespace

TEST(PlatformHooks, AreEmptyOnLinux)
{
    EXPECT_EQ(GetDefaultSettingFolder(), "");
    EXPECT_TRUE(InitUsbNotifications(&Notify));
    // Registering the hook must not fire it.
    EXPECT_FALSE(g_called);
    EXPECT_EQ(milisleep(0), 0);
}

TEST(LocalTime, ConvertsIntoTheCallersRecord)
{
    // Fixing TZ to UTC makes the expected fields hold whatever the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t t = 86400 * 365 + 3661;  // 1971-01-01 01:01:01 UTC
    std::tm tm{};
    ASSERT_EQ(localtime_safe(&t, &tm), &tm);
    EXPECT_EQ(tm.tm_year, 71);
    EXPECT_EQ(tm.tm_yday, 0);
    EXPECT_EQ(tm.tm_hour, 1);
    EXPECT_EQ(tm.tm_min, 1);
    EXPECT_EQ(tm.tm_sec, 1);
    // A null time or a null record gives null instead of a conversion.
    EXPECT_EQ(localtime_safe(nullptr, &tm), nullptr);
    EXPECT_EQ(localtime_safe(&t, nullptr), nullptr);
}

namespace {
double g_processSeconds = 0;
double FakeProcessSeconds()
{
    return g_processSeconds;
}
}  // namespace

TEST(Timer, CountsProcessorTimeFromTheStart)
{
    EXPECT_EQ(Timer::GetFrequency(), 1000000.0);
    g_processSeconds = 4.25;
    Timer timer(&FakeProcessSeconds);
    // Before StartTimer the start is 0: the whole process's processor time.
    EXPECT_EQ(timer.GetTime(), 4.25);
    timer.StartTimer();
    EXPECT_EQ(timer.GetTime(), 0.0);
    g_processSeconds = 6.75;
    // 6.75 − 4.25 = 2.5 seconds since StartTimer.
    EXPECT_EQ(timer.GetTime(), 2.5);
    timer.StartTimer();
    EXPECT_EQ(timer.GetTime(), 0.0);
    // The process clock counts processor seconds, never backwards.
    const double now = Timer::ProcessSeconds();
    EXPECT_GE(now, 0.0);
    EXPECT_GE(Timer::ProcessSeconds(), now);
}
