// Threshold, tracker acquisition threshold and dynamic image filter exports.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "demo_settings/DemoSettings.h"
#include "session/support/ApiFixture.h"

using namespace SessionTest;

namespace {

double Threshold()
{
    double value = -1;
    EXPECT_EQ(Senvaro_GetThreshold(&value), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
    return value;
}

FILTER_TYPE Filter()
{
    FILTER_TYPE value = -1;
    EXPECT_EQ(Senvaro_GetDynamicImageFilter(&value), SENVARO_RESULT_SUCCESS) << Senvaro_GetErrorString();
    return value;
}

}  // namespace

TEST(ApiThreshold, ImagingBlockKeepsTheFractionAndRefusesOutOfBounds)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    EXPECT_REFUSED(Senvaro_SetThreshold(10), "This function works only in configured/calibrating/scanning state");
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    EXPECT_NEAR(Threshold(), 20.0, 1e-12);
    for (const double accepted : {0.0, 100.0, 37.5}) {
        EXPECT_OK(Senvaro_SetThreshold(accepted));
        EXPECT_NEAR(Threshold(), accepted, 1e-12);
    }
    EXPECT_NEAR(api.standIns.LastBlock().threshold, 0.375, 1e-15);
    for (const double refused : {100.5, -0.1, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(refused);
        EXPECT_REFUSED(Senvaro_SetThreshold(refused), "Threshold is out of bounds");
        EXPECT_NEAR(Threshold(), 37.5, 1e-12);
    }
    EXPECT_REFUSED(Senvaro_SetTrackerAquisitionThreshold(50), "This function is only supported for tracker profile");
    ASSERT_OK(Senvaro_Start());
    EXPECT_OK(Senvaro_SetThreshold(12));
    EXPECT_NEAR(Threshold(), 12.0, 1e-12);
}

TEST(ApiThreshold, TrackerScalesByTheProfilesFactor)
{
    for (const char* factor : {"2.5", "0"}) {
        SCOPED_TRACE(factor);
        SettingsFolder settings;
        settings.SetProfileParameter("Tracker", "thresholdFactor", factor);  // "Tracker_thresholdFactor"
        StandIns standIns;
        standIns.Install();
        ASSERT_OK(Senvaro_Initialize(settings.WriteIniConfig("test.ini").c_str()));
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
        EXPECT_EQ(Threshold(), 0.0);
        ASSERT_OK(Senvaro_SetThreshold(35));
        const double stored = standIns.trackers->back()->params.threshold;
        if (std::string(factor) == "0") {
            EXPECT_EQ(stored, 0.0);
            // No division by the zero factor.
            EXPECT_EQ(Threshold(), 0.0);
        } else {
            EXPECT_NEAR(stored, 0.35 * 2.5, 1e-15);
            EXPECT_NEAR(Threshold(), 35.0, 1e-12);
        }
        // The acquisition threshold reaches the tracker unchanged and unchecked.
        EXPECT_OK(Senvaro_SetTrackerAquisitionThreshold(-250.5));
        ASSERT_EQ(standIns.trackers->back()->acquisition.size(), 1u);
        EXPECT_EQ(standIns.trackers->back()->acquisition[0], -250.5);
        ASSERT_OK(Senvaro_Clean());
    }
}

// The tracker scales its detection thresholds on every acquisition threshold
// it is handed, each on top of the last, so every call is handed on; a
// threshold restarts it, so only a changed one is. What a tracker was handed
// is in force until a profile set makes a new tracker.
TEST(ApiThreshold, TrackerIsHandedEveryAcquisitionThresholdAndOnlyAChangedThreshold)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    struct Step {
        const char* call;  // "profile" sets Tracker (again)
        double value;
        // What the current tracker has been handed since it was made.
        std::vector<double> acquisitions;
        int thresholds;
    };
    const Step steps[] = {
        {"profile", 0, {}, 0},
        {"acquisition", 40, {40}, 0},
        {"acquisition", 40, {40, 40}, 0},
        {"threshold", 0, {40, 40}, 0},
        {"threshold", 35, {40, 40}, 1},
        {"threshold", 35, {40, 40}, 1},
        {"acquisition", 60, {40, 40, 60}, 1},
        {"threshold", 0, {40, 40, 60}, 2},
        {"profile", 0, {}, 0},
        {"threshold", 35, {}, 1},
        {"threshold", 35, {}, 1},
    };
    int arenaSetsBefore = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + s.call + " " + std::to_string(s.value));
        const std::string call = s.call;
        if (call == "profile") {
            ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
            arenaSetsBefore = api.standIns.counter->Get("Tracker.SetArenaParams");
        } else if (call == "acquisition") {
            ASSERT_OK(Senvaro_SetTrackerAquisitionThreshold(s.value));
        } else {
            ASSERT_OK(Senvaro_SetThreshold(s.value));
            EXPECT_EQ(Threshold(), s.value);
        }
        EXPECT_EQ(api.standIns.trackers->back()->acquisition, s.acquisitions);
        EXPECT_EQ(api.standIns.counter->Get("Tracker.SetArenaParams") - arenaSetsBefore, s.thresholds);
    }
}

