// Connection, profile, start, trigger, calibration, stop and disconnect
// through the exports, on the simulated device and recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Libraries/KorvatUtils/Impl/AntennaPair.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/Recorder/Impl/IRecorder.h"
#include "Libraries/Recorder/Impl/IRecorderFactory.h"
#include "session/support/ApiFixture.h"
#include "support/OperationalLogReader.h"

using namespace SessionTest;

namespace {

// Both fields start at -1, so a getter that leaves them untouched shows up as -1 rather than as a
// plausible status or parameter.
struct StatusReading {
    APP_STATUS status = -1;
    double param = -1;
};

// Reads status and parameter in one call. A failure counts as a non-fatal expectation failure,
// prints the error text, and returns the -1 defaults.
StatusReading ReadStatus()
{
    StatusReading r;
    EXPECT_EQ(Senvaro_GetStatus(&r.status, &r.param), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
    return r;
}

// Forwards to the simulated recorder; from the `failFrom`-th recording on
// (counted from 1), throws a device exception instead.
class FailingRecorder : public Korvat::Recording::IRecorder {
public:
    // inner is the recorder the fixture built. failFrom counts Record calls from 1: a value of 1
    // fails the very first recording, and 3 lets two recordings succeed first.
    FailingRecorder(std::shared_ptr<Korvat::Recording::IRecorder> inner, int failFrom)
        : inner_(std::move(inner)), failFrom_(failFrom)
    {
    }
    const std::vector<double>& GetFrequencies_Hz() const override { return inner_->GetFrequencies_Hz(); }
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const override
    {
        return inner_->GetAntennaPairs();
    }
    const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const override { return inner_->GetPortPairs(); }
    void Start() override { inner_->Start(); }
    void Stop() override { inner_->Stop(); }
    Korvat::Recording::RecordId Record(bool keepLocked) override
    {
        // The counter is increased before the comparison, so the failFrom-th call and every call
        // after it raise. The counter is atomic because Record may be called from the recording
        // worker thread.
        if (++records_ >= failFrom_)
            RAISE_XEXCEPTION(1, static_cast<ErrorsList>(0x30003), 5, "sweep failed");
        return inner_->Record(keepLocked);
    }
    void SetPhasors(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair,
                    const Korvat::Recording::Phasors& phasors) override
    {
        inner_->SetPhasors(slot, pair, phasors);
    }

private:
    std::shared_ptr<Korvat::Recording::IRecorder> inner_;
    int failFrom_;
    std::atomic<int> records_{0};
};

}  // namespace

TEST(ApiSession, StatusFollowsTheSessionThroughCalibration)
{
    ApiFixture api;
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_DISCONNECTED);
    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_CONNECTED);
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_CONFIGURED);
    ASSERT_OK(Senvaro_Start());
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_SCANNING);
    // The parameter is 0 right after Start, before any calibration has run.
    EXPECT_EQ(ReadStatus().param, 0.0);

    // The manual clock moves only when the test advances it, so each calibration step below sees
    // exactly the elapsed time the test chose.
    ManualClock& clock = *api.standIns.clock;
    ASSERT_OK(Senvaro_StartCalibration());
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_CALIBRATING);

    // The board reports the surface-correlation feature and the stud-finder
    // settings name no group, so no frame correlates: after 4 s the session
    // asks for movement, after 20 s the calibration ends without a surface.
    clock.AdvanceSeconds(1);
    ASSERT_OK(Senvaro_Trigger());
    StatusReading r = ReadStatus();
    EXPECT_EQ(r.status, SENVARO_STATUS_CALIBRATING);
    // The parameter reads as a percentage of the 20 s limit: after 1 s it is 1/20 × 100 = 5, and
    // after 5 s it is 25.
    EXPECT_EQ(r.param, 5.0);
    clock.AdvanceSeconds(4);
    ASSERT_OK(Senvaro_Trigger());
    r = ReadStatus();
    EXPECT_EQ(r.status, SENVARO_STATUS_CALIBRATING_NO_MOVEMENT);
    EXPECT_EQ(r.param, 25.0);
    clock.AdvanceSeconds(16);
    ASSERT_OK(Senvaro_Trigger());
    r = ReadStatus();
    EXPECT_EQ(r.status, SENVARO_STATUS_SCANNING);
    EXPECT_EQ(r.param, 1.0);
    // The counter key records the arguments of the leakage step. Here the second argument is 0; in
    // the test without surface correlation, where every frame counts, it is 20.
    EXPECT_EQ(api.standIns.counter->Get("Block.Lkg_ApplyBoth(20,0)"), 1);

    ASSERT_OK(Senvaro_Stop());
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_CONFIGURED);
    ASSERT_OK(Senvaro_Disconnect());
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_DISCONNECTED);
    // Disconnected twice is the same as once.
    EXPECT_OK(Senvaro_Disconnect());
}

