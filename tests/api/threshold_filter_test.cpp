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
