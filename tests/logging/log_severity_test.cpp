/*
 * Tests ILogger's static conversions between severity enum, integer and name, the exceptions they
 * raise on bad input, minimum-severity filtering on NullLogger, and the KORVAT_LOG macro. Names
 * map in order to 0..4, from DEBUG to FATAL.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/NullLogger.h"

using Korvat::Interface::ILogger;
using Korvat::Interface::LogSeverity;

TEST(LogSeverity, NamesAndValues)
{
    const char* names[] = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(ILogger::severityToString(ILogger::intToSeverity(i)), names[i]);
        EXPECT_EQ(ILogger::severityToInt(ILogger::stringToSeverity(names[i])), i);
    }
    // Converting 7 to the enum does not throw and round-trips, so for 7 the error below comes from
    // severityToString.
    EXPECT_EQ(ILogger::severityToInt(ILogger::intToSeverity(7)), 7);
    for (int bad : {7, -1, 5}) {
        try {
            ILogger::severityToString(ILogger::intToSeverity(bad));
            FAIL() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid severity enum");
        }
    }
    // Matching is exact and case-sensitive: no lower case, no surrounding blanks, no names outside
    // the five.
    for (const char* bad : {"info", "Info", "", "INFO ", "TRACE"}) {
        try {
            ILogger::stringToSeverity(bad);
            FAIL() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid severity string");
        }
    }
}

// With a WARNING minimum, lower severities are refused and WARNING itself and above pass.
TEST(LogSeverity, MinimumSeverityFilters)
{
    Korvat::LibraryServices::NullLogger logger;
    logger.setMinimumSeverity(LogSeverity::WARNING);
    EXPECT_FALSE(logger.ShouldLogSeverity(LogSeverity::DEBUG));
    EXPECT_FALSE(logger.ShouldLogSeverity(LogSeverity::INFO));
    EXPECT_TRUE(logger.ShouldLogSeverity(LogSeverity::WARNING));
    EXPECT_TRUE(logger.ShouldLogSeverity(LogSeverity::FATAL));
}

TEST(LogSeverity, LogMacroBuildsTheMessageOnlyWhenItPasses)
{
    // Records every field WriteLog receives, joined by "|", so the test can check what the macro
    // passed.
    struct Recorder : Korvat::LibraryServices::NullLogger {
        void WriteLog(LogSeverity, const std::string& message, const char* file, const char* function,
                      int32_t line) override
        {
            got = message + "|" + file + "|" + function + "|" + std::to_string(line);
        }
        std::string got;
    };
    auto recorder = std::make_shared<Recorder>();
    recorder->setMinimumSeverity(LogSeverity::INFO);
    int built = 0;
    // Counts how often the message expression is evaluated.
    auto text = [&] {
        ++built;
        return std::string("hello");
    };
    // DEBUG is below the INFO minimum, so the macro must not evaluate text() at all.
    KORVAT_LOG(recorder, LogSeverity::DEBUG, text());
    EXPECT_EQ(built, 0);
    // The next line holds the macro, whose line number must be the one passed on; the function
    // name passed is gtest's TestBody.
    const int line = __LINE__ + 1;
    KORVAT_LOG(recorder, LogSeverity::ERROR, text());
    EXPECT_EQ(built, 1);
    EXPECT_EQ(recorder->got, std::string("hello|") + __FILE__ + "|TestBody|" + std::to_string(line));

    std::shared_ptr<Recorder> none;
    // A null logger pointer must be tolerated, with the message again left unevaluated.
    KORVAT_LOG(none, LogSeverity::FATAL, text());
    EXPECT_EQ(built, 1);
}