TEST(ApiSession, NoMovementIsReportedFromFourSecondsWithoutACorrelatingFrame)
{
    struct Case {
        std::chrono::nanoseconds wait;
        APP_STATUS want;
    };
    // Two waits one nanosecond apart pin the threshold: 3.999999999 s stays calibrating, while
    // exactly 4 s reports no movement, so the 4 s limit is inclusive.
    for (const Case& c : {Case{std::chrono::nanoseconds(3'999'999'999), SENVARO_STATUS_CALIBRATING},
                          Case{std::chrono::nanoseconds(4'000'000'000), SENVARO_STATUS_CALIBRATING_NO_MOVEMENT}}) {
        SCOPED_TRACE(c.wait.count());
        // A fresh fixture for each case, so the clock and the calibration start over every time.
        ApiFixture api;
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
        ASSERT_OK(Senvaro_Start());
        ASSERT_OK(Senvaro_StartCalibration());
        api.standIns.clock->Advance(c.wait);
        ASSERT_OK(Senvaro_Trigger());
        EXPECT_EQ(ReadStatus().status, c.want);
    }
}

TEST(ApiSession, CalibrationWithoutSurfaceTestCountsTwentyFrames)
{
    // A board without the surface-correlation feature: every frame counts.
    SettingsFolder settings;
    // The kHome database is copied under the kPro18 name so the simulator can load that model. The
    // ini's "SimModel=kHome", 14 characters long, is then rewritten to point at kPro18.
    std::filesystem::copy_file(settings.folder() + "/DB/kHome.db", settings.folder() + "/DB/kPro18.db");
    StandIns standIns;
    standIns.Install();
    const std::string config = settings.WriteIniConfig("pro18.ini");
    std::string text = TestSupport::ReadFile(config);
    text.replace(text.find("SimModel=kHome"), 14, "SimModel=kPro18");
    TestSupport::WriteFile(config, text);
    ASSERT_OK(Senvaro_Initialize(config.c_str()));
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
    // Requested before start: the first frame of Start begins it.
    ASSERT_OK(Senvaro_StartCalibration());
    // The calibration request is only pending here, so the status stays configured until Start.
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_CONFIGURED);
    ASSERT_OK(Senvaro_Start());
    // Start reports scanning whatever its first frame did; that frame was
    // the calibration's first.
    StatusReading r = ReadStatus();
    EXPECT_EQ(r.status, SENVARO_STATUS_SCANNING);
    EXPECT_EQ(r.param, 0.0);
    // Frames 2 to 20, each 0.1 s apart. The parameter is 5 × frame while calibrating (frame 2
    // gives 10, frame 19 gives 95), and frame 20 ends the calibration.
    for (int frame = 2; frame <= 20; ++frame) {
        SCOPED_TRACE(frame);
        standIns.clock->AdvanceSeconds(0.1);
        ASSERT_OK(Senvaro_Trigger());
        r = ReadStatus();
        if (frame < 20) {
            EXPECT_EQ(r.status, SENVARO_STATUS_CALIBRATING);
            EXPECT_EQ(r.param, 5.0 * frame);
        } else {
            EXPECT_EQ(r.status, SENVARO_STATUS_SCANNING);
            EXPECT_EQ(r.param, 2.0);
        }
    }
    EXPECT_EQ(standIns.counter->Get("Block.Lkg_ApplyBoth(20,20)"), 1);
    // There is no fixture to tear down, so the session is cleaned explicitly.
    EXPECT_OK(Senvaro_Clean());
}

TEST(ApiSession, CallsOutOfOrderAreRefusedWithTheSessionsWords)
{
    ApiFixture api;
    EXPECT_REFUSED(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING), "Device must be connected before calling SetProfile");
    EXPECT_REFUSED(Senvaro_Start(), "Device must be connected before calling Start");
    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_REFUSED(Senvaro_ConnectAny(), "You must disconnect from device before calling this function");
    // An empty id is refused just like ConnectAny while a device is connected: the state check
    // comes before the id is looked at.
    EXPECT_REFUSED(Senvaro_Connect(""), "You must disconnect from device before calling this function");
    EXPECT_REFUSED(Senvaro_Start(), "This function works only in configured state");
    EXPECT_REFUSED(Senvaro_Trigger(), "State must be calibrating or scanning before calling this function");
    EXPECT_REFUSED(Senvaro_CancelCalibration(), "State must be calibrating or scanning before calling this function");
    // Invalid profile values are printed in decimal: 0x10003 appears as 65539.
    EXPECT_REFUSED(Senvaro_SetProfile(0x10003), "Invalid profile: 65539");
    EXPECT_REFUSED(Senvaro_SetProfile(0), "Invalid profile: 0");
    EXPECT_REFUSED(Senvaro_SetProfile(-65536), "Invalid profile: -65536");
    // A stop with nothing running does nothing.
    EXPECT_OK(Senvaro_Stop());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    EXPECT_REFUSED(Senvaro_Trigger(), "State must be calibrating or scanning before calling this function");
    ASSERT_OK(Senvaro_Start());
    EXPECT_REFUSED(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR),
                   "You can call SetProfile only on state Connected or Configured");
    EXPECT_REFUSED(Senvaro_Start(), "This function works only in configured state");
    ASSERT_OK(Senvaro_StartCalibration());
    // A second StartCalibration during calibration is refused, because calibrating is neither the
    // configured nor the scanning state.
    EXPECT_REFUSED(Senvaro_StartCalibration(), "This function works only in configured or scanning states");
    ASSERT_OK(Senvaro_CancelCalibration());
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_SCANNING);
    // A disconnect while scanning stops first.
    ASSERT_OK(Senvaro_Disconnect());
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_DISCONNECTED);
    // After a stop, start works again without a new profile.
    ASSERT_OK(Senvaro_Connect(""));
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Stop());
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());
}