TEST(ApiFilter, CodesAreCheckedBeforeTheSessionAndReadBack)
{
    ApiFixture api;
    EXPECT_REFUSED(Senvaro_SetDynamicImageFilter(3), "Invalid dynamic image filter");
    EXPECT_REFUSED(Senvaro_SetDynamicImageFilter(-1), "Invalid dynamic image filter");
    EXPECT_REFUSED(Senvaro_SetDynamicImageFilter(1), "Device must be connected before calling SetDynamicImageFilter");
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    for (const FILTER_TYPE code : {SENVARO_FILTER_DERIVATIVE, SENVARO_FILTER_MTI, SENVARO_FILTER_NONE}) {
        SCOPED_TRACE(code);
        ASSERT_OK(Senvaro_SetDynamicImageFilter(code));
        EXPECT_EQ(Filter(), code);
    }
    ASSERT_OK(Senvaro_Start());
    EXPECT_REFUSED(Senvaro_SetDynamicImageFilter(2), "This function works only in configured state");
    EXPECT_EQ(Filter(), SENVARO_FILTER_NONE);
    // A code the block reports outside the three is refused on the way out.
    api.standIns.LastBlock().filter = 9;
    FILTER_TYPE untouched = 77;
    EXPECT_REFUSED(Senvaro_GetDynamicImageFilter(&untouched), "Invalid dynamic image filter");
    EXPECT_EQ(untouched, 77);
}

TEST(ApiFilter, TrackerTakesFilterNames)
{
    ApiFixture api;
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
    StandInTracker& tracker = *api.standIns.trackers->back();
    struct Case {
        FILTER_TYPE code;
        const char* name;
    };
    for (const Case& c : {Case{1, "Derivative"}, Case{2, "MTI"}, Case{0, ""}}) {
        SCOPED_TRACE(c.code);
        ASSERT_OK(Senvaro_SetDynamicImageFilter(c.code));
        EXPECT_EQ(tracker.filterName, c.name);
        EXPECT_EQ(Filter(), c.code);
    }
    tracker.filterName = "Median";
    FILTER_TYPE untouched = 77;
    EXPECT_REFUSED(Senvaro_GetDynamicImageFilter(&untouched), "Error getting dynamic filter type!");
}

namespace {

// A reflector walking away from the array, over noise: a temporal filter
// shows something on every frame.
void WriteWalkingReflector(const SettingsFolder& settings, const std::string& profile, int frames)
{
    DemoSettings::Scene scene;
    scene.noiseSigma = 1e-4;
    scene.noiseSeed = 7;
    scene.reflectorsAt = [](int frame, double) {
        const double r = 0.2 + 0.01 * frame;
        return std::vector<DemoSettings::Reflector>{{{0.02, -0.01, r}, r * r}};
    };
    const DemoSettings::ProfileAxes axes = DemoSettings::ReadProfileAxes(settings.folder(), profile);
    DemoSettings::WriteScenePhasorSet(settings.folder() + "/Phasors/" + profile, scene, axes.frequencies_Hz,
                                      axes.pairs, frames);
}

std::string ImageText()
{
    int32_t* values = nullptr;
    int32_t s1 = 0, s2 = 0, s3 = 0;
    double power = -1;
    EXPECT_OK(Senvaro_GetRawImage(&values, &s1, &s2, &s3, &power));
    std::string text = std::to_string(power) + ":";
    for (long i = 0; values && i < long(s1) * s2 * s3; ++i)
        text += " " + std::to_string(values[i]);
    return text;
}

std::string TargetsText()
{
    SensorTarget_struct* targets = nullptr;
    int32_t count = 0;
    EXPECT_OK(Senvaro_GetSensorTargets(&targets, &count));
    std::string text = std::to_string(count) + " targets";
    for (int32_t i = 0; targets && i < count; ++i)
        text += " (" + std::to_string(targets[i].zCm) + " " + std::to_string(targets[i].amplitude) + ")";
    return text;
}

// Whether the image part of a frame's text has power 0 and only 0 values.
bool AllZero(const std::string& frame)
{
    const std::string image = frame.substr(0, frame.find('|'));
    return image.find_first_not_of("0.: ") == std::string::npos;
}

}  // namespace

