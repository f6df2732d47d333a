/*
 * Tests how XException builds its message and how TraceClass delivers traces. Both callbacks
 * append to g_lines, tagged 'A' or 'B', so each case can check the order, timestamps and exact
 * text that callbacks receive. TraceTest resets the process-wide callback list, the severity and
 * g_lines around every case. The XExceptionMessage case registers no callback, so it needs no
 * fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Libraries/ProjectUtils/Errors.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

struct TraceLine {
    char callback;
    uint64_t ms;
    TRACE_SEVERITY_ENUM severity;
    std::string name;
    std::string text;
};
// Holds every line the callbacks receive, in arrival order; only the TraceTest fixture clears it.
std::vector<TraceLine> g_lines;

void CallbackA(uint64_t ms, TRACE_SEVERITY_ENUM severity, const char* name, const char* text)
{
    g_lines.push_back({'A', ms, severity, name, text});
}

void CallbackB(uint64_t ms, TRACE_SEVERITY_ENUM severity, const char* name, const char* text)
{
    g_lines.push_back({'B', ms, severity, name, text});
}

// Trace state is process-wide and has no removal; each case starts from the
// state the library is loaded with.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TraceClass::vecTraceCallback.clear();
        TraceClass::SetTraceSeverity(4);
        g_lines.clear();
    }
    // Running SetUp again drops this case's callbacks, so later cases do not keep writing into
    // g_lines.
    void TearDown() override { SetUp(); }
};

TEST(XExceptionMessage, LayoutAndFields)
{
    // The code is printed in decimal (0x3000F is 196623); the empty module and empty reason text
    // leave "Module ," and "Desc ," in the message.
    const XException e(1, "", 0x3000F, Errors::GetDesc(0x3000F), 0, "", "Db/Database.cpp", "Attach", 42);
    EXPECT_STREQ(e.what(),
                 "Module ,Error 196623: The DB doesn't contain such a value., Reason 0: Desc , "
                 "File Db/Database.cpp, Function Attach, Line 42");

    // A negative code and a negative line are printed as they are, with no clamping.
    const XException withReason(2, "db", -7, "desc", 5, "no row", "f.cpp", "Fn", -1);
    EXPECT_STREQ(withReason.what(), "Module db,Error -7: desc, Reason 5: Desc no row, File f.cpp, Function Fn, Line -1");

    const XException copy(withReason);
    EXPECT_STREQ(copy.what(), withReason.what());
    EXPECT_EQ(copy.Severity(), 2);
    EXPECT_EQ(copy.Module(), "db");
    EXPECT_EQ(copy.Code(), -7);
    EXPECT_EQ(copy.Description(), "desc");
    EXPECT_EQ(copy.Reason(), 5);
    EXPECT_EQ(copy.ReasonDescription(), "no row");
    EXPECT_EQ(copy.File(), "f.cpp");
    EXPECT_EQ(copy.Function(), "Fn");
    EXPECT_EQ(copy.Line(), -1);
}

TEST_F(TraceTest, RaiseTracesThenThrowsWithTableDescription)
{
    TraceClass::AddTraceCallback(CallbackA);
    try {
        RaiseXException(1, 0x30005, 3, "schema main", "Db/Database.cpp", "Attach", 77);
        // Reached only if RaiseXException returns instead of throwing.
        FAIL() << "no exception";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x30005);
        EXPECT_EQ(e.Description(), "DB attach operation failed");
        EXPECT_STREQ(e.what(),
                     "Module ,Error 196613: DB attach operation failed, Reason 3: Desc schema main, "
                     "File Db/Database.cpp, Function Attach, Line 77");
    }
    // Exactly one trace line is expected, and it arrives before the throw is caught; its separator
    // is "Module , Error", while what() has no space before "Error".
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].severity, 1);
    EXPECT_EQ(g_lines[0].name, "Attach");
    EXPECT_EQ(g_lines[0].text,
              "Module , Error 196613: DB attach operation failed, Reason 3: Desc schema main, "
              "File Db/Database.cpp, Function Attach, Line 77");
}

TEST_F(TraceTest, RaiseMacroNamesTheRaisingFunction)
{
    try {
        RAISE_XEXCEPTION(1, 0x17, 0, "");
    } catch (const XException& e) {
        // gtest runs the case body inside TestBody, so that is the function name the macro
        // records.
        EXPECT_EQ(e.Function(), "TestBody");
        EXPECT_NE(e.File().find("xexception_trace_test.cpp"), std::string::npos);
        EXPECT_GT(e.Line(), 0);
        return;
    }
    FAIL() << "no exception";
}

// Reason texts come from outside (file names, device answers); printf
// directives in them reach the callback as plain text.
TEST_F(TraceTest, RaiseNeverUsesOutsideTextAsFormat)
{
    TraceClass::AddTraceCallback(CallbackA);
    const std::string hostile = "%s%s%n%x";
    // The directives in the reason, the file name and the function name must come out verbatim, as
    // the expected text shows.
    EXPECT_THROW(RaiseXException(1, 0x20006, 0, hostile, "%n.cpp", "%s", 1), XException);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text,
              "Module , Error 131078: File open error, Reason 0: Desc %s%s%n%x, File %n.cpp, Function %s, Line 1");
}

TEST_F(TraceTest, SeverityFilter)
{
    TraceClass::AddTraceCallback(CallbackA);
    TraceClass::__Trace__(4, "Fn", "%s", "initial severity passes 4");
    ASSERT_EQ(g_lines.size(), 1u);

    TraceClass::SetTraceSeverity(2);
    // With the threshold at 2, severities 0, 1 and 2 pass and 3 and 4 are dropped; -1 passes as
    // well, being below the threshold.
    for (TRACE_SEVERITY_ENUM s : {0, 1, 2, 3, 4, -1}) {
        TraceClass::__Trace__(s, "Fn", "severity %d", s);
    }
    std::vector<TRACE_SEVERITY_ENUM> passed;
    // Starts at 1 to skip the line traced under the initial severity.
    for (size_t i = 1; i < g_lines.size(); ++i) {
        passed.push_back(g_lines[i].severity);
        EXPECT_EQ(g_lines[i].text, "severity " + std::to_string(g_lines[i].severity));
    }
    EXPECT_EQ(passed, (std::vector<TRACE_SEVERITY_ENUM>{0, 1, 2, -1}));
}

TEST_F(TraceTest, CallbacksInRegistrationOrderWithOneTimestamp)
{
    TraceClass::AddTraceCallback(CallbackA);
    TraceClass::AddTraceCallback(CallbackB);
    const uint64_t before = TraceClass::getMillisecondsSinceEpoch();
    TraceClass::__Trace__(3, "Worker", "page %d of %d", 2, 5);
    const uint64_t after = TraceClass::getMillisecondsSinceEpoch();

    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].callback, 'A');
    EXPECT_EQ(g_lines[1].callback, 'B');
    // Both callbacks receive the same millisecond value, so the time is read once per trace;
    // before and after bracket that read.
    EXPECT_EQ(g_lines[0].ms, g_lines[1].ms);
    EXPECT_GE(g_lines[0].ms, before);
    EXPECT_LE(g_lines[0].ms, after);
    for (const TraceLine& line : g_lines) {
        EXPECT_EQ(line.name, "Worker");
        EXPECT_EQ(line.text, "page 2 of 5");
    }
}

TEST_F(TraceTest, LongTextIsCutAt1023Characters)
{
    TraceClass::AddTraceCallback(CallbackA);
    const std::string longText(5000, 'x');
    TraceClass::__Trace__(1, "Fn", "<%s>", longText.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    // Of "<", 5000 x's and ">", 1023 characters are kept: "<" and 1022 x's, so the closing ">" is
    // lost.
    EXPECT_EQ(g_lines[0].text, "<" + std::string(1022, 'x'));
}

}  // namespace
