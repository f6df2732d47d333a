// Sensor, imaging and tracker targets, antenna pairs and the knock-knock
// results through the exports.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "session/support/ApiFixture.h"
#include "support/OperationalLogReader.h"

using namespace SessionTest;

namespace {

// Output pair for the target getters. count starts at -1 so that a call which writes nothing
// shows.
template <class T>
struct Targets {
    T* values = nullptr;
    int32_t count = -1;
};

// A wall image of sizeX x sizeY whose pixel (x, y) has red x / 4, green
// y / 4 and blue 0, and axes in metres.
bool WallImage(Korvat::KnockKnockSnapshot& out, int sizeX, int sizeY)
{
    out.rgb = Korvat::Matrix3D<float>(static_cast<uint64_t>(sizeX), static_cast<uint64_t>(sizeY), 3);
    for (int x = 0; x < sizeX; ++x)
        for (int y = 0; y < sizeY; ++y) {
            out.rgb(x, y, 0) = static_cast<float>(x) / 4.0f;
            out.rgb(x, y, 1) = static_cast<float>(y) / 4.0f;
        }
    // The bounds checked later are the first and last value of each axis times 100: 25, 150, -50
    // and 50.
    out.xAxis = {0.25, 0.75, 1.5};
    out.yAxis = {-0.5, 0.5};
    return true;
}

}  // namespace

TEST(ApiTargetResults, SensorTargetsOncePerFrameInOneBuffer)
{
    ApiFixture api;
    // With 3D_enable set to 1, the sensor targets keep their x coordinate.
    api.settings.SetGeneralParameter("3D_enable", "1");
    StartScanning(SENVARO_PROFILE_SENSOR);
    StandInImagingBlock& block = api.standIns.LastBlock();
    // The targets are given in metres after the frame was triggered and come back in cm, so 0.01
    // becomes 1.0 and 1.0 becomes 100.0.
    block.sensorTargets = {{0.01, 0.02, 0.03, 5.0}, {-0.5, 0.25, 1.0, 0.5}};
    Targets<SensorTarget_struct> first;
    ASSERT_OK(Senvaro_GetSensorTargets(&first.values, &first.count));
    Targets<SensorTarget_struct> again;
    ASSERT_OK(Senvaro_GetSensorTargets(&again.values, &again.count));
    // Two calls in one frame reach the block only once, so the second call returns the stored
    // result.
    EXPECT_EQ(api.standIns.counter->Get("Block.GetSensorTargets"), 1);
    ASSERT_EQ(again.count, 2);
    EXPECT_DOUBLE_EQ(again.values[0].xCm, 1.0);
    EXPECT_DOUBLE_EQ(again.values[0].yCm, 2.0);
    EXPECT_DOUBLE_EQ(again.values[1].zCm, 100.0);
    EXPECT_EQ(again.values[1].amplitude, 0.5);

    // Up to ten targets keep the address from initialisation on.
    block.sensorTargets.assign(10, {0.1, 0.1, 0.1, 1.0});
    ASSERT_OK(Senvaro_Trigger());
    Targets<SensorTarget_struct> ten;
    ASSERT_OK(Senvaro_GetSensorTargets(&ten.values, &ten.count));
    EXPECT_EQ(ten.count, 10);
    // Ten targets still fit the buffer set up at initialisation, so the address is unchanged.
    EXPECT_EQ(ten.values, first.values);
    block.sensorTargets.clear();
    ASSERT_OK(Senvaro_Trigger());
    Targets<SensorTarget_struct> none;
    ASSERT_OK(Senvaro_GetSensorTargets(&none.values, &none.count));
    // An empty target list gives a count of 0, not a refusal.
    EXPECT_EQ(none.count, 0);
}

TEST(ApiTargetResults, SensorTargetsWithout3DHaveNoX)
{
    ApiFixture api;
    // Any value other than 1, here 2, leaves x at 0 while y still comes through.
    api.settings.SetGeneralParameter("3D_enable", "2");
    StartScanning(SENVARO_PROFILE_IMAGING);
    api.standIns.LastBlock().sensorTargets = {{0.01, 0.02, 0.03, 5.0}};
    Targets<SensorTarget_struct> t;
    ASSERT_OK(Senvaro_GetSensorTargets(&t.values, &t.count));
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(t.values[0].xCm, 0.0);
    EXPECT_DOUBLE_EQ(t.values[0].yCm, 2.0);
}