// An application that applies its settings again on every frame: a setter
// given the value in force leaves the imaging block as it is, so every frame
// images as in a session without the call, with the temporal filter running
// on; a changed value restarts the filter, whose first image is then empty.
TEST(ApiFilter, AValueAlreadyInForceLeavesTheTemporalFilterRunning)
{
    constexpr int kFrames = 8;
    struct Profile {
        const char* name;
        APP_PROFILE code;
    };
    struct Setter {
        const char* name;
        std::function<SENVARO_RESULT(int frame)> call;
        // Between frames 4 and 5 the session is stopped, and the setter is
        // called while configured.
        bool whileStopped;
    };
    const Setter setters[] = {
        {"none", nullptr, false},
        {"DielectricConstant 1", [](int) { return Senvaro_SetAdvancedParameter("DielectricConstant", 1.0); }, false},
        {"SetThreshold(0)", [](int) { return Senvaro_SetThreshold(0); }, false},
        {"AxisToReduce 1", [](int) { return Senvaro_SetAdvancedParameter("AxisToReduce", 1); }, false},
        {"the same filter", nullptr, true},
        {"DielectricConstant 4 at frame 3",
         [](int frame) {
             return frame == 3 ? Senvaro_SetAdvancedParameter("DielectricConstant", 4.0) : SENVARO_RESULT_SUCCESS;
         },
         false},
    };
    SettingsFolder settings(kFrames + 2);
    for (const Profile& p : {Profile{"Sensor", SENVARO_PROFILE_SENSOR}, Profile{"SensorNarrow", SENVARO_PROFILE_SENSOR_NARROW}}) {
        WriteWalkingReflector(settings, p.name, kFrames + 2);
        for (const FILTER_TYPE filter : {SENVARO_FILTER_MTI, SENVARO_FILTER_DERIVATIVE}) {
            std::vector<std::string> alone;
            for (const Setter& s : setters) {
                SCOPED_TRACE(std::string(p.name) + ", filter " + std::to_string(filter) + ", " + s.name);
                const std::string config = settings.folder() + "/replay-" + p.name + ".json";
                ASSERT_OK(Senvaro_Initialize(config.c_str()));
                ASSERT_OK(Senvaro_ConnectAny());
                ASSERT_OK(Senvaro_SetProfile(p.code));
                ASSERT_OK(Senvaro_SetThreshold(0));
                ASSERT_OK(Senvaro_SetDynamicImageFilter(filter));
                ASSERT_OK(Senvaro_Start());
                std::vector<std::string> images;
                for (int frame = 1; frame <= kFrames; ++frame) {
                    if (frame == 5) {
                        ASSERT_OK(Senvaro_Stop());
                        if (s.whileStopped) {
                            ASSERT_OK(Senvaro_SetDynamicImageFilter(filter));
                        }
                        ASSERT_OK(Senvaro_Start());
                    }
                    ASSERT_OK(Senvaro_Trigger());
                    const std::string before = TargetsText();
                    if (s.call && frame >= 2) {
                        ASSERT_OK(s.call(frame));
                    }
                    images.push_back(ImageText() + " | " + before + " | " + TargetsText());
                }
                Senvaro_Disconnect();
                Senvaro_Clean();
                if (!s.call && !s.whileStopped) {
                    alone = images;
                    ASSERT_FALSE(AllZero(images.back()));
                    continue;
                }
                if (s.name == setters[std::size(setters) - 1].name) {
                    EXPECT_EQ(images[1], alone[1]);
                    EXPECT_NE(images[2], alone[2]);
                    // The moving-target filter's background starts at the
                    // frame it restarts on.
                    if (filter == SENVARO_FILTER_MTI) {
                        EXPECT_TRUE(AllZero(images[2])) << images[2];
                    }
                    continue;
                }
                for (int frame = 1; frame <= kFrames; ++frame)
                    EXPECT_EQ(images[std::size_t(frame - 1)], alone[std::size_t(frame - 1)]) << "frame " << frame;
            }
        }
    }
}

