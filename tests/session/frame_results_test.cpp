// What the C interface reports for a frame, on the simulated sensor replaying
// free-space scenes through the library's own imaging block: the same answer
// whatever getters the application calls, in whatever order, on whichever
// frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "SenvaroAPI.h"
#include "demo_settings/DemoSettings.h"
#include "session/support/ApiFixture.h"

namespace SessionTest {
namespace {

using DemoSettings::Reflector;

// Replaces the profile's replayed set by `frames` noiseless frames of the
// reflectors `at(frame)`. The recorder reads frame 0 at the start, so trigger
// n sees frame n.
void WriteScene(const SettingsFolder& settings, const std::string& profile, int frames,
                std::function<std::vector<Reflector>(int)> at)
{
    DemoSettings::Scene scene;
    scene.reflectorsAt = [at](int frame, double) { return at(frame); };
    const DemoSettings::ProfileAxes axes = DemoSettings::ReadProfileAxes(settings.folder(), profile);
    DemoSettings::WriteScenePhasorSet(settings.folder() + "/Phasors/" + profile, scene, axes.frequencies_Hz,
                                      axes.pairs, frames);
}

// A reflector on the array's axis at range r; its amplitude makes up for the
// spreading loss, so reflectors at different ranges image alike.
Reflector OnAxis(double r, double strength = 1.0)
{
    return Reflector{{0.0, 0.0, r}, strength * r * r};
}

void StartSensor(const SettingsFolder& settings)
{
    const std::string config = settings.folder() + "/replay-Sensor.json";
    ASSERT_OK(Senvaro_Initialize(config.c_str()));
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
    ASSERT_OK(Senvaro_SetThreshold(0));
}

void EndSession()
{
    Senvaro_Disconnect();
    Senvaro_Clean();
}

std::vector<SensorTarget_struct> SensorTargets()
{
    SensorTarget_struct* targets = nullptr;
    int32_t count = -1;
    EXPECT_OK(Senvaro_GetSensorTargets(&targets, &count));
    if (!targets || count <= 0)
        return {};
    return std::vector<SensorTarget_struct>(targets, targets + count);
}

struct Image {
    int32_t sizes[3] = {0, 0, 0};
    double power = -1;
    std::vector<int32_t> values;
};

Image RawImage()
{
    Image image;
    int32_t* values = nullptr;
    EXPECT_OK(Senvaro_GetRawImage(&values, &image.sizes[0], &image.sizes[1], &image.sizes[2], &image.power));
    if (values)
        image.values.assign(values, values + long(image.sizes[0]) * image.sizes[1] * image.sizes[2]);
    return image;
}

std::string Text(const std::vector<SensorTarget_struct>& targets)
{
    std::string text;
    for (const SensorTarget_struct& t : targets)
        text += "(" + std::to_string(t.zCm) + " cm, " + std::to_string(t.amplitude) + ") ";
    return text.empty() ? "none" : text;
}

// The reflector sits at 15 cm until frame 2 and at 39 cm from frame 3: every
// way of reading a frame gives the targets that reading them first gives.
TEST(FrameResults, SensorTargetsBelongToTheirFrameWhicheverGetterComesFirst)
{
    constexpr int kTriggers = 5;
    SettingsFolder settings(kTriggers + 2);
    WriteScene(settings, "Sensor", kTriggers + 2,
               [](int frame) { return std::vector<Reflector>{OnAxis(frame < 3 ? 0.15 : 0.39)}; });

    enum First { Targets, RawImage_, Slice, Energy };
    std::vector<std::vector<SensorTarget_struct>> byOrder[4];
    for (const First first : {Targets, RawImage_, Slice, Energy}) {
        SCOPED_TRACE(first);
        ASSERT_NO_FATAL_FAILURE(StartSensor(settings));
        ASSERT_OK(Senvaro_Start());
        for (int frame = 1; frame <= kTriggers; ++frame) {
            ASSERT_OK(Senvaro_Trigger());
            if (first == RawImage_)
                RawImage();
            if (first == Slice) {
                int32_t* slice = nullptr;
                int32_t size1 = 0, size2 = 0;
                double depth = 0, power = 0;
                EXPECT_OK(Senvaro_GetRawImageSlice(&slice, &size1, &size2, &depth, &power));
            }
            if (first == Energy) {
                double energy = 0;
                EXPECT_OK(Senvaro_GetImageEnergy(&energy));
            }
            byOrder[first].push_back(SensorTargets());
            // Asked again in the same frame: the same list.
            EXPECT_EQ(Text(SensorTargets()), Text(byOrder[first].back())) << frame;
        }
        EndSession();
    }
    for (int frame = 1; frame <= kTriggers; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<SensorTarget_struct>& targets = byOrder[Targets][std::size_t(frame - 1)];
        ASSERT_FALSE(targets.empty());
        EXPECT_NEAR(targets.front().zCm, frame < 3 ? 15 : 39, 5);
        for (const First first : {RawImage_, Slice, Energy})
            EXPECT_EQ(Text(byOrder[first][std::size_t(frame - 1)]), Text(targets)) << "order " << first;
    }
}

// With the moving-target filter a reflector appears at frame 4. An
// application that reads the image only now and then sees what one that reads
// it on every frame sees.
TEST(FrameResults, MovingTargetFilterAdvancesOnFramesNobodyLookedAt)
{
    constexpr int kTriggers = 8;
    SettingsFolder settings(kTriggers + 2);
    WriteScene(settings, "Sensor", kTriggers + 2, [](int frame) {
        std::vector<Reflector> now{OnAxis(0.15)};
        if (frame >= 4)
            now.push_back(OnAxis(0.35, 2.0));
        return now;
    });
    struct Case {
        const char* name;
        std::vector<int> readAt;
    };
    std::vector<Image> last;
    for (const Case& c : {Case{"every frame", {1, 2, 3, 4, 5, 6, 7, 8}}, Case{"some frames", {3, 4, 5, 6, 8}},
                          Case{"frame 8 only", {8}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartSensor(settings));
        ASSERT_OK(Senvaro_SetDynamicImageFilter(SENVARO_FILTER_MTI));
        ASSERT_OK(Senvaro_Start());
        for (int frame = 1; frame <= kTriggers; ++frame) {
            ASSERT_OK(Senvaro_Trigger());
            if (std::find(c.readAt.begin(), c.readAt.end(), frame) != c.readAt.end() && frame == kTriggers)
                last.push_back(RawImage());
            else if (std::find(c.readAt.begin(), c.readAt.end(), frame) != c.readAt.end())
                RawImage();
        }
        EndSession();
    }
    ASSERT_EQ(last.size(), 3u);
    EXPECT_GT(last[0].power, 0);
    for (std::size_t k = 1; k < last.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(last[k].power, last[0].power);
        EXPECT_EQ(last[k].values, last[0].values);
    }
}


// The range (cm) of the image's strongest voxel, on a polar image running
// along theta, phi, then range from `start` by `step`.
double PeakRange(const Image& image, double start, double step)
{
    const auto top = std::max_element(image.values.begin(), image.values.end());
    if (top == image.values.end())
        return -1;
    const long k = (top - image.values.begin()) / (long(image.sizes[0]) * image.sizes[1]);
    return start + step * double(k);
}

// The demo's sensor profiles image a reflector near 27 cm at its range,
// within one range step: their time signals are complex, so the range
// profile is the echo's envelope rather than its carrier fringes.
TEST(FrameResults, DemoSensorProfilesPeakAtTheReflectorsRange)
{
    struct Case {
        const char* name;
        APP_PROFILE profile;
    };
    for (const Case& c : {Case{"Sensor", SENVARO_PROFILE_SENSOR}, Case{"SensorNarrow", SENVARO_PROFILE_SENSOR_NARROW}}) {
        SCOPED_TRACE(c.name);
        SettingsFolder settings(2);
        for (const double r : {0.25, 0.255, 0.26, 0.265, 0.27, 0.275, 0.28, 0.285}) {
            WriteScene(settings, c.name, 2, [r](int) { return std::vector<Reflector>{{{0.05, -0.03, r}, 1.0}}; });
            const std::string config = settings.folder() + "/replay-" + c.name + ".json";
            ASSERT_OK(Senvaro_Initialize(config.c_str()));
            ASSERT_OK(Senvaro_ConnectAny());
            ASSERT_OK(Senvaro_SetProfile(c.profile));
            ASSERT_OK(Senvaro_SetThreshold(0));
            double start = 0, end = 0, step = 0;
            ASSERT_OK(Senvaro_GetArenaR(&start, &end, &step));
            ASSERT_OK(Senvaro_Start());
            ASSERT_OK(Senvaro_Trigger());
            const Image image = RawImage();
            EndSession();
            const double range = std::sqrt(0.05 * 0.05 + 0.03 * 0.03 + r * r) * 100;
            EXPECT_LE(std::abs(PeakRange(image, start, step) - range), step + 1e-9)
                << range << " cm peaks at " << PeakRange(image, start, step) << " cm";
        }
    }
}

// Two reflectors, at 15 and 39 cm, the farther one the stronger: both are
// listed, the stronger first, and none of the list is the same reflector
// again.
TEST(FrameResults, DemoSensorListsTwoReflectorsAtTheirRanges)
{
    SettingsFolder settings(2);
    WriteScene(settings, "Sensor", 2, [](int) { return std::vector<Reflector>{OnAxis(0.15), OnAxis(0.39, 1.5)}; });
    ASSERT_NO_FATAL_FAILURE(StartSensor(settings));
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());
    const std::vector<SensorTarget_struct> targets = SensorTargets();
    EndSession();
    SCOPED_TRACE(Text(targets));
    ASSERT_GE(targets.size(), 2u);
    EXPECT_NEAR(targets[0].zCm, 39, 5);
    EXPECT_NEAR(targets[1].zCm, 15, 5);
    for (std::size_t n = 1; n < targets.size(); ++n)
        EXPECT_GE(targets[n - 1].amplitude, targets[n].amplitude) << n;
    for (std::size_t n = 2; n < targets.size(); ++n) {
        EXPECT_GT(std::abs(targets[n].zCm - 39), 5) << n;
        EXPECT_GT(std::abs(targets[n].zCm - 15), 5) << n;
    }
}

}  // namespace
}  // namespace SessionTest