// The board's "3D_enable" is read once per configuration: a change to the
// database file shows from the next SetProfile on, on either profile family,
// and not on the frames in between.
TEST(ApiTargetResults, ThreeDEnableIsReadOncePerConfiguration)
{
    // Both profile families are checked the same way, each in a fresh fixture.
    for (APP_PROFILE profile : {SENVARO_PROFILE_SENSOR, SENVARO_PROFILE_IMAGING}) {
        SCOPED_TRACE(profile);
        ApiFixture api;
        api.settings.SetGeneralParameter("3D_enable", "1");
        StartScanning(profile);
        // Each call sets one target so every frame has exactly one. A count other than 1 gives -1,
        // which fails the comparison.
        const auto firstX = [&api] {
            api.standIns.LastBlock().sensorTargets = {{0.01, 0.02, 0.03, 5.0}};
            Targets<SensorTarget_struct> t;
            EXPECT_OK(Senvaro_GetSensorTargets(&t.values, &t.count));
            return t.count == 1 ? t.values[0].xCm : -1.0;
        };
        EXPECT_DOUBLE_EQ(firstX(), 1.0);
        // Values written while scanning, 0 included, are not seen, and x stays 1.0 frame after
        // frame.
        for (const char* value : {"0", "1", "2"}) {
            api.settings.SetGeneralParameter("3D_enable", value);
            ASSERT_OK(Senvaro_Trigger());
            EXPECT_DOUBLE_EQ(firstX(), 1.0) << value;
        }
        ASSERT_OK(Senvaro_Stop());
        // The last value written was 2 and setting the profile reads it, so x becomes 0.
        ASSERT_OK(Senvaro_SetProfile(profile));
        ASSERT_OK(Senvaro_Start());
        EXPECT_EQ(firstX(), 0.0);
        // Writing 1 now is again not seen until the next configuration.
        api.settings.SetGeneralParameter("3D_enable", "1");
        ASSERT_OK(Senvaro_Trigger());
        EXPECT_EQ(firstX(), 0.0);
    }
}