namespace {

std::string TrackerTargetsText()
{
    TrackerTarget_struct* targets = nullptr;
    int32_t count = -1;
    EXPECT_OK(Senvaro_GetTrackerTargets(&targets, &count));
    std::string text = std::to_string(count) + " targets";
    for (int32_t i = 0; targets && i < count; ++i)
        text += " (" + std::to_string(targets[i].xCm) + " " + std::to_string(targets[i].yCm) + " " +
                std::to_string(targets[i].zCm) + " " + std::to_string(targets[i].amplitude) + ")";
    return text;
}

}  // namespace

// The same application on Tracker, over the demo's breathing reflector: with
// the value in force set again, the tracker's targets frame by frame are
// those of a session that set it once before the start; a changed value
// restarts the tracker, which has to lock on again.
TEST(ApiFilter, AValueAlreadyInForceLeavesTheTrackerTracking)
{
    constexpr int kFrames = 12;
    // Every session is stopped and started again between frames 6 and 7:
    // the filter can be set only then.
    constexpr int kStoppedAfter = 6;
    using Call = std::function<SENVARO_RESULT(int frame)>;
    // `before` up to frame 5, `after` from frame 6 on.
    const auto setting = [](auto set, auto before, auto after) {
        return Call([=](int frame) { return set(frame < kStoppedAfter ? before : after); });
    };
    struct Setter {
        const char* name;
        // Called with frame 0 before the start, and then with the frame's
        // number after every frame from the second on, or, where
        // `configuredOnly`, with 7 while stopped before frame 7.
        Call call;
        bool configuredOnly;
        // 0: every frame as in the session that called it only before the
        // start; else the first frame whose targets differ from it.
        int differsFrom;
    };
    const auto threshold = &Senvaro_SetThreshold;
    const auto filter = &Senvaro_SetDynamicImageFilter;
    const Setter setters[] = {
        {"threshold 0, in force since the profile", setting(threshold, 0.0, 0.0), false, 0},
        {"threshold 0.001", setting(threshold, 0.001, 0.001), false, 0},
        {"threshold 0, then 0.001 after frame 6", setting(threshold, 0.0, 0.001), false, kStoppedAfter + 1},
        {"no filter, in force since the profile", setting(filter, SENVARO_FILTER_NONE, SENVARO_FILTER_NONE), true, 0},
        {"MTI", setting(filter, SENVARO_FILTER_MTI, SENVARO_FILTER_MTI), true, 0},
        {"no filter, then MTI", setting(filter, SENVARO_FILTER_NONE, SENVARO_FILTER_MTI), true, kStoppedAfter + 1},
    };
    SettingsFolder settings(kFrames + 2);
    const std::string config = settings.folder() + "/replay-Tracker.json";
    const auto run = [&](const Setter& s, bool again) {
        std::vector<std::string> frames;
        EXPECT_OK(Senvaro_Initialize(config.c_str()));
        EXPECT_OK(Senvaro_ConnectAny());
        EXPECT_OK(Senvaro_SetProfile(SENVARO_PROFILE_TRACKER));
        EXPECT_OK(s.call(0));
        EXPECT_OK(Senvaro_Start());
        for (int frame = 1; frame <= kFrames; ++frame) {
            if (frame == kStoppedAfter + 1) {
                EXPECT_OK(Senvaro_Stop());
                if (again && s.configuredOnly) {
                    EXPECT_OK(s.call(frame));
                }
                EXPECT_OK(Senvaro_Start());
            }
            EXPECT_OK(Senvaro_Trigger());
            frames.push_back(TrackerTargetsText());
            if (again && !s.configuredOnly && frame >= 2) {
                EXPECT_OK(s.call(frame));
            }
        }
        Senvaro_Disconnect();
        Senvaro_Clean();
        return frames;
    };
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.name);
        const std::vector<std::string> once = run(s, false);
        // The tracker locks on within the frames, and keeps its target.
        ASSERT_EQ(once.back().rfind("1 targets", 0), 0u) << once.back();
        const std::vector<std::string> again = run(s, true);
        const int equalUpTo = s.differsFrom == 0 ? kFrames : s.differsFrom - 1;
        for (int frame = 1; frame <= equalUpTo; ++frame)
            EXPECT_EQ(again[std::size_t(frame - 1)], once[std::size_t(frame - 1)]) << "frame " << frame;
        if (s.differsFrom != 0) {
            EXPECT_NE(again[std::size_t(s.differsFrom - 1)], once[std::size_t(s.differsFrom - 1)]);
        }
    }
}
