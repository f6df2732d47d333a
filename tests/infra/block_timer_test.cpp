/*
 * Tests a scoped timer that, when enabled, reads an injected clock once when built and once when
 * destroyed, then logs the elapsed whole milliseconds at INFO through the logger held in Services.
 * RecordingLogger keeps every call for inspection, and ThrowingLogger shows that a logger failure
 * must not leave the destructor. FakeClock replays g_readsMs one value per read, and SetUp resets
 * g_next, so each test fills g_readsMs before it builds a timer. A read past the end of the list
 * makes at() throw.
 */
#include "Libraries/ProjectUtils/BlockTimer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/Services.h"

using Korvat::Interface::LogSeverity;
using Korvat::ProjectUtils::BlockTimer;

namespace {

// One captured log call; the line-number argument is dropped because no test checks it.
struct Line {
    LogSeverity severity;
    std::string message;
    std::string file;
    std::string function;
};

class RecordingLogger : public Korvat::Interface::ILogger {
public:
    void WriteLog(LogSeverity severity, const std::string& message, const char* file,
                  const char* function, int32_t) override
    {
        // Copies the call so tests can check the severity, the text and the source file and
        // function that the timer reports.
        lines.push_back({severity, message, file, function});
    }
    void flush() override {}

    std::vector<Line> lines;
};

class ThrowingLogger : public Korvat::Interface::ILogger {
public:
    void WriteLog(LogSeverity, const std::string&, const char*, const char*, int32_t) override
    {
        // Every write throws, so a timer destructor that let this through would fail the
        // EXPECT_NO_THROW in the last test.
        throw std::runtime_error("disk full");
    }
    void flush() override {}
};

// The timer reads this clock; each read returns the next value.
std::vector<int> g_readsMs;
std::size_t g_next = 0;
// Returns g_readsMs[g_next] as milliseconds since the epoch and advances g_next; {1000, 1025}
// gives a 25 ms block.
std::chrono::system_clock::time_point FakeClock()
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(g_readsMs.at(g_next++)));
}

struct BlockTimerTest : ::testing::Test {
    void SetUp() override
    {
        // The fixture keeps its own shared_ptr to the recorder, so lines stay readable even after
        // services.logger is reset.
        services.logger = logger;
        g_next = 0;
    }
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    Korvat::Interface::Services services;
};

}  // namespace

TEST_F(BlockTimerTest, EnabledTimerLogsTheBlockTimeAtInfo)
{
    g_readsMs = {1000, 1025};
    { BlockTimer timer(services, "Trigger", true, &FakeClock); }
    ASSERT_EQ(logger->lines.size(), 1u);
    EXPECT_EQ(logger->lines[0].severity, LogSeverity::INFO);
    // The second read minus the first: 1025 - 1000 = 25.
    EXPECT_EQ(logger->lines[0].message, "Time to run Trigger: 25 ms");
    // The logged function name shows that the line is written from the destructor.
    EXPECT_EQ(logger->lines[0].function, "~BlockTimer");
    EXPECT_NE(logger->lines[0].file.find("BlockTimer"), std::string::npos);
}

TEST_F(BlockTimerTest, PartMillisecondsAreTruncated)
{
    g_readsMs = {0, 0};
    { BlockTimer timer(services, "x", true, &FakeClock); }
    ASSERT_EQ(logger->lines.size(), 1u);
    EXPECT_EQ(logger->lines[0].message, "Time to run x: 0 ms");

    // The first read is 0 µs and the second is 1999 µs; the logged 1 ms shows the fraction is
    // dropped, not rounded to 2.
    BlockTimer::Clock microClock = [] {
        return std::chrono::system_clock::time_point(std::chrono::microseconds(g_next++ == 0 ? 0 : 1999));
    };
    g_next = 0;
    { BlockTimer timer(services, "y", true, microClock); }
    EXPECT_EQ(logger->lines.back().message, "Time to run y: 1 ms");
}

TEST_F(BlockTimerTest, BlockLeftByAnExceptionStillLogs)
{
    g_readsMs = {10, 14};
    // The throw unwinds the block and runs the destructor, which takes its second read (14) and
    // logs 14 - 10 = 4 ms before the exception reaches EXPECT_THROW.
    EXPECT_THROW(
        {
            BlockTimer timer(services, "Connect", true, &FakeClock);
            throw std::runtime_error("no device");
        },
        std::runtime_error);
    ASSERT_EQ(logger->lines.size(), 1u);
    EXPECT_EQ(logger->lines[0].message, "Time to run Connect: 4 ms");
}

TEST_F(BlockTimerTest, NothingIsLoggedWhenDisabledFilteredOrWithoutLogger)
{
    g_readsMs = {};  // a disabled timer never reads the clock
    { BlockTimer timer(services, "off", false, &FakeClock); }
    // g_next still at 0 shows that neither the start nor the stop read happened.
    EXPECT_EQ(g_next, 0u);

    // With the minimum raised to WARNING, the timer's INFO line is dropped.
    logger->setMinimumSeverity(LogSeverity::WARNING);
    g_readsMs = {0, 5};
    { BlockTimer timer(services, "filtered", true, &FakeClock); }

    services.logger.reset();
    g_readsMs = {0, 5};
    // The filtered timer above may have read the clock, so the index is rewound before the list is
    // replayed.
    g_next = 0;
    { BlockTimer timer(services, "nologger", true, &FakeClock); }
    // One empty check covers all three blocks, because they all share one recorder.
    EXPECT_TRUE(logger->lines.empty());
}

TEST_F(BlockTimerTest, AFailingLoggerDoesNotEscapeTheDestructor)
{
    services.logger = std::make_shared<ThrowingLogger>();
    g_readsMs = {0, 1};
    EXPECT_NO_THROW({ BlockTimer timer(services, "x", true, &FakeClock); });
}
