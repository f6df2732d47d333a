/*
 * Tests the developer stream logger, whose line is a 22-column time field, the severity padded to
 * eight columns, a "basename:line:function" location padded to 90 columns, one blank, and then the
 * message at column 121. With the paragraph flag on, a message longer than 75 characters is split
 * into pieces, and each continuation line is indented by 121 blanks; stringToParagraph is also
 * called directly at small widths. Other tests cover the minimum severity, appending to an
 * existing file, a file that cannot be opened, and four threads writing two-line entries at once.
 */
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Libraries/LibraryServices/SimpleStreamLoggr.h"
#include "support/TempDir.h"

using Korvat::Interface::LogSeverity;
using Korvat::LibraryServices::SimpleStreamLoggr;

namespace {

// Splits on newlines; getline drops the final newline, so "a\nb\n" gives two lines and an empty
// text gives none.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Only ever lengthens, so a text already wider than width comes back unchanged: Pad("abc", 5) is
// "abc  ", Pad(95 chars, 90) stays 95 chars.
std::string Pad(std::string text, size_t width)
{
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

// The time column: "%F %T" then three blanks to fill 22 columns.
void ExpectTimeColumn(const std::string& line)
{
    // Guards the substr below, so a short line fails here instead of comparing a partial column.
    ASSERT_GE(line.size(), 22u);
    EXPECT_TRUE(std::regex_match(line.substr(0, 22), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d   )")))
        << line.substr(0, 22);
}

}  // namespace

TEST(DeveloperLog, LineLayout)
{
    std::ostringstream out;
    out << std::hex << std::right;  // the application's flags must not matter, nor be changed
    SimpleStreamLoggr logger(out, false);
    // Only the path's last component, "KorvatLib.cpp", reaches the line.
    logger.WriteLog(LogSeverity::WARNING, "disk almost full", "/src/Libraries/KorvatLib/KorvatLib.cpp", "Trigger", 1234);
    // A null function name prints as "(no func)".
    logger.WriteLog(LogSeverity::FATAL, "x", "plain.cpp", nullptr, 7);
    // 95 characters plus ":1:F" overflow the 90-column location field, so no padding is added and
    // the message follows after one blank, further right than column 121.
    const std::string longLocation(95, 'f');
    logger.WriteLog(LogSeverity::INFO, "pushed right", longLocation.c_str(), "F", 1);

    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
        ExpectTimeColumn(line);
    EXPECT_EQ(lines[0].substr(22), "WARNING " + Pad("KorvatLib.cpp:1234:Trigger", 90) + " disk almost full");
    EXPECT_EQ(lines[0].find("disk"), SimpleStreamLoggr::kMessageColumn);
    // 121 is 22 time columns plus 8 severity columns plus 90 location columns plus the separating
    // blank.
    EXPECT_EQ(SimpleStreamLoggr::kMessageColumn, 121u);
    EXPECT_EQ(lines[1].substr(22), "FATAL   " + Pad("plain.cpp:7:(no func)", 90) + " x");
    EXPECT_EQ(lines[2].substr(22), "INFO    " + longLocation + ":1:F pushed right");
    EXPECT_TRUE(out.flags() & std::ios::hex);
    EXPECT_TRUE(out.flags() & std::ios::right);
}

// Each case gives a message and the expected message text on the first line and on each
// continuation line, at the logger's wrap width of 75.
TEST(DeveloperLog, ParagraphWrapping)
{
    const std::string indent(121, ' ');
    const std::string exact75(75, 'a');
    const std::string hard76 = std::string(75, 'b') + "c";
    // Spaces only before index 64: no soft break, a hard cut at 75.
    const std::string earlySpace = std::string(63, 'd') + " " + std::string(20, 'e');
    // A space at index 70: the first piece ends just after it.
    const std::string softBreak = std::string(70, 'g') + " " + std::string(10, 'h');
    struct Case {
        std::string message;
        std::vector<std::string> want;  // message parts of the line and its continuations
    };
    // The 160-character case cuts hard at 75, 150 and leaves 10; the empty message still yields
    // one line with an empty message part.
    const std::vector<Case> cases = {
        {exact75, {exact75}},
        {hard76, {std::string(75, 'b'), "c"}},
        {earlySpace, {earlySpace.substr(0, 75), earlySpace.substr(75)}},
        {softBreak, {std::string(70, 'g') + " ", std::string(10, 'h')}},
        {std::string(160, 'k'), {std::string(75, 'k'), std::string(75, 'k'), std::string(10, 'k')}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::ostringstream out;
        SimpleStreamLoggr logger(out, true);
        logger.WriteLog(LogSeverity::INFO, c.message, "a.cpp", "f", 1);
        const std::vector<std::string> lines = Lines(out.str());
        ASSERT_EQ(lines.size(), c.want.size());
        // On the first line the message begins after the 121-column prefix; continuations have no
        // prefix, only the indent.
        EXPECT_EQ(lines[0].substr(121), c.want[0]);
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], indent + c.want[i]);
    }
    // Without the paragraph flag the same message stays on one line.
    std::ostringstream out;
    SimpleStreamLoggr logger(out, false);
    logger.WriteLog(LogSeverity::INFO, hard76, "a.cpp", "f", 1);
    EXPECT_EQ(Lines(out.str()).size(), 1u);
}

// Width 0 returns the text whole; otherwise a piece ends just after a blank when one is available,
// keeping the blank, or is cut hard at the width.
TEST(DeveloperLog, StringToParagraphEdges)
{
    EXPECT_EQ(SimpleStreamLoggr::stringToParagraph("abc", 0), std::vector<std::string>{"abc"});
    EXPECT_EQ(SimpleStreamLoggr::stringToParagraph("ab cd ef", 3), (std::vector<std::string>{"ab ", "cd ", "ef"}));
    EXPECT_EQ(SimpleStreamLoggr::stringToParagraph("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
}

// The file already holds a line, so the logger must append to it; the inner scope ends the logger
// before the file is read.
TEST(DeveloperLog, MinimumSeverityAndFileTarget)
{
    TestSupport::TempDir dir;
    const std::string path = TestSupport::WriteFile(dir.file("dev.log"), "earlier run\n");
    {
        SimpleStreamLoggr logger(path, false);
        logger.setMinimumSeverity(LogSeverity::INFO);
        // DEBUG is below the INFO minimum and leaves nothing in the file.
        logger.WriteLog(LogSeverity::DEBUG, "hidden", "a.cpp", "f", 1);
        logger.WriteLog(LogSeverity::ERROR, "shown", "a.cpp", "f", 2);
    }
    const std::vector<std::string> lines = Lines(TestSupport::ReadFile(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(lines[1].substr(121), "shown");

    // A file that cannot be opened swallows lines without an error.
    SimpleStreamLoggr broken(dir.file("no/such/folder/dev.log"), true);
    // The folder chain does not exist, so opening fails and writes must be dropped without
    // throwing.
    EXPECT_NO_THROW(broken.WriteLog(LogSeverity::FATAL, "lost", "a.cpp", "f", 1));
}

// The 141-character message breaks after its blank into a 71- and a 70-character line, so 4
// threads times 50 entries give 400 lines, and each entry's two lines must be adjacent at an even
// index.
TEST(DeveloperLog, LinesOfThreadsNeverInterleave)
{
    std::ostringstream out;
    SimpleStreamLoggr logger(out, true);
    const std::string message = std::string(70, 'm') + " " + std::string(70, 'n');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                logger.WriteLog(LogSeverity::INFO, message, "t.cpp", "f", t);
        });
    for (auto& thread : threads)
        thread.join();
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 400u);
    for (size_t i = 0; i < lines.size(); i += 2) {
        EXPECT_EQ(lines[i].substr(121), std::string(70, 'm') + " ");
        EXPECT_EQ(lines[i + 1], std::string(121, ' ') + std::string(70, 'n'));
    }
}