TEST(ApiSession, NullTextsAreRefusedAsStandardErrors)
{
    ApiFixture api;
    // A null text is refused with the generic standard-error text, not with the null-output text
    // the result exports use.
    EXPECT_REFUSED(Senvaro_Connect(nullptr), "Internal error: Type 1");
    EXPECT_REFUSED(Senvaro_ConnectOnAndroid(7, nullptr), "Internal error: Type 1");
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_DISCONNECTED);
    EXPECT_REFUSED(Senvaro_Connect("5"), "No available devices have been found that match to the UID");
    // " 0", with a leading space, finds no device either.
    EXPECT_REFUSED(Senvaro_Connect(" 0"), "No available devices have been found that match to the UID");
    // The host's own device descriptor reaches the simulated device as any
    // other connection.
    EXPECT_OK(Senvaro_ConnectOnAndroid(7, "/dev/bus/usb/001/002"));
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_CONNECTED);
}

TEST(ApiSession, InstrumentListNeedsRoomForItsTerminatingZero)
{
    ApiFixture api;
    // The probe is zero-initialised and large enough for the simulated list, so the text read from
    // it is terminated.
    char probe[64] = {};
    ASSERT_OK(Senvaro_GetInstrumentsList(sizeof probe, probe));
    const std::string text = probe;
    ASSERT_FALSE(text.empty());
    // Each entry ends with a newline, and its fields are separated by a tab.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find('\t'), std::string::npos);

    // Filled with 'x' and one byte longer than the text, so any write by a refused call would be
    // visible.
    std::vector<char> buffer(text.size() + 1, 'x');
    // A size equal to the text length leaves no room for the terminating zero: the call is
    // refused, and the next line checks that not a single byte was written.
    EXPECT_REFUSED(Senvaro_GetInstrumentsList(static_cast<int>(text.size()), buffer.data()), "Buffer is too small");
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == 'x'; }));
    EXPECT_REFUSED(Senvaro_GetInstrumentsList(0, buffer.data()), "Buffer is too small");
    EXPECT_REFUSED(Senvaro_GetInstrumentsList(-1, buffer.data()), "Buffer is too small");
    // One more byte fits the text and its zero exactly.
    ASSERT_OK(Senvaro_GetInstrumentsList(static_cast<int>(text.size() + 1), buffer.data()));
    EXPECT_EQ(std::string(buffer.data()), text);
    // The listed id is what Connect takes.
    ASSERT_OK(Senvaro_Connect(text.substr(0, text.find('\t')).c_str()));
}