namespace {

// A frame result as text: its values, or why the call was refused.
std::string Refusal(SENVARO_RESULT result)
{
    // Returns an empty string on success. Callers use it only for a failed call, where it adds the
    // library's error text.
    return result == SENVARO_RESULT_SUCCESS ? "" : std::string("refused: ") + Senvaro_GetErrorString();
}

std::string SensorTargetsText()
{
    Targets<SensorTarget_struct> t;
    const SENVARO_RESULT r = Senvaro_GetSensorTargets(&t.values, &t.count);
    // The count is part of the text, so two results match only when their counts and values both
    // match.
    std::string text = std::to_string(t.count) + ":";
    // Values are read only after a success, because a refused call leaves the buffer unknown.
    for (int32_t i = 0; r == SENVARO_RESULT_SUCCESS && i < t.count; ++i) {
        const SensorTarget_struct& s = t.values[i];
        text += " (" + std::to_string(s.xCm) + " " + std::to_string(s.yCm) + " " + std::to_string(s.zCm) + " " +
                std::to_string(s.amplitude) + ")";
        // An amplitude of 0 is no target, whatever came before.
        EXPECT_NE(s.amplitude, 0.0) << text;
    }
    // A refusal replaces the whole text, so repeated refusals compare equal only when their
    // messages are the same.
    return r == SENVARO_RESULT_SUCCESS ? text : Refusal(r);
}

std::string ImagingTargetsText()
{
    Targets<ImagingTarget_struct> t;
    const SENVARO_RESULT r = Senvaro_GetImagingTargets(&t.values, &t.count);
    std::string text = std::to_string(t.count) + ":";
    for (int32_t i = 0; r == SENVARO_RESULT_SUCCESS && i < t.count; ++i)
        text += " (" + std::to_string(t.values[i].kind) + " " + std::to_string(t.values[i].amplitude) + ")";
    return r == SENVARO_RESULT_SUCCESS ? text : Refusal(r);
}

std::string RawImageText()
{
    int32_t* values = nullptr;
    int32_t s1 = 0, s2 = 0, s3 = 0;
    double power = 0;
    const SENVARO_RESULT r = Senvaro_GetRawImage(&values, &s1, &s2, &s3, &power);
    std::string text = std::to_string(s1) + "x" + std::to_string(s2) + "x" + std::to_string(s3) + " " +
                       std::to_string(power) + ":";
    // The size product is taken in long so that three int32 sizes cannot overflow it, and a null
    // buffer is never read whatever the sizes say.
    for (long i = 0; r == SENVARO_RESULT_SUCCESS && values && i < long(s1) * s2 * s3; ++i)
        text += " " + std::to_string(values[i]);
    return r == SENVARO_RESULT_SUCCESS ? text : Refusal(r);
}

std::string SliceText()
{
    int32_t* values = nullptr;
    int32_t s1 = 0, s2 = 0;
    double depth = 0, power = 0;
    const SENVARO_RESULT r = Senvaro_GetRawImageSlice(&values, &s1, &s2, &depth, &power);
    std::string text = std::to_string(s1) + "x" + std::to_string(s2) + " " + std::to_string(depth) + " " +
                       std::to_string(power) + ":";
    // The same guard is used for the two-dimensional slice.
    for (long i = 0; r == SENVARO_RESULT_SUCCESS && values && i < long(s1) * s2; ++i)
        text += " " + std::to_string(values[i]);
    return r == SENVARO_RESULT_SUCCESS ? text : Refusal(r);
}

std::string EnergyText()
{
    double energy = -1;
    const SENVARO_RESULT r = Senvaro_GetImageEnergy(&energy);
    return r == SENVARO_RESULT_SUCCESS ? std::to_string(energy) : Refusal(r);
}

// The ERROR log's records that name `text`.
int LogRecordsNaming(const ApiFixture& api, const std::string& text)
{
    int found = 0;
    // The log folder is read anew on each call, and records are counted, not occurrences.
    for (const auto& record : TestSupport::ReadOperationalLogFolder(api.settings.logFolder()))
        found += record.text.find(text) != std::string::npos ? 1 : 0;
    return found;
}

}  // namespace

