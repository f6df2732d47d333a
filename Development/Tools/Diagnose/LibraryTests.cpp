/*
 * Runs the library tests as fixed call sequences through the replaceable export table, logging
 * each call and its result into one transcript that becomes the test's main.txt. ConnectAnyTest
 * only initializes, connects, disconnects and cleans. ScanTest also sets a profile, a polar or
 * Cartesian arena and a filter, then starts, optionally calibrates and triggers a fixed number of
 * frames before stopping. The three scan tests differ only in their plan. Calls go on after a
 * failure, so the transcript shows the whole sequence.
 */
#include "LibraryTests.h"

#include <sstream>

namespace Korvat::Diagnose {

namespace {

// One line per library call; a failure adds the library's text, and the first
// one names the test's failure.
class Transcript {
public:
    // Sets the bound success flag to true on construction, so only a later failed Record can clear
    // it.
    Transcript(bool& success, std::string& summary) : success_(success), summary_(summary) { success_ = true; }

    void Record(const char* name, SENVARO_RESULT result)
    {
        text << name << " result: " << result << "\n";
        // Zero is success; any other value counts as a failure.
        if (result == 0)
            return;
        const char* error = CurrentSenvaroLibrary().GetErrorString();
        // A null error text is logged as empty instead of streaming a null pointer.
        const std::string errorText = error ? error : "";
        text << "Error string: " << errorText << "\n";
        // Only the first failure writes the summary: if SetProfile fails and then Start fails, it
        // stays "Failed at Senvaro_SetProfile - ...".
        if (success_) {
            success_ = false;
            summary_ = std::string("Failed at ") + name + " - " + errorText;
        }
    }

    std::stringstream text;

private:
    bool& success_;
    std::string& summary_;
};

// Stringizes the member name, so Trigger is logged as "Senvaro_Trigger", and calls it through the
// current table, so a fake installed with SetSenvaroLibrary is what runs.
#define RECORDED(transcript, function, ...) \
    (transcript).Record("Senvaro_" #function, CurrentSenvaroLibrary().function(__VA_ARGS__))

// Each range row is start, end and resolution. For example, this plan's R axis runs from 30 to 200
// in steps of 3. The plans run 100, 100 and 50 frames, and only the in-wall plan calibrates.
const ScanPlan SENSOR_PLAN = {0x20000, ScanPlan::Arena::Polar, {{30.0, 200.0, 3.0}, {-15.0, 15.0, 5.0}, {-60.0, 60.0, 5.0}},
                              2, false, 100, ScanPlan::FrameQueries::SensorTargetsAndSlice};
const ScanPlan BREATHING_PLAN = {0x20001, ScanPlan::Arena::Polar, {{30.0, 150.0, 1.0}, {-4.0, 4.0, 2.0}, {-4.0, 4.0, 2.0}},
                                 1, false, 100, ScanPlan::FrameQueries::ImageEnergy};
const ScanPlan IN_WALL_PLAN = {0x10000, ScanPlan::Arena::Cartesian, {{-3.0, 4.0, 0.5}, {-6.0, 4.0, 0.5}, {3.0, 8.0, 0.5}},
                               0, true, 50, ScanPlan::FrameQueries::ImagingTargetsAndSlice};

}  // namespace

ConnectAnyTest::ConnectAnyTest(std::string logFolder) : TestWithLogs(std::move(logFolder), "ConnectAny") {}

void ConnectAnyTest::runWithLogs()
{
    Transcript t(success_, failReasonSummary_);
    RECORDED(t, Initialize, ConfigFilePath().c_str());
    RECORDED(t, ConnectAny);
    RECORDED(t, Disconnect);
    RECORDED(t, Clean);
    addStringResult("main.txt", t.text);
}

ScanTest::ScanTest(std::string testName, std::string logFolder, bool full, const ScanPlan& plan)
    : TestWithLogs(std::move(logFolder), std::move(testName)), full_(full), plan_(plan)
{
}

void ScanTest::runWithLogs()
{
    Transcript t(success_, failReasonSummary_);
    const auto& r = plan_.ranges;
    RECORDED(t, Initialize, ConfigFilePath().c_str());
    RECORDED(t, ConnectAny);
    RECORDED(t, SetProfile, plan_.profile);
    if (plan_.arena == ScanPlan::Arena::Polar) {
        RECORDED(t, SetArenaR, r[0][0], r[0][1], r[0][2]);
        RECORDED(t, SetArenaTheta, r[1][0], r[1][1], r[1][2]);
        RECORDED(t, SetArenaPhi, r[2][0], r[2][1], r[2][2]);
    } else {
        RECORDED(t, SetArenaX, r[0][0], r[0][1], r[0][2]);
        RECORDED(t, SetArenaY, r[1][0], r[1][1], r[1][2]);
        RECORDED(t, SetArenaZ, r[2][0], r[2][1], r[2][2]);
    }
    RECORDED(t, SetDynamicImageFilter, plan_.filter);
    RECORDED(t, Start);
    if (plan_.calibrate)
        RECORDED(t, StartCalibration);

    // Outputs nobody reads; the arrays stay the library's.
    APP_STATUS status = 0;
    double statusValue = 0;
    SensorTarget_struct* sensorTargets = nullptr;
    ImagingTarget_struct* imagingTargets = nullptr;
    int32_t targetCount = 0;
    int32_t* slice = nullptr;
    int32_t size1 = 0, size2 = 0;
    double depth = 0, power = 0, energy = 0;
    // A stress run (full_ false) only calls Trigger each frame. A full run asks for status before
    // each Trigger and runs the plan's queries after it, all writing into the shared outputs
    // above.
    for (uint32_t frame = 0; frame < plan_.frames; ++frame) {
        printProgress(frame, plan_.frames);
        if (full_)
            RECORDED(t, GetStatus, &status, &statusValue);
        RECORDED(t, Trigger);
        if (!full_)
            continue;
        switch (plan_.queries) {
        case ScanPlan::FrameQueries::SensorTargetsAndSlice:
            RECORDED(t, GetSensorTargets, &sensorTargets, &targetCount);
            RECORDED(t, GetRawImageSlice, &slice, &size1, &size2, &depth, &power);
            break;
        case ScanPlan::FrameQueries::ImageEnergy:
            RECORDED(t, GetImageEnergy, &energy);
            break;
        case ScanPlan::FrameQueries::ImagingTargetsAndSlice:
            RECORDED(t, GetImagingTargets, &imagingTargets, &targetCount);
            RECORDED(t, GetRawImageSlice, &slice, &size1, &size2, &depth, &power);
            break;
        }
    }
    RECORDED(t, Stop);
    RECORDED(t, Disconnect);
    RECORDED(t, Clean);
    addStringResult("main.txt", t.text);
}

SimpleSensorTest::SimpleSensorTest(std::string testName, std::string logFolder, bool full)
    : ScanTest(std::move(testName), std::move(logFolder), full, SENSOR_PLAN)
{
}

BreathingTest::BreathingTest(std::string testName, std::string logFolder, bool full)
    : ScanTest(std::move(testName), std::move(logFolder), full, BREATHING_PLAN)
{
}

InWallTest::InWallTest(std::string testName, std::string logFolder, bool full)
    : ScanTest(std::move(testName), std::move(logFolder), full, IN_WALL_PLAN)
{
}

}  // namespace Korvat::Diagnose
