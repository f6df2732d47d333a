/*
 * Checks the Test base class and TestWithLogs through small scripted subclasses. It covers how
 * start() runs the body, turns exceptions into exceptions.txt, prints progress and derives status
 * and summary, and how writeResults() archives each result under the test's name followed by
 * resultList.txt. ScriptedTest takes its body as a lambda that receives the test itself, so a case
 * can set the success flag and summary and add results. ScriptedLogTest wraps TestWithLogs with
 * the fixed name L, so the log parameters and log collection run around the lambda while a
 * FakeSenvaroLibrary records the calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "ArchiveReading.h"
#include "FakeSenvaroLibrary.h"
#include "SenvaroLibrary.h"
#include "Test.h"
#include "TestWithLogs.h"
#include "support/TempDir.h"

using DiagnoseTest::ArchiveMember;
using DiagnoseTest::FindMember;
using DiagnoseTest::MemberNames;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

// Succeed and Summary write the protected success_ and failReasonSummary_ fields, from which
// status and summary are derived after the run.
class ScriptedTest : public Korvat::Diagnose::Test {
public:
    ScriptedTest(const std::string& name, std::function<void(ScriptedTest&)> body)
        : Test(name), body_(std::move(body))
    {
    }
    void Succeed(bool flag) { success_ = flag; }
    void Summary(const std::string& text) { failReasonSummary_ = text; }

protected:
    void run() override { body_(*this); }

private:
    std::function<void(ScriptedTest&)> body_;
};

// The folder is passed to the library as the log folder and is also where the log files are
// collected from; the test name is fixed to L.
class ScriptedLogTest : public Korvat::Diagnose::TestWithLogs {
public:
    ScriptedLogTest(const std::string& folder, std::function<void()> body)
        : TestWithLogs(folder, "L"), body_(std::move(body))
    {
    }

protected:
    void runWithLogs() override { body_(); }

private:
    std::function<void()> body_;
};

std::vector<ArchiveMember> WriteAndRead(Korvat::Diagnose::Test& test, const TempDir& dir)
{
    Korvat::Infra::ArchiveWriter writer;
    writer.Open(dir.file("results.tar.gz"));
    test.writeResults(writer);
    writer.Close(true);
    return DiagnoseTest::ReadArchive(dir.file("results.tar.gz"));
}

// Returns everything start() printed, including the progress and the closing Done.
std::string Started(Korvat::Diagnose::Test& test)
{
    testing::internal::CaptureStdout();
    test.start();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(TestFrameworkTest, ExceptionsOfTheBodyBecomeTheEntryExceptionsTxt)
{
    struct Case {
        std::function<void()> raise;
        std::string exceptions;
    };
    // Exceptions derived from std::exception are reported with their what() text. Any other thrown
    // value, such as an int, gets the unknown-exception text.
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("X"); },
         "Test T\nException happened during running the test!\nWhat happened: X\n"},
        {[] { throw std::out_of_range("index 7"); },
         "Test T\nException happened during running the test!\nWhat happened: index 7\n"},
        {[] { throw 42; }, "Test T\nUnknown exception happened during running the test!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exceptions);
        TempDir dir;
        // The success flag is set before the throw, yet the test ends FAILED. Results added before
        // the throw are kept, exceptions.txt follows them, and resultList.txt stays last.
        ScriptedTest test("T", [&](ScriptedTest& t) {
            t.Succeed(true);
            t.addStringResult("before.txt", std::string("kept"));
            c.raise();
        });
        // The console still closes with Done after an exception.
        EXPECT_EQ(Started(test), "Running test T - ....\b\b\b\bDone\n");
        EXPECT_EQ(test.getStatus(), "FAILED");
        EXPECT_EQ(test.getFailReasonSummary(), "An exception occured. check T/exceptions.txt for more details");
        const auto members = WriteAndRead(test, dir);
        EXPECT_EQ(MemberNames(members),
                  (std::vector<std::string>{"T/before.txt", "T/exceptions.txt", "T/resultList.txt"}));
        EXPECT_EQ(FindMember(members, "T/exceptions.txt")->data, c.exceptions);
    }
}

TEST(TestFrameworkTest, StatusAndSummaryFollowTheSuccessFlag)
{
    struct Case {
        bool success;
        const char* summary;  // null: left as made
        std::string status, reported;
    };
    // A summary is reported only when the test failed. A failed test that set none reports No
    // summary :(.
    for (const Case& c : {Case{true, nullptr, "success", ""}, Case{true, "ignored", "success", ""},
                          Case{false, nullptr, "FAILED", "No summary :("}, Case{false, "why", "FAILED", "why"}}) {
        SCOPED_TRACE(c.reported);
        ScriptedTest test("T", [&](ScriptedTest& t) {
            t.Succeed(c.success);
            if (c.summary)
                t.Summary(c.summary);
        });
        Started(test);
        EXPECT_EQ(test.getStatus(), c.status);
        EXPECT_EQ(test.getFailReasonSummary(), c.reported);
    }
}

TEST(TestFrameworkTest, ProgressShowsOnlyNewHigherPercentages)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> calls;
        std::string shown;
    };
    // The percent is done*100/total in integer division and is printed only when it is above the
    // highest shown so far, starting from 0. So 0 of 100 prints nothing, and a repeated 99
    // followed by a 50 prints once. 1 of 3 gives 033%, and 2 of 50 gives 004%.
    const std::vector<Case> cases = {
        {{{0, 100}}, ""},
        {{{1, 100}}, "\b\b\b\b001%"},
        {{{99, 100}, {99, 100}, {50, 100}}, "\b\b\b\b099%"},
        {{{1, 50}, {2, 50}}, "\b\b\b\b002%\b\b\b\b004%"},
        {{{1, 3}}, "\b\b\b\b033%"},
        {{{5, 5}}, "\b\b\b\b100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ScriptedTest test("P", [&](ScriptedTest& t) {
            for (const auto& [done, total] : c.calls)
                t.printProgress(done, total);
        });
        EXPECT_EQ(Started(test), "Running test P - ...." + c.shown + "\b\b\b\bDone\n");
    }
}

TEST(TestFrameworkTest, ResultsAreWrittenInOrderWithTheirResultList)
{
    TempDir dir;
    const std::string present = WriteFile(dir.file("present.log"), "log text");
    bool leftAtEnd = false;
    // addStringResult with a stream takes only what is left after its read position, here rest
    // after skip|, and consumes it. Text written to the stream after the call is not archived.
    ScriptedTest test("T", [&](ScriptedTest& t) {
        std::stringstream partly("skip|rest");
        std::string skipped;
        std::getline(partly, skipped, '|');
        t.addStringResult("partly.txt", partly);
        leftAtEnd = partly.peek() == std::char_traits<char>::eof();
        std::stringstream empty;
        t.addStringResult("empty-stream.txt", empty);
        t.addStringResult("empty-text.txt", std::string());
        // The missing file gets no member but keeps its place in resultList.txt, with the failure
        // reason and its source path.
        t.addFileResult("logs/missing.log", dir.file("missing.log"));
        t.addFileResult("logs/present.log", present);
        std::stringstream later;
        later << "fixed now";
        t.addStringResult("later.txt", later);
        later << " and not this";
        t.Succeed(true);
    });
    Started(test);
    EXPECT_TRUE(leftAtEnd) << "the given stream is left at its end";
    const auto members = WriteAndRead(test, dir);
    EXPECT_EQ(MemberNames(members),
              (std::vector<std::string>{"T/partly.txt", "T/empty-stream.txt", "T/empty-text.txt",
                                        "T/logs/present.log", "T/later.txt", "T/resultList.txt"}));
    EXPECT_EQ(FindMember(members, "T/partly.txt")->data, "rest");
    EXPECT_EQ(FindMember(members, "T/empty-stream.txt")->size, 0);
    EXPECT_EQ(FindMember(members, "T/empty-text.txt")->size, 0);
    EXPECT_EQ(FindMember(members, "T/logs/present.log")->data, "log text");
    EXPECT_EQ(FindMember(members, "T/later.txt")->data, "fixed now");
    // resultList.txt lists every added result in the order added, whether it was written or not.
    EXPECT_EQ(FindMember(members, "T/resultList.txt")->data,
              "Test: T\n"
              "Diagnose result: T/partly.txt: Succeed.\n"
              "Diagnose result: T/empty-stream.txt: Succeed.\n"
              "Diagnose result: T/empty-text.txt: Succeed.\n"
              "Diagnose result: T/logs/missing.log: Failed to write diagnose result, reason: "
              "Failed to open file to write to archive: " + dir.file("missing.log") + "\n"
              "Diagnose result: T/logs/present.log: Succeed.\n"
              "Diagnose result: T/later.txt: Succeed.\n");
}

TEST(TestFrameworkTest, ATestWithoutResultsHasOnlyItsResultList)
{
    TempDir dir;
    ScriptedTest test("Empty", [](ScriptedTest& t) { t.Succeed(true); });
    Started(test);
    const auto members = WriteAndRead(test, dir);
    ASSERT_EQ(MemberNames(members), std::vector<std::string>{"Empty/resultList.txt"});
    // A test with no results still writes resultList.txt, holding only its header line.
    EXPECT_EQ(members[0].data, "Test: Empty\n");
}

TEST(TestFrameworkTest, AResultListThatCannotBeWrittenIsReportedOnTheConsoleOnly)
{
    ScriptedTest test("T", [](ScriptedTest& t) { t.addStringResult("a.txt", std::string("a")); });
    Started(test);
    // A writer that was never opened makes writeResults print the reason to the console, without a
    // line end, and no exception leaves the call.
    Korvat::Infra::ArchiveWriter closed;
    testing::internal::CaptureStdout();
    test.writeResults(closed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to write diagnose result, reason: ArchiveWriter: Trying to add stream before open");
}

// TestWithLogs over the scripted library.

TEST(TestWithLogsTest, LogParametersAreSetBeforeTheBodyAndTheLogFilesCollectedAfterIt)
{
    TempDir dir;
    const std::string logs = dir.file("logs");
    std::filesystem::create_directories(logs);
    // A stale DEBUG.log is left in the folder beforehand. It is reported as missing afterwards, so
    // it is not carried into the results.
    WriteFile(logs + "/DEBUG.log", "stale file of an earlier test");
    DiagnoseTest::FakeLibraryScript script;
    // Only ERROR and INFO logs are scripted, so the other three severities end up reported as
    // missing.
    script.logSeverities = {"ERROR", "INFO"};
    DiagnoseTest::FakeSenvaroLibrary library(script);
    std::vector<std::string> seenByBody;
    ScriptedLogTest test(logs, [&] {
        seenByBody = library.Calls();
        Korvat::Diagnose::CurrentSenvaroLibrary().Initialize("cfg");
    });
    Started(test);
    // The body sees the four parameter calls already made, in this order: logging enabled, the
    // folder, the queue size and the minimum severity.
    EXPECT_EQ(seenByBody, (std::vector<std::string>{
                              "Senvaro_Hidden(0xfba1da85, Log.enable, 1)",
                              "Senvaro_Hidden(0xfba1da85, Log.folder, " + logs + ")",
                              "Senvaro_Hidden(0xfba1da85, Log.DEFAULT_queueSize, 30)",
                              "Senvaro_Hidden(0xfba1da85, Log.minimumSeverity, DEBUG)",
                          }));
    const auto members = WriteAndRead(test, dir);
    EXPECT_EQ(MemberNames(members),
              (std::vector<std::string>{"L/logs/ERROR.log", "L/logs/INFO.log", "L/resultList.txt"}));
    const auto missing = [&](const std::string& s) {
        return "Diagnose result: L/logs/" + s + ".log: Failed to write diagnose result, reason: " +
               "Failed to open file to write to archive: " + logs + "/" + s + ".log\n";
    };
    // Logs are collected by severity from FATAL down to DEBUG. A missing one leaves only a failure
    // line with its path.
    EXPECT_EQ(FindMember(members, "L/resultList.txt")->data,
              "Test: L\n" + missing("FATAL") + "Diagnose result: L/logs/ERROR.log: Succeed.\n" + missing("WARNING") +
                  "Diagnose result: L/logs/INFO.log: Succeed.\n" + missing("DEBUG"));
}

TEST(TestWithLogsTest, ARefusedParameterStopsTheTestBeforeItsBody)
{
    TempDir dir;
    DiagnoseTest::FakeLibraryScript script;
    // Refusing the third parameter stops the test there: no fourth parameter call is made and the
    // body does not run. The refusal becomes exceptions.txt under the name
    // HIDDEN_FUNC_SET_CONFIG_PARAM.
    script.refusedParameterKey = "Log.DEFAULT_queueSize";
    script.refusedParameterText = "queue too small";
    DiagnoseTest::FakeSenvaroLibrary library(script);
    bool bodyRan = false;
    ScriptedLogTest test(dir.str(), [&] { bodyRan = true; });
    Started(test);
    EXPECT_FALSE(bodyRan);
    EXPECT_EQ(library.CallNames().size(), 3u) << "no parameter after the refused one";
    const auto members = WriteAndRead(test, dir);
    // No log members are archived after a refused parameter, only the exception and the result
    // list.
    EXPECT_EQ(MemberNames(members), (std::vector<std::string>{"L/exceptions.txt", "L/resultList.txt"}));
    EXPECT_EQ(FindMember(members, "L/exceptions.txt")->data,
              "Test L\nException happened during running the test!\n"
              "What happened: Failed at: HIDDEN_FUNC_SET_CONFIG_PARAM - queue too small\n");
}

TEST(TestWithLogsTest, ABodyThatRaisesStillHasItsLogsCollected)
{
    TempDir dir;
    DiagnoseTest::FakeSenvaroLibrary library;
    // The body raises after Initialize, yet all five logs are still archived, ahead of
    // exceptions.txt.
    ScriptedLogTest test(dir.str(), [&] {
        Korvat::Diagnose::CurrentSenvaroLibrary().Initialize("cfg");
        throw std::runtime_error("body failed");
    });
    Started(test);
    EXPECT_EQ(test.getFailReasonSummary(), "An exception occured. check L/exceptions.txt for more details");
    const auto members = WriteAndRead(test, dir);
    EXPECT_EQ(MemberNames(members),
              (std::vector<std::string>{"L/logs/FATAL.log", "L/logs/ERROR.log", "L/logs/WARNING.log",
                                        "L/logs/INFO.log", "L/logs/DEBUG.log", "L/exceptions.txt",
                                        "L/resultList.txt"}));
    EXPECT_THAT(FindMember(members, "L/exceptions.txt")->data, testing::HasSubstr("What happened: body failed\n"));
}