// A result getter that fails leaves the frame's results as they were: asked
// again in the same frame it fails again the same way, and once its cause is
// gone it returns what a frame where nothing failed returns. The frame before
// had results of its own, which must not come back either.
TEST(ApiTargetResults, AGetterThatFailedFailsAgainTheSameWayUntilItsCauseIsGone)
{
    constexpr char kTable[] = "GeneralParametersTable";
    struct Case {
        const char* getter;
        std::string (*get)();
        APP_PROFILE profile;
        // A call of the stand-in block that fails, or the board's table
        // missing when null.
        const char* failingStep;
    };
    // Each getter is tried on profiles that serve it, failing either at one block call or at the
    // missing table.
    const Case cases[] = {
        {"sensor targets", &SensorTargetsText, SENVARO_PROFILE_SENSOR, nullptr},
        {"sensor targets", &SensorTargetsText, SENVARO_PROFILE_SENSOR, "Block.GetSensorTargets"},
        {"sensor targets", &SensorTargetsText, SENVARO_PROFILE_SENSOR, "Block.GenerateSensorImage"},
        {"sensor targets", &SensorTargetsText, SENVARO_PROFILE_SENSOR_NARROW, nullptr},
        {"sensor targets", &SensorTargetsText, SENVARO_PROFILE_IMAGING, nullptr},
        {"sensor targets", &SensorTargetsText, SENVARO_PROFILE_IMAGING, "Block.GetSensorTargets"},
        {"sensor targets", &SensorTargetsText, SENVARO_PROFILE_IMAGING_SMALL_PAIRS, "Block.GenerateSensorImage"},
        {"raw image", &RawImageText, SENVARO_PROFILE_SENSOR, "Block.GenerateSensorImage"},
        {"raw image", &RawImageText, SENVARO_PROFILE_IMAGING, "Block.Generate3DImage"},
        {"slice", &SliceText, SENVARO_PROFILE_SENSOR, "Block.Get2DSensorImageSlice"},
        {"slice", &SliceText, SENVARO_PROFILE_IMAGING, "Block.Get2DImageSlice"},
        {"slice", &SliceText, SENVARO_PROFILE_IMAGING, "Block.Generate3DImage"},
        {"energy", &EnergyText, SENVARO_PROFILE_SENSOR_NARROW, "Block.GenerateSensorImage"},
        {"imaging targets", &ImagingTargetsText, SENVARO_PROFILE_IMAGING, "Block.GeneratePipeImage"},
        {"imaging targets", &ImagingTargetsText, SENVARO_PROFILE_SENSOR, "Block.MeasurementsPreprocessing"},
    };
    // Frame 1 and frame 2 of the block differ in every result.
    const auto frame = [](StandInImagingBlock& block, int n) {
        // Every value a getter reports depends on n. The second target's amplitude of 0 must be
        // dropped, which SensorTargetsText checks.
        block.sensorTargets = {{0.01 * n, 0.02, 0.03, 5.0 * n}, {0.1, 0.2, 0.3, 0.0}, {-0.5, 0.25, double(n), 0.5}};
        // The cube's third size is n + 1, so frame 1 and frame 2 give different raw images.
        block.SetNextCube(2, 2, n + 1, {});
        block.slice.position = 0.01 * n;
        block.pipe = {true, 0.0, 0.001 * n, 0.1, 1.0 * n};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.getter) + " on profile " + std::to_string(c.profile) + ", failing at " +
                     (c.failingStep ? c.failingStep : kTable));
        // This is the reference: what the getter returns for frame 2 when nothing fails, taken in
        // a session of its own that ends before the tested one starts.
        std::string whole;
        {
            ApiFixture api;
            api.settings.SetGeneralParameter("3D_enable", "1");
            ASSERT_OK(Senvaro_ConnectAny());
            ASSERT_OK(Senvaro_SetProfile(c.profile));
            ASSERT_OK(Senvaro_Start());
            frame(api.standIns.LastBlock(), 2);
            ASSERT_OK(Senvaro_Trigger());
            whole = c.get();
            // The reference itself must be a result, not a refusal.
            ASSERT_EQ(whole.rfind("refused", 0), std::string::npos) << whole;
        }
        ApiFixture api;
        api.settings.SetGeneralParameter("3D_enable", "1");
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(c.profile));
        ASSERT_OK(Senvaro_Start());
        StandInImagingBlock& block = api.standIns.LastBlock();
        frame(block, 1);
        ASSERT_OK(Senvaro_Trigger());
        // The board's table is read at the first sensor targets of a
        // configuration: on the frames before, nobody asked for them.
        if (c.failingStep) {
            // Frame 1's result must differ from the reference, so a later match cannot be frame
            // 1's result coming back. The table case skips this call so that its first read of the
            // table falls on the failing frame.
            EXPECT_NE(c.get(), whole);
        }
        frame(block, 2);
        ASSERT_OK(Senvaro_Trigger());
        // The failure is set after the frame 2 trigger, so it strikes inside the getter.
        if (c.failingStep)
            api.standIns.counter->FailAt(c.failingStep);
        else
            api.settings.HideTable(kTable);
        const std::string failed = c.get();
        // The text must start with "refused".
        EXPECT_EQ(failed.rfind("refused", 0), 0u) << failed;
        // Two more calls in the same frame return the same refusal, not a partly made result.
        EXPECT_EQ(c.get(), failed);
        EXPECT_EQ(c.get(), failed);
        if (c.failingStep) {
            api.standIns.counter->FailAt(c.failingStep, false);
        } else {
            // Each refusal's log record names the table, as a profile set
            // without its parameters table does.
            EXPECT_EQ(LogRecordsNaming(api, std::string("no such table: kHome.") + kTable), 3);
            api.settings.HideTable(kTable, false);
        }
        // With the cause gone, the getter returns frame 2's full result twice and never frame 1's.
        EXPECT_EQ(c.get(), whole);
        EXPECT_EQ(c.get(), whole);
    }
}

