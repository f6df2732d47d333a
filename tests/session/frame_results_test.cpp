// What the C interface reports for a frame, on the simulated sensor replaying
// free-space scenes through the library's own imaging block: the same answer
// whatever getters the application calls, in whatever order, on whichever
// frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

}  // namespace
}  // namespace SessionTest
