/*
 * Checks the sensor scans and ConnectAnyTest, which drive the Senvaro library and write each
 * call's outcome to <name>/main.txt. Each call gives a line ending in result: N, and a failed call
 * is followed by an Error string line. While a FakeSenvaroLibrary exists, the calls are recorded
 * in it with their arguments, and scripted function names can be made to fail. The last test
 * builds no fake and runs against the real library. RunLibraryTest starts a test, archives its
 * results and returns status, summary, console and transcript together. Scans holds each scan's
 * expected calls and line counts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ArchiveReading.h"
#include "FakeSenvaroLibrary.h"
#include "LibraryTests.h"
#include "support/TempDir.h"

using DiagnoseTest::FakeLibraryScript;
using DiagnoseTest::FakeSenvaroLibrary;
using DiagnoseTest::FindMember;
using TestSupport::TempDir;

namespace {

struct Outcome {
    std::string status, summary, console, transcript;
};

// The console output is kept because the progress text is checked. A missing main.txt yields a
// marker text, so a comparison fails with a readable value instead of dereferencing null.
Outcome RunLibraryTest(Korvat::Diagnose::Test& test, const TempDir& dir)
{
    testing::internal::CaptureStdout();
    test.start();
    const std::string console = testing::internal::GetCapturedStdout();
    Korvat::Infra::ArchiveWriter writer;
    writer.Open(dir.file("lib.tar.gz"));
    test.writeResults(writer);
    writer.Close(true);
    const auto members = DiagnoseTest::ReadArchive(dir.file("lib.tar.gz"));
    const auto* main = FindMember(members, test.getName() + "/main.txt");
    return {test.getStatus(), test.getFailReasonSummary(), console, main ? main->data : "(no main.txt)"};
}

// std::getline drops the final line end without adding an empty last element, so a\nb\n gives two
// lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Rebuilds a scan's console progress. After frame index i the percent is i*100/frames in integer
// division, shown only when it rises above the last shown value, as four backspaces and a
// three-digit zero-padded number. For 50 frames, i=1 gives 002% and i=49 gives 098%. 0% is never
// shown and 100% never reached, since i stops at frames-1.
std::string Progress(uint32_t frames)
{
    std::string shown;
    uint32_t last = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t percent = i * 100 / frames;
        if (percent > last) {
            char text[16];
            std::snprintf(text, sizeof text, "%03u%%", percent);
            shown += std::string("\b\b\b\b") + text;
            last = percent;
        }
    }
    return shown;
}

using Factory = std::function<std::unique_ptr<Korvat::Diagnose::Test>(const std::string& logs)>;

// The line counts follow from the calls: the transcript has one line per call except for the four
// Senvaro_Hidden calls. TargetSensor makes 12 calls before the loop, 4 per frame for 100 frames
// and 3 at the end, so 415 calls and 411 lines. Its stress variant makes 12+100+3 calls, so 111
// lines.
struct Scan {
    std::string name;
    Factory make;
    std::vector<std::string> before;    // calls up to the frame loop
    std::vector<std::string> perFrame;  // full variant
    uint32_t frames;
    size_t fullLines, stressLines;
};

std::vector<Scan> Scans()
{
    using namespace Korvat::Diagnose;
    // Every scan opens with four Senvaro_Hidden calls, whose arguments are stripped before
    // comparison. Then come Initialize, with the path set by SetConfigFilePath, and ConnectAny.
    const std::vector<std::string> head = {"Senvaro_Hidden", "Senvaro_Hidden", "Senvaro_Hidden", "Senvaro_Hidden",
                                           "Senvaro_Initialize(cfg.json)", "Senvaro_ConnectAny()"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> calls = head;
        calls.insert(calls.end(), tail.begin(), tail.end());
        return calls;
    };
    return {
        {"TargetSensor",
         [](const std::string& logs) { return std::make_unique<SimpleSensorTest>("TargetSensor", logs, true); },
         with({"Senvaro_SetProfile(0x20000)", "Senvaro_SetArenaR(30, 200, 3)", "Senvaro_SetArenaTheta(-15, 15, 5)",
               "Senvaro_SetArenaPhi(-60, 60, 5)", "Senvaro_SetDynamicImageFilter(2)", "Senvaro_Start()"}),
         {"Senvaro_GetStatus(out, out)", "Senvaro_Trigger()", "Senvaro_GetSensorTargets(out, out)",
          "Senvaro_GetRawImageSlice(out, out, out, out, out)"},
         100, 411, 111},
        {"BreathingSensor",
         [](const std::string& logs) { return std::make_unique<BreathingTest>("BreathingSensor", logs, true); },
         with({"Senvaro_SetProfile(0x20001)", "Senvaro_SetArenaR(30, 150, 1)", "Senvaro_SetArenaTheta(-4, 4, 2)",
               "Senvaro_SetArenaPhi(-4, 4, 2)", "Senvaro_SetDynamicImageFilter(1)", "Senvaro_Start()"}),
         {"Senvaro_GetStatus(out, out)", "Senvaro_Trigger()", "Senvaro_GetImageEnergy(out)"}, 100, 311, 111},
        {"InWallSensor",
         [](const std::string& logs) { return std::make_unique<InWallTest>("InWallSensor", logs, true); },
         with({"Senvaro_SetProfile(0x10000)", "Senvaro_SetArenaX(-3, 4, 0.5)", "Senvaro_SetArenaY(-6, 4, 0.5)",
               "Senvaro_SetArenaZ(3, 8, 0.5)", "Senvaro_SetDynamicImageFilter(0)", "Senvaro_Start()",
               "Senvaro_StartCalibration()"}),
         {"Senvaro_GetStatus(out, out)", "Senvaro_Trigger()", "Senvaro_GetImagingTargets(out, out)",
          "Senvaro_GetRawImageSlice(out, out, out, out, out)"},
         50, 212, 62},
    };
}

// Full runs repeat perFrame on each frame, while stress runs make only Trigger. Both end with
// Stop, Disconnect and Clean in that order.
std::vector<std::string> Expected(const Scan& scan, bool full)
{
    std::vector<std::string> calls = scan.before;
    for (uint32_t i = 0; i < scan.frames; ++i) {
        if (full)
            calls.insert(calls.end(), scan.perFrame.begin(), scan.perFrame.end());
        else
            calls.push_back("Senvaro_Trigger()");
    }
    for (const char* call : {"Senvaro_Stop()", "Senvaro_Disconnect()", "Senvaro_Clean()"})
        calls.push_back(call);
    return calls;
}

// rfind from position 0 can only match at the start, so this is a prefix test. The recorded Hidden
// calls carry arguments that Expected does not list, so only the name is compared.
std::vector<std::string> WithoutHiddenArguments(std::vector<std::string> calls)
{
    for (std::string& call : calls)
        if (call.rfind("Senvaro_Hidden", 0) == 0)
            call = "Senvaro_Hidden";
    return calls;
}

}  // namespace

TEST(LibraryTestsTest, EveryScanMakesItsCallsWithTheirArgumentsInBothVariants)
{
    Korvat::Diagnose::SetConfigFilePath("cfg.json");
    for (const Scan& scan : Scans()) {
        for (bool full : {true, false}) {
            SCOPED_TRACE(scan.name + (full ? " full" : " stress"));
            TempDir dir;
            FakeSenvaroLibrary library;
            std::unique_ptr<Korvat::Diagnose::Test> test = scan.make(dir.str());
            // The stress variant rebuilds the same class under the name Stress with the last flag
            // false. This gives the Trigger-only frame loop that Expected builds for full ==
            // false.
            if (!full) {
                if (scan.name == "TargetSensor")
                    test = std::make_unique<Korvat::Diagnose::SimpleSensorTest>("Stress", dir.str(), false);
                if (scan.name == "BreathingSensor")
                    test = std::make_unique<Korvat::Diagnose::BreathingTest>("Stress", dir.str(), false);
                if (scan.name == "InWallSensor")
                    test = std::make_unique<Korvat::Diagnose::InWallTest>("Stress", dir.str(), false);
            }
            const Outcome o = RunLibraryTest(*test, dir);
            EXPECT_EQ(WithoutHiddenArguments(library.Calls()), Expected(scan, full));
            EXPECT_EQ(o.status, "success");
            EXPECT_EQ(o.summary, "");
            const auto lines = Lines(o.transcript);
            EXPECT_EQ(lines.size(), full ? scan.fullLines : scan.stressLines);
            for (const std::string& line : lines)
                EXPECT_THAT(line, testing::EndsWith(" result: 0"));
            // The console shows the fixed header, then the progress for the scan's frame count,
            // then four backspaces over the last percentage and Done.
            EXPECT_EQ(o.console, "Running test " + test->getName() + " - ...." + Progress(scan.frames) +
                                     "\b\b\b\bDone\n");
        }
    }
}

TEST(LibraryTestsTest, ConnectAnyWithoutASensorFailsThereAndStillMakesEveryCall)
{
    TempDir dir;
    Korvat::Diagnose::SetConfigFilePath("cfg.json");
    FakeLibraryScript script;
    // A failed ConnectAny does not stop the teardown: Disconnect is still made and fails too, and
    // Clean comes last. Only the first failure forms the summary.
    script.failures = {{"Senvaro_ConnectAny", "No available devices have been found"},
                       {"Senvaro_Disconnect", "Device must be connected before calling Disconnect"}};
    FakeSenvaroLibrary library(script);
    Korvat::Diagnose::ConnectAnyTest test(dir.str());
    const Outcome o = RunLibraryTest(test, dir);
    EXPECT_EQ(o.status, "FAILED");
    EXPECT_EQ(o.summary, "Failed at Senvaro_ConnectAny - No available devices have been found");
    EXPECT_EQ(o.transcript, "Senvaro_Initialize result: 0\n"
                            "Senvaro_ConnectAny result: 1\n"
                            "Error string: No available devices have been found\n"
                            "Senvaro_Disconnect result: 1\n"
                            "Error string: Device must be connected before calling Disconnect\n"
                            "Senvaro_Clean result: 0\n");
    EXPECT_EQ(library.CallNames().back(), "Senvaro_Clean");
}

TEST(LibraryTestsTest, TheFirstFailureNamesTheTestAndLaterOnesOnlyTheTranscript)
{
    struct Case {
        std::string name;
        std::map<std::string, std::string> failures;
        std::string summary;
        std::vector<std::string> transcriptStart;
    };
    // In the energy case GetImageEnergy fails on each of the 100 frames, yet the summary names
    // only the first failure. In the other case the Start failure is kept over the later
    // StartCalibration one, and the scan still runs its frame loop with all 50 triggers.
    const std::vector<Case> cases = {
        {"energy", {{"Senvaro_GetImageEnergy", "no image yet"}}, "Failed at Senvaro_GetImageEnergy - no image yet", {}},
        {"start then calibration",
         {{"Senvaro_Start", "not configured"}, {"Senvaro_StartCalibration", "not scanning"}},
         "Failed at Senvaro_Start - not configured",
         {"Senvaro_Start result: 1", "Error string: not configured", "Senvaro_StartCalibration result: 1",
          "Error string: not scanning", "Senvaro_GetStatus result: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakeLibraryScript script;
        script.failures = c.failures;
        FakeSenvaroLibrary library(script);
        std::unique_ptr<Korvat::Diagnose::Test> test;
        if (c.name == "energy")
            test = std::make_unique<Korvat::Diagnose::BreathingTest>("B", dir.str(), true);
        else
            test = std::make_unique<Korvat::Diagnose::InWallTest>("W", dir.str(), true);
        const Outcome o = RunLibraryTest(*test, dir);
        EXPECT_EQ(o.summary, c.summary);
        const auto lines = Lines(o.transcript);
        if (c.name == "energy") {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Senvaro_GetImageEnergy result: 1"), 100);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error string: no image yet"), 100);
        } else {
            // The five lines from the failed Start show each failure followed by its error line,
            // then the first frame's GetStatus.
            const auto start = std::find(lines.begin(), lines.end(), "Senvaro_Start result: 1");
            ASSERT_NE(start, lines.end());
            EXPECT_EQ(std::vector<std::string>(start, start + 5), c.transcriptStart);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Senvaro_Trigger result: 0"), 50);
        }
    }
}

// The real library, in a process of its own: a configuration file that is not
// there leaves the library uninitialised for the whole scan.
TEST(LibraryTestsTest, TheRealLibraryWithoutItsConfigurationRefusesEveryCallButTheStatus)
{
    TempDir dir;
    // The configuration path points into an empty TempDir, so Initialize fails to parse it. The
    // test expects every later call except GetStatus to be refused.
    Korvat::Diagnose::SetConfigFilePath(dir.file("missing.json"));
    Korvat::Diagnose::SimpleSensorTest test("TargetSensor", dir.str(), true);
    const Outcome o = RunLibraryTest(test, dir);
    EXPECT_EQ(o.status, "FAILED");
    EXPECT_THAT(o.summary, testing::StartsWith("Failed at Senvaro_Initialize - Failed to parse config file "));
    const auto lines = Lines(o.transcript);
    // Each of the 411 calls gives a result line, and each of the 311 failing ones adds an error
    // line: 411 + 311 = 722.
    ASSERT_EQ(lines.size(), 411u + (411u - 100u)) << "every call but the 100 status queries fails";
    EXPECT_EQ(lines[0], "Senvaro_Initialize result: 1");
    EXPECT_THAT(lines[1], testing::StartsWith("Error string: Failed to parse config file "));
    // From the third line on, a failing result is checked together with the error line after it.
    // The inner ++i steps over that error line, so the loop resumes at the next call.
    for (size_t i = 2; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        if (lines[i] == "Senvaro_GetStatus result: 0")
            continue;
        EXPECT_THAT(lines[i], testing::EndsWith(" result: 1"));
        ASSERT_LT(++i, lines.size());
        EXPECT_EQ(lines[i], "Error string: Senvaro library is not initialized");
    }
}