TEST(ApiTargetResults, ProfilesThatMakeNoSuchTargetsRefuse)
{
    struct Case {
        APP_PROFILE profile;
        const char* sensorText;
        const char* trackerText;
    };
    // A null text skips that getter. Tracker targets are allowed on the tracker profile, and
    // sensor and imaging targets on the imaging profile.
    const Case cases[] = {
        {SENVARO_PROFILE_TRACKER, "This function can not be called in Tracker Profile", nullptr},
        {SENVARO_PROFILE_WIDE_BAND, "This function can not be called in wide band Profile",
         "This function can not be called in wide band Profile"},
        {SENVARO_PROFILE_KNOCK_KNOCK, "Capability not supported in this profile!",
         "Profile must be tracker for this function"},
        {SENVARO_PROFILE_IMAGING, nullptr, "Profile must be tracker for this function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        ApiFixture api;
        StartScanning(c.profile);
        // The counts start at 77 so that any write by a refused call shows in the sum below.
        Targets<SensorTarget_struct> s{nullptr, 77};
        Targets<ImagingTarget_struct> i{nullptr, 77};
        Targets<TrackerTarget_struct> t{nullptr, 77};
        if (c.sensorText) {
            EXPECT_REFUSED(Senvaro_GetSensorTargets(&s.values, &s.count), c.sensorText);
            EXPECT_REFUSED(Senvaro_GetImagingTargets(&i.values, &i.count), c.sensorText);
        }
        if (c.trackerText)
            EXPECT_REFUSED(Senvaro_GetTrackerTargets(&t.values, &t.count), c.trackerText);
        // A sum of 3 * 77 means that no refused call and no skipped call changed a count.
        EXPECT_EQ(s.count + i.count + t.count, 3 * 77);
    }
}

TEST(ApiTargetResults, ImagingTargetIsThePipeNearTheMiddle)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_IMAGING);
    // Without stud finder and surface test only the pipe can be reported.
    ASSERT_OK(SenvaroAPI_DisableFeature(3));
    StandInImagingBlock& block = api.standIns.LastBlock();
    // The pipe is given in radians and metres. It comes back as 90 degrees, y 1 cm and z 20 cm,
    // with x at 0 and auxValue at -1.
    block.pipe = {true, -M_PI / 2, 0.01, 0.2, 3.5};
    Targets<ImagingTarget_struct> t;
    ASSERT_OK(Senvaro_GetImagingTargets(&t.values, &t.count));
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(t.values[0].kind, 1);
    EXPECT_NEAR(t.values[0].angleDeg, 90.0, 1e-9);
    EXPECT_NEAR(t.values[0].xCm, 0.0, 1e-9);
    EXPECT_NEAR(t.values[0].yCm, 1.0, 1e-9);
    EXPECT_NEAR(t.values[0].zCm, 20.0, 1e-9);
    EXPECT_EQ(t.values[0].auxValue, -1.0);
    EXPECT_EQ(t.values[0].amplitude, 3.5);
    EXPECT_EQ(api.standIns.counter->Get("Block.GeneratePipeImage"), 1);

    // The pipe image is made once per frame.
    ASSERT_OK(Senvaro_GetImagingTargets(&t.values, &t.count));
    // The counter is still 1 after a second call in the same frame.
    EXPECT_EQ(api.standIns.counter->Get("Block.GeneratePipeImage"), 1);

    struct Case {
        double angle;
        double offset;
        int32_t count;
        double angleDeg;
    };
    // -3.5 rad is -200.535 degrees. Negated, as -π/2 became 90 above, it is 200.535. The offset
    // cases put the limit between 1.99 cm and 3 cm.
    const Case cases[] = {
        {0.0, 0.03, 0, 0},        // 3 cm off the middle line
        {-3.5, 0.001, 1, 20.535},  // 200.5 degrees folds back by 180
        {0.0, 0.0199, 1, 0.0},    // just inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        // Each case sets a new pipe and triggers, so its result is made afresh.
        block.pipe = {true, c.angle, c.offset, 0.1, 1.0};
        ASSERT_OK(Senvaro_Trigger());
        ASSERT_OK(Senvaro_GetImagingTargets(&t.values, &t.count));
        ASSERT_EQ(t.count, c.count);
        if (c.count == 1) {
            EXPECT_NEAR(t.values[0].angleDeg, c.angleDeg, 1e-3);
        }
    }
    // A pipe that is not found gives no target at all.
    block.pipe.found = false;
    ASSERT_OK(Senvaro_Trigger());
    ASSERT_OK(Senvaro_GetImagingTargets(&t.values, &t.count));
    EXPECT_EQ(t.count, 0);
}