TEST(ApiSession, DeviceExceptionOnTheRecordingWorkerFailsEveryLaterTrigger)
{
    StandIns standIns;
    standIns.Install([](Korvat::Recording::RecorderObjs& objs) {
        objs.recorder = std::make_shared<FailingRecorder>(objs.recorder, 3);
    });
    SettingsFolder settings;
    const std::string config = settings.WriteIniConfig("test.ini");
    ASSERT_OK(Senvaro_Initialize(config.c_str()));
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    // With failFrom 3, the first two recordings succeed and the third, made by the worker after
    // this trigger, raises.
    ASSERT_OK(Senvaro_Start());  // frame 1; the worker records frame 2
    ASSERT_OK(Senvaro_Trigger());  // frame 2; the worker fails on frame 3
    const std::string prefix = "XException in recording thread";
    // Two attempts show that the failure persists: each later trigger fails with the same prefix,
    // while the status stays scanning.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(Senvaro_Trigger(), SENVARO_RESULT_FAILURE);
        EXPECT_EQ(std::string(Senvaro_GetErrorString()).substr(0, prefix.size()), prefix) << Senvaro_GetErrorString();
    }
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_SCANNING);
    EXPECT_OK(Senvaro_Stop());
    EXPECT_OK(Senvaro_Clean());
}

TEST(ApiSession, FailedStartLeavesNothingRecording)
{
    StandIns standIns;
    standIns.Install([](Korvat::Recording::RecorderObjs& objs) {
        // With failFrom 1, the very first recording raises, so Start itself fails and the state
        // falls back to configured.
        objs.recorder = std::make_shared<FailingRecorder>(objs.recorder, 1);
    });
    SettingsFolder settings;
    const std::string config = settings.WriteIniConfig("test.ini");
    ASSERT_OK(Senvaro_Initialize(config.c_str()));
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    EXPECT_EQ(Senvaro_Start(), SENVARO_RESULT_FAILURE);
    EXPECT_EQ(ReadStatus().status, SENVARO_STATUS_CONFIGURED);
    // The recorder was stopped again: a new start can start it.
    EXPECT_EQ(Senvaro_Start(), SENVARO_RESULT_FAILURE);
    // The second Start fails with the recording thread's text too, showing that the recorder could
    // be started again.
    const std::string prefix = "XException in recording thread";
    EXPECT_EQ(std::string(Senvaro_GetErrorString()).substr(0, prefix.size()), prefix) << Senvaro_GetErrorString();
    EXPECT_OK(Senvaro_Disconnect());
    EXPECT_OK(Senvaro_Clean());
}

TEST(ApiSession, CallsAreLoggedInTheOperationalLog)
{
    std::string logFolder;
    {
        ApiFixture api;
        logFolder = api.settings.logFolder();
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
        ASSERT_OK(Senvaro_SetThreshold(0.1));
        ASSERT_OK(Senvaro_Start());
        ASSERT_OK(Senvaro_Trigger());
        // Clean alone logs the stop, the disconnect and the destruction that the list below
        // expects.
        ASSERT_OK(Senvaro_Clean());
        std::vector<std::string> messages;
        for (const auto& record : TestSupport::ReadOperationalLogFolder(logFolder))
            messages.push_back(record.message);
        // ConnectAny is logged both as connectAny() and as Connect(0). The threshold 0.1 is logged
        // with 17 significant digits, as 0.10000000000000001.
        for (const char* wanted : {"KorvatLib object created", "KorvatLib: connectAny()",
                                   "KorvatLib: Connect(0)", "KorvatLib: SetProfile(Imaging)",
                                   "KorvatLib: SetThreshold(0.10000000000000001)", "KorvatLib: Trigger()",
                                   "Finish: KorvatLib: Trigger()", "KorvatLib: Stop()", "KorvatLib: Disconnect()",
                                   "KorvatLib object destroyed"}) {
            // Each message must appear with exact text somewhere in the log; their order is not
            // checked.
            EXPECT_NE(std::find(messages.begin(), messages.end(), wanted), messages.end()) << wanted;
        }
    }
}