TEST(ApiTargetResults, TrackerTargetsAndTheAssumedFrameRate)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_TRACKER);
    StandInTracker& tracker = *api.standIns.trackers->back();
    tracker.targetCount = 2;
    // Each row is one target: x, y and z in metres, then the amplitude. The getter returns cm, so
    // 0.1 becomes 10 and 2.0 becomes 200.
    tracker.targets = Xalgo::XMat<double>(2, 4);
    tracker.targets << 0.1, 0.2, 0.3, 9.0, -1.0, 0.0, 2.0, 0.5;
    Targets<TrackerTarget_struct> t;
    // The clock moves 0.1 s before each call. The rate reaches the tracker once, at the 30th call,
    // and the 31st call adds none.
    for (int call = 1; call <= 31; ++call) {
        api.standIns.clock->AdvanceSeconds(0.1);
        ASSERT_OK(Senvaro_GetTrackerTargets(&t.values, &t.count));
        EXPECT_EQ(tracker.frameRates.size(), call >= 30 ? 1u : 0u);
    }
    EXPECT_EQ(tracker.frameRates, std::vector<double>{10.0});  // 30 calls in 3 s
    ASSERT_EQ(t.count, 2);
    EXPECT_DOUBLE_EQ(t.values[0].xCm, 10.0);
    EXPECT_DOUBLE_EQ(t.values[1].zCm, 200.0);
    EXPECT_EQ(t.values[1].amplitude, 0.5);

    // A count beyond the matrix fails and leaves the earlier result as it
    // was.
    tracker.targetCount = 3;
    Targets<TrackerTarget_struct> failed{nullptr, 77};
    EXPECT_REFUSED(Senvaro_GetTrackerTargets(&failed.values, &failed.count), "Internal error: Type 1");
    EXPECT_EQ(failed.count, 77);
    // The outputs keep their values, and the earlier buffer still holds the earlier targets.
    EXPECT_EQ(failed.values, nullptr);
    EXPECT_DOUBLE_EQ(t.values[0].xCm, 10.0);
    EXPECT_EQ(t.values[1].amplitude, 0.5);
}

TEST(ApiTargetResults, TrackerRateNeedsATrigger)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    ASSERT_OK(Senvaro_Start());
    Targets<TrackerTarget_struct> t;
    // Start without Trigger and without moving the clock, so thirty calls pass no rate to the
    // tracker.
    for (int call = 0; call < 30; ++call)
        ASSERT_OK(Senvaro_GetTrackerTargets(&t.values, &t.count));
    EXPECT_TRUE(api.standIns.trackers->back()->frameRates.empty());
}

TEST(ApiTargetResults, AntennaPairsOnceAProfileIsSet)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    Targets<AntennaPair_struct> p{nullptr, 77};
    // Before a profile is set there are no pairs to report.
    EXPECT_REFUSED(Senvaro_GetAntennaPairs(&p.values, &p.count),
                   "This function works only in configured/calibrating/scanning state");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_GetAntennaPairs(&p.values, &p.count));
    const auto& pairs = api.standIns.LastBlock().pairs;
    // The exported pairs are the block's pairs in the block's order, so the first tx and the last
    // rx match.
    ASSERT_EQ(p.count, static_cast<int32_t>(pairs.size()));
    ASSERT_GT(p.count, 0);
    EXPECT_EQ(p.values[0].txAntenna, pairs[0].tx);
    EXPECT_EQ(p.values[p.count - 1].rxAntenna, pairs.back().rx);
}

TEST(ApiKnockKnock, WallImagePixelsAxesAndTheStoredImage)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_KNOCK_KNOCK);
    StandInKnockKnock& algorithm = *api.standIns.knockKnocks->back();
    // A non-null start value, so that the null written below can be seen.
    int32_t* image = reinterpret_cast<int32_t*>(&algorithm);
    int32_t sizeX = -1, sizeY = -1;
    bool fresh = true;
    double left = -1, right = -1, bottom = -1, top = -1;
    // No snapshot has been made yet, so the call succeeds with a null image, zero sizes, no fresh
    // flag and zero bounds.
    ASSERT_OK(Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, &fresh, &left, &right, &bottom, &top, false));
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(sizeX + sizeY, 0);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(left + right + bottom + top, 0.0);

    algorithm.snapshot = [](Korvat::KnockKnockSnapshot& out) { return WallImage(out, 2, 3); };
    // With the last argument true, the algorithm's SnapshotFinal is counted once.
    ASSERT_OK(Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, &fresh, &left, &right, &bottom, &top, true));
    EXPECT_EQ(api.standIns.counter->Get("KnockKnock.SnapshotFinal"), 1);
    ASSERT_EQ(sizeX, 2);
    ASSERT_EQ(sizeY, 3);
    EXPECT_TRUE(fresh);
    // Last y row first, x fastest; red x / 4, green y / 4.
    const int32_t g2 = static_cast<int32_t>(0.5 * 255) << 8;
    const int32_t g1 = static_cast<int32_t>(0.25 * 255) << 8;
    const int32_t r1 = static_cast<int32_t>(0.25 * 255) << 16;
    EXPECT_EQ(std::vector<int32_t>(image, image + 6), (std::vector<int32_t>{g2, r1 | g2, g1, r1 | g1, 0, r1}));
    // The bounds are the first and last axis values in cm: 0.25 m and 1.5 m in x, -0.5 m and 0.5 m
    // in y.
    EXPECT_DOUBLE_EQ(left, 25.0);
    EXPECT_DOUBLE_EQ(right, 150.0);
    EXPECT_DOUBLE_EQ(bottom, -50.0);
    EXPECT_DOUBLE_EQ(top, 50.0);

    // An empty snapshot keeps the stored image; optional outputs may be null.
    algorithm.snapshot = nullptr;
    int32_t* again = nullptr;
    ASSERT_OK(Senvaro_GetRawKnockKnockImage(&again, &sizeX, &sizeY, &fresh, nullptr, nullptr, nullptr, nullptr, false));
    // The pointer and sizes are the same as before, but the image is not fresh.
    EXPECT_EQ(again, image);
    EXPECT_EQ(sizeX, 2);
    EXPECT_FALSE(fresh);

    // A start clears the stored sizes only.
    ASSERT_OK(Senvaro_Stop());
    ASSERT_OK(Senvaro_Start());
    // The fresh output may be null as well.
    ASSERT_OK(Senvaro_GetRawKnockKnockImage(&again, &sizeX, &sizeY, nullptr, &left, nullptr, nullptr, nullptr, false));
    EXPECT_EQ(again, image);
    // Stop and Start zero the sizes, while the pointer and the bounds stay.
    EXPECT_EQ(sizeX + sizeY, 0);
    EXPECT_DOUBLE_EQ(left, 25.0);
}

TEST(ApiKnockKnock, PackedColourAndBrokenSnapshots)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_KNOCK_KNOCK);
    StandInKnockKnock& algorithm = *api.standIns.knockKnocks->back();
    int32_t* image = nullptr;
    int32_t sizeX = 0, sizeY = 0;
    algorithm.snapshot = [](Korvat::KnockKnockSnapshot& out) {
        out.rgb = Korvat::Matrix3D<float>(1, 1, 3);
        out.rgb(0, 0, 0) = 1.0f;
        out.rgb(0, 0, 2) = 0.5f;
        out.xAxis = out.yAxis = {0.0};
        return true;
    };
    ASSERT_OK(Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, nullptr, nullptr, nullptr, nullptr, nullptr, false));
    // Red 1.0 gives 255 << 16 = 0xFF0000 and blue 0.5 gives 127 (127.5 truncated), so the pixel is
    // 0xFF007F with green at 0.
    EXPECT_EQ(image[0], 0xFF007F);

    // Too few channels, or an empty axis, fail without touching the stored
    // image.
    const std::function<bool(Korvat::KnockKnockSnapshot&)> broken[] = {
        [](Korvat::KnockKnockSnapshot& out) {
            out.rgb = Korvat::Matrix3D<float>(2, 2, 2);
            out.xAxis = out.yAxis = {0.0};
            return true;
        },
        [](Korvat::KnockKnockSnapshot& out) {
            WallImage(out, 2, 2);
            out.yAxis.clear();
            return true;
        },
    };
    for (const auto& snapshot : broken) {
        algorithm.snapshot = snapshot;
        int32_t* untouched = nullptr;
        EXPECT_REFUSED(Senvaro_GetRawKnockKnockImage(&untouched, &sizeX, &sizeY, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, false),
                       "Internal error: Type 1");
        EXPECT_EQ(untouched, nullptr);
        // The earlier image still holds its pixel after each failure.
        EXPECT_EQ(image[0], 0xFF007F);
    }
}

TEST(ApiKnockKnock, MovementStatusBothWays)
{
    ApiFixture api;
    EXPECT_OK(Senvaro_SetKnockKnockMovementStatus(7));  // ignored, in any state
    EXPECT_OK(Senvaro_SetKnockKnockMovementStatus(0));
    StartScanning(SENVARO_PROFILE_KNOCK_KNOCK);
    StandInKnockKnock& algorithm = *api.standIns.knockKnocks->back();
    bool flags[5] = {true, true, true, true, true};
    int32_t direction = -1;
    auto read = [&] {
        return Senvaro_GetKnockKnockMovementStatus(&flags[0], &flags[1], &flags[2], &flags[3], &flags[4], &direction);
    };
    // With no motion yet, all five flags are false and the direction is 0.
    ASSERT_OK(read());
    EXPECT_EQ(std::vector<bool>(flags, flags + 5), std::vector<bool>(5, false));
    EXPECT_EQ(direction, 0);

    struct Case {
        bool hasVelocity;
        double velocity;
        const char* text;
        double confidence;
        bool zero, one;
        int32_t direction;
    };
    // A direction is returned for +X, -Y and -X with a velocity, and for +Y without one at
    // confidence 1.0. Confidence 0.99, NaN or an empty text give 0. The fourth and fifth flags are
    // set only with a velocity of 0 and of 1.
    const Case cases[] = {
        {true, 0.0, "+X", 1.0, true, false, 1},  {true, 1.0, "-Y", 2.0, false, true, 2},
        {true, 0.5, "-X", 1.0, false, false, 3}, {false, 0.0, "+Y", 1.0, false, false, 4},
        {false, 0.0, "+Y", 0.99, false, false, 0}, {false, 0.0, "+X", NAN, false, false, 0},
        {false, 0.0, "", 5.0, false, false, 0},
    };
    algorithm.hasMotion = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // In every case the first three motion fields set the first three flags.
        algorithm.motion = {true, false, true, c.hasVelocity, c.velocity, c.text, c.confidence};
        ASSERT_OK(read());
        EXPECT_TRUE(flags[0]);
        EXPECT_FALSE(flags[1]);
        EXPECT_TRUE(flags[2]);
        EXPECT_EQ(flags[3], c.zero);
        EXPECT_EQ(flags[4], c.one);
        EXPECT_EQ(direction, c.direction);
    }
    algorithm.motion.direction = "sideways";
    // An unknown direction text is refused.
    EXPECT_REFUSED(read(), "Internal error: Type 1");

    // Codes 0 and 9 set no direction, while 2, 1, 4 and 3 give down, right, up and left in the
    // order they were sent.
    for (const int32_t code : {2, 0, 9, 1, 4, 3})
        EXPECT_OK(Senvaro_SetKnockKnockMovementStatus(code));
    EXPECT_EQ(algorithm.directionsSet, (std::vector<std::string>{"down", "right", "up", "left"}));
}

TEST(ApiKnockKnock, OtherProfilesAndStatesRefuse)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_KNOCK_KNOCK));
    int32_t* image = nullptr;
    int32_t sizeX = 0, sizeY = 0;
    const char* notRunning = "State must be calibrating or scanning before calling this function";
    // With the profile set but the session not started, both knock-knock calls are refused.
    EXPECT_REFUSED(Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 false),
                   notRunning);
    EXPECT_REFUSED(Senvaro_SetKnockKnockMovementStatus(1), notRunning);
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    ASSERT_OK(Senvaro_Start());
    // Once started on the tracker profile, the knock-knock calls are refused for the wrong
    // profile.
    EXPECT_REFUSED(Senvaro_SetKnockKnockMovementStatus(1), "Profile must be knockKnock for this function");
    bool f[5];
    int32_t d = 0;
    EXPECT_REFUSED(Senvaro_GetKnockKnockMovementStatus(&f[0], &f[1], &f[2], &f[3], &f[4], &d),
                   "Profile must be knockKnock for this function");
}
