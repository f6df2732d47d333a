// What the C interface reports for a frame, on the simulated sensor replaying
// free-space scenes through the library's own imaging block: the same answer
// whatever getters the application calls, in whatever order, on whichever
// frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "SenvaroAPI.h"
#include "Core/Algo/Source/MatFileHandler.h"
#include "demo_settings/DemoSettings.h"
#include "session/support/ApiFixture.h"

namespace SessionTest {
namespace {

using DemoSettings::Reflector;

// Replaces the profile's replayed set by `frames` frames of the scene. The
// recorder reads frame 0 at the start, so trigger n sees frame n.
void WriteScene(const SettingsFolder& settings, const std::string& profile, int frames,
                const DemoSettings::Scene& scene)
{
    const DemoSettings::ProfileAxes axes = DemoSettings::ReadProfileAxes(settings.folder(), profile);
    DemoSettings::WriteScenePhasorSet(settings.folder() + "/Phasors/" + profile, scene, axes.frequencies_Hz,
                                      axes.pairs, frames);
}

// The same with noiseless frames of the reflectors `at(frame)`.
void WriteScene(const SettingsFolder& settings, const std::string& profile, int frames,
                std::function<std::vector<Reflector>(int)> at)
{
    DemoSettings::Scene scene;
    scene.reflectorsAt = [at](int frame, double) { return at(frame); };
    WriteScene(settings, profile, frames, scene);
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

// A place in the sensor images' own axes: angles theta and phi in radians,
// range r in metres.
struct Place {
    double theta, phi, r;
    DemoSettings::Point At() const
    {
        return {r * std::sin(theta), r * std::cos(theta) * std::sin(phi), r * std::cos(theta) * std::cos(phi)};
    }
    std::string Text() const
    {
        return "(" + std::to_string(theta) + " rad, " + std::to_string(phi) + " rad, " + std::to_string(r * 100) +
               " cm)";
    }
};

// A sensor profile of the demo and how close to its range it lists a
// reflector: one range step on the 2 GHz band, two on the 0.4 GHz one,
// whose echo spans five times the range (still a quarter of its c / 2B).
struct SensorProfile {
    const char* name;
    APP_PROFILE profile;
    double rangeToleranceCm;
};
const SensorProfile kSensor{"Sensor", SENVARO_PROFILE_SENSOR, 5};
const SensorProfile kSensorNarrow{"SensorNarrow", SENVARO_PROFILE_SENSOR_NARROW, 10};

// Ends the session when it leaves its scope, a failed assertion included.
struct EndsSession {
    EndsSession() = default;
    EndsSession(const EndsSession&) = delete;
    EndsSession& operator=(const EndsSession&) = delete;
    ~EndsSession() { EndSession(); }
};

// Starts a session of the profile over its replayed set, at its defaults.
void StartAtDefaults(const SettingsFolder& settings, const SensorProfile& p)
{
    const std::string config = settings.folder() + "/replay-" + p.name + ".json";
    ASSERT_OK(Senvaro_Initialize(config.c_str()));
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(p.profile));
    ASSERT_OK(Senvaro_Start());
}

// The profile's default arena in radians and metres.
void DefaultArena(const SettingsFolder& settings, const SensorProfile& p, ArenaAxis (&axes)[3])
{
    {
        const EndsSession end;
        ASSERT_NO_FATAL_FAILURE(StartAtDefaults(settings, p));
        ASSERT_NO_FATAL_FAILURE(ReadPolarArena(axes));
    }
    for (ArenaAxis& a : axes) {
        const double unit = &a == &axes[2] ? 0.01 : M_PI / 180;
        a.start *= unit;
        a.end *= unit;
        a.step *= unit;
    }
}

// Seeded places spread uniformly over the arena.
class RandomPlaces {
public:
    RandomPlaces(const ArenaAxis (&axes)[3], unsigned seed)
        : random_(seed), theta_(axes[0].start, axes[0].end), phi_(axes[1].start, axes[1].end),
          r_(axes[2].start, axes[2].end)
    {
    }
    Place Next() { return {theta_(random_), phi_(random_), r_(random_)}; }
    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random_); }

private:
    std::mt19937 random_;
    std::uniform_real_distribution<double> theta_, phi_, r_;
};

// Targets in three dimensions, so that a target's distance is its range.
double RangeCm(const SensorTarget_struct& t)
{
    return std::hypot(t.xCm, t.yCm, t.zCm);
}

std::string RangesText(const std::vector<SensorTarget_struct>& targets)
{
    std::string text;
    for (const SensorTarget_struct& t : targets)
        text += "(" + std::to_string(RangeCm(t)) + " cm, " + std::to_string(t.amplitude) + ") ";
    return text.empty() ? "none" : text;
}

// A reflector of the demo scene's strength, one a frame, at the far corners
// of each sensor profile's default arena (where it is weakest) and at
// seeded places over it: at the default threshold each is listed once, at
// its range. Frames of the demo's noise alone list nothing.
TEST(FrameResults, DemoSensorProfilesListAReflectorAnywhereInTheirArenaAndNoNoise)
{
    constexpr unsigned kSeed = 20261215;
    constexpr int kRandomPlaces = 16, kNoiseFrames = 10;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    for (const SensorProfile& p : {kSensor, kSensorNarrow}) {
        SCOPED_TRACE(p.name);
        SettingsFolder settings(2);
        settings.SetGeneralParameter("3D_enable", "1");
        ArenaAxis arena[3];
        ASSERT_NO_FATAL_FAILURE(DefaultArena(settings, p, arena));
        std::vector<Place> places;
        for (const double theta : {arena[0].start, arena[0].end})
            for (const double phi : {arena[1].start, arena[1].end})
                places.push_back({theta, phi, arena[2].end});
        RandomPlaces random(arena, kSeed);
        for (int n = 0; n < kRandomPlaces; ++n)
            places.push_back(random.Next());

        DemoSettings::Scene scene;
        scene.noiseSigma = DemoSettings::DEMO_NOISE_SIGMA;
        scene.noiseSeed = kSeed;
        scene.reflectorsAt = [&places](int frame, double) {
            if (frame < 1 || frame > int(places.size()))
                return std::vector<Reflector>{};
            return std::vector<Reflector>{{places[std::size_t(frame - 1)].At(), DemoSettings::DEMO_REFLECTOR_AMPLITUDE}};
        };
        WriteScene(settings, p.name, int(places.size()) + 2, scene);
        {
            const EndsSession end;
            ASSERT_NO_FATAL_FAILURE(StartAtDefaults(settings, p));
            for (const Place& place : places) {
                SCOPED_TRACE(place.Text());
                ASSERT_OK(Senvaro_Trigger());
                const std::vector<SensorTarget_struct> targets = SensorTargets();
                SCOPED_TRACE(RangesText(targets));
                ASSERT_EQ(targets.size(), 1u);
                EXPECT_NEAR(RangeCm(targets[0]), place.r * 100, p.rangeToleranceCm);
            }
        }

        scene.reflectorsAt = nullptr;
        WriteScene(settings, p.name, kNoiseFrames + 2, scene);
        const EndsSession end;
        ASSERT_NO_FATAL_FAILURE(StartAtDefaults(settings, p));
        for (int frame = 1; frame <= kNoiseFrames; ++frame) {
            ASSERT_OK(Senvaro_Trigger());
            EXPECT_EQ(RangesText(SensorTargets()), "none") << "noise frame " << frame;
        }
    }
}

// Two reflectors at seeded places in the "Sensor" arena, at least 30 cm
// apart in range, one 1.25 to 2 times the other: each is listed once, at its
// range, the stronger first. Its two pairs cannot tell directions apart: the
// copy of the stronger one's image at the other edge of the arena is no
// target, and does not push the weaker one off the list. Their amplitudes
// make up for the spreading loss: a near reflector of the demo's strength
// outshines a far one by more than the stain's floor (-20 dB) lets through,
// and at 30 cm the stain along range still takes 0.38 of the stronger one's
// peak off the weaker one.
TEST(FrameResults, DemoSensorListsTwoReflectorsOnceEachStrongerFirst)
{
    constexpr unsigned kSeed = 20261216;
    constexpr int kFrames = 32;
    constexpr double kApart = 0.30, kWeaker = 5;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    SettingsFolder settings(2);
    settings.SetGeneralParameter("3D_enable", "1");
    ArenaAxis arena[3];
    ASSERT_NO_FATAL_FAILURE(DefaultArena(settings, kSensor, arena));
    struct Pair {
        Place stronger, weaker;
        double ratio;  // of the stronger's image to the weaker's
    };
    std::vector<Pair> pairs;
    RandomPlaces random(arena, kSeed);
    while (int(pairs.size()) < kFrames) {
        const Place a = random.Next(), b = random.Next();
        const double ratio = random.Uniform(1.25, 2.0);
        if (std::abs(a.r - b.r) >= kApart)
            pairs.push_back({a, b, ratio});
    }
    // Strength 1 images as a reflector of the demo's strength at the far
    // end of the arena does, 6 dB over the default threshold (the amplitude
    // makes up for the pairs' mean spreading loss); the weaker one has 5.
    const std::vector<Korvat::Interface::AntennaPair> antennas =
        DemoSettings::ReadProfileAxes(settings.folder(), kSensor.name).pairs;
    const auto spreading = [&antennas](const DemoSettings::Point& at) {
        const auto distance = [](const DemoSettings::Point& a, const DemoSettings::Point& b) {
            return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
        };
        double sum = 0;
        for (const Korvat::Interface::AntennaPair& pair : antennas)
            sum += distance(DemoSettings::AntennaPosition(pair.tx), at) *
                   distance(at, DemoSettings::AntennaPosition(pair.rx));
        return sum / double(antennas.size());
    };
    const double far = arena[2].end;
    const auto reflector = [&spreading, far](const Place& at, double strength) {
        return Reflector{at.At(), DemoSettings::DEMO_REFLECTOR_AMPLITUDE * strength * spreading(at.At()) / (far * far)};
    };
    WriteScene(settings, kSensor.name, kFrames + 2, [&](int frame) {
        if (frame < 1 || frame > kFrames)
            return std::vector<Reflector>{};
        const Pair& p = pairs[std::size_t(frame - 1)];
        return std::vector<Reflector>{reflector(p.stronger, kWeaker * p.ratio), reflector(p.weaker, kWeaker)};
    });
    const EndsSession end;
    ASSERT_NO_FATAL_FAILURE(StartAtDefaults(settings, kSensor));
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.stronger.Text() + " x" + std::to_string(p.ratio) + " and " + p.weaker.Text());
        ASSERT_OK(Senvaro_Trigger());
        const std::vector<SensorTarget_struct> targets = SensorTargets();
        SCOPED_TRACE(RangesText(targets));
        ASSERT_EQ(targets.size(), 2u);
        EXPECT_NEAR(RangeCm(targets[0]), p.stronger.r * 100, kSensor.rangeToleranceCm);
        EXPECT_NEAR(RangeCm(targets[1]), p.weaker.r * 100, kSensor.rangeToleranceCm);
        EXPECT_GE(targets[0].amplitude, targets[1].amplitude);
    }
}

// The demo's own scene as `make run` shows it (the reflector 1 m away, the
// arena from 50 to 150 cm): at the demo's threshold the reflector is listed
// once, at its range; at any threshold, 0 included, no target is listed
// twice or made of a voxel the search had already emptied.
TEST(FrameResults, TheDemoSceneListsItsReflectorOnceAndNoPlaceTwice)
{
    constexpr int kTriggers = 5;
    const DemoSettings::Point& at = DemoSettings::DEMO_BREATHING_REFLECTOR;
    const double range = std::hypot(at.x, at.y, at.z) * 100;
    for (const SensorProfile& p : {kSensor, kSensorNarrow}) {
        for (const double threshold : {0.0, 1.0, 5.0}) {
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(threshold) + " %");
            SettingsFolder settings(kTriggers + 2);
            const EndsSession end;
            const std::string config = settings.folder() + "/replay-" + p.name + ".json";
            ASSERT_OK(Senvaro_Initialize(config.c_str()));
            ASSERT_OK(Senvaro_ConnectAny());
            ASSERT_OK(Senvaro_SetProfile(p.profile));
            ASSERT_OK(Senvaro_SetThreshold(threshold));
            ASSERT_OK(Senvaro_SetArenaR(50, 150, 5));
            ASSERT_OK(Senvaro_Start());
            for (int frame = 1; frame <= kTriggers; ++frame)
                ASSERT_OK(Senvaro_Trigger());
            const std::vector<SensorTarget_struct> targets = SensorTargets();
            SCOPED_TRACE(RangesText(targets));
            ASSERT_FALSE(targets.empty());
            EXPECT_NEAR(RangeCm(targets[0]), range, p.rangeToleranceCm);
            for (std::size_t n = 0; n < targets.size(); ++n) {
                EXPECT_GT(targets[n].amplitude, 0) << n;
                for (std::size_t m = 0; m < n; ++m)
                    EXPECT_GT(std::hypot(targets[n].xCm - targets[m].xCm, targets[n].yCm - targets[m].yCm,
                                         targets[n].zCm - targets[m].zCm),
                              0.1)
                        << "targets " << m << " and " << n;
            }
            if (threshold == 5.0) {
                EXPECT_EQ(targets.size(), 1u);
            }
        }
    }
}

// A reflector of the demo's strength times `strength` (spreading loss
// included) at a place in the profile's own axes.
struct Placed {
    Place at;
    double strength;
};

// Changes a profile's imaging configuration file ("Cfg" and "C"), as a
// user's settings may hold it.
void EditImagingFile(const SettingsFolder& settings, const std::string& profile,
                     const std::function<void(Xalgo::struct_Cfg&, Xalgo::struct_C&)>& edit)
{
    const std::string path = settings.folder() + "/" + profile + ".mat";
    Xalgo::MatFileHandler in;
    in.Load(path, "Cfg", "C");
    Xalgo::struct_Cfg cfg;
    Xalgo::struct_C constants;
    cfg.ConvFromDynamic(in.container.GetObj<Xalgo::DynamicObjContainer>("Cfg"));
    constants.ConvFromDynamic(in.container.GetObj<Xalgo::DynamicObjContainer>("C"));
    edit(cfg, constants);
    Xalgo::MatFileHandler out;
    cfg.ConvToDynamic(out.container.AddEmptyObj<Xalgo::DynamicObjContainer>("Cfg"));
    constants.ConvToDynamic(out.container.AddEmptyObj<Xalgo::DynamicObjContainer>("C"));
    out.Save(path);
    std::vector<Xalgo::struct_Measurements> records(2);
    records[0].Tag = "Measurement";
    records[1].Tag = "Leakage";
    DemoSettings::AppendMeasurements(path, "Measurements", std::move(records));
}

// Sets every stain floor of a profile's imaging configuration.
void SetStainFloors(const SettingsFolder& settings, const std::string& profile, double floordB)
{
    EditImagingFile(settings, profile, [floordB](Xalgo::struct_Cfg& cfg, Xalgo::struct_C&) {
        cfg.GetLocations.AssumedStainFloordB = Xalgo::XMatD::Constant(1, 6, floordB);
    });
}

// The largest voxel of a raw image's range plane k.
int PlaneTop(const Image& image, int k)
{
    const long plane = long(image.sizes[0]) * image.sizes[1];
    return *std::max_element(image.values.begin() + k * plane, image.values.begin() + (k + 1) * plane);
}

// A raw image's largest voxel on each range plane, 0..255.
std::vector<int> RangeProfile(const Image& image)
{
    std::vector<int> profile(std::size_t(image.sizes[2]), 0);
    for (int k = 0; k < image.sizes[2]; ++k)
        profile[std::size_t(k)] = PlaneTop(image, k);
    return profile;
}

// How a session over seeded scenes runs: the range axis in cm (the
// profile's own when null), the threshold in % (the default when below 0),
// the stain floors in dB (the demo's when 0); with `profiles`, the range
// profile of each frame is kept there.
struct SceneRun {
    const ArenaAxis* range = nullptr;
    double thresholdPercent = -1;
    double floordB = 0;
    std::vector<std::vector<int>>* profiles = nullptr;
    std::vector<Image>* images = nullptr;
    std::string window;  // the profile's own when empty
};

// One session of the profile over one frame per scene: the targets of each.
std::vector<std::vector<SensorTarget_struct>> TargetsOfScenes(const SensorProfile& p,
                                                              const std::vector<std::vector<Placed>>& scenes,
                                                              double noiseSigma, const SceneRun& run)
{
    const ArenaAxis* range = run.range;
    const double thresholdPercent = run.thresholdPercent;
    SettingsFolder settings(2);
    settings.SetGeneralParameter("3D_enable", "1");
    if (run.floordB != 0)
        SetStainFloors(settings, p.name, run.floordB);
    if (!run.window.empty())
        EditImagingFile(settings, p.name,
                        [&run](Xalgo::struct_Cfg& cfg, Xalgo::struct_C&) { cfg.FreqToTime.Window.name = run.window; });
    DemoSettings::Scene scene;
    scene.noiseSigma = noiseSigma;
    scene.noiseSeed = 20261217;
    scene.reflectorsAt = [&scenes](int frame, double) {
        std::vector<Reflector> now;
        if (frame >= 1 && frame <= int(scenes.size()))
            for (const Placed& r : scenes[std::size_t(frame - 1)])
                now.push_back({r.at.At(), DemoSettings::DEMO_REFLECTOR_AMPLITUDE * r.strength});
        return now;
    };
    WriteScene(settings, p.name, int(scenes.size()) + 2, scene);
    std::vector<std::vector<SensorTarget_struct>> targets;
    const EndsSession end;
    const std::string config = settings.folder() + "/replay-" + p.name + ".json";
    EXPECT_OK(Senvaro_Initialize(config.c_str()));
    EXPECT_OK(Senvaro_ConnectAny());
    EXPECT_OK(Senvaro_SetProfile(p.profile));
    if (range) {
        EXPECT_OK(Senvaro_SetArenaR(range->start, range->end, range->step));
    }
    if (thresholdPercent >= 0) {
        EXPECT_OK(Senvaro_SetThreshold(thresholdPercent));
    }
    EXPECT_OK(Senvaro_Start());
    for (std::size_t n = 0; n < scenes.size(); ++n) {
        EXPECT_OK(Senvaro_Trigger());
        targets.push_back(SensorTargets());
        if (!run.profiles && !run.images)
            continue;
        Image image = RawImage();
        if (run.profiles)
            run.profiles->push_back(RangeProfile(image));
        if (run.images)
            run.images->push_back(std::move(image));
    }
    return targets;
}

// The same at the demo's stain floors.
std::vector<std::vector<SensorTarget_struct>> TargetsOfScenes(const SensorProfile& p,
                                                              const std::vector<std::vector<Placed>>& scenes,
                                                              double noiseSigma, const ArenaAxis* range = nullptr,
                                                              double thresholdPercent = -1)
{
    SceneRun run;
    run.range = range;
    run.thresholdPercent = thresholdPercent;
    return TargetsOfScenes(p, scenes, noiseSigma, run);
}

std::string SceneText(const std::vector<Placed>& scene)
{
    std::string text;
    for (const Placed& r : scene)
        text += r.at.Text() + " x" + std::to_string(r.strength) + " ";
    return text;
}

// Each reflector of a scene listed once, at its range, and nothing else.
// With two, the one's echo tilts the other's peak: its refined range may lie
// a centimetre off.
void ExpectListedOnceEach(const SensorProfile& p, const std::vector<Placed>& scene,
                          const std::vector<SensorTarget_struct>& targets)
{
    const double tolerance = p.rangeToleranceCm + (scene.size() > 1 ? 1 : 0);
    SCOPED_TRACE(SceneText(scene) + "-> " + RangesText(targets));
    ASSERT_EQ(targets.size(), scene.size());
    std::vector<bool> taken(scene.size(), false);
    for (const SensorTarget_struct& t : targets) {
        const double r = RangeCm(t);
        std::size_t best = scene.size();
        for (std::size_t k = 0; k < scene.size(); ++k) {
            const double off = std::abs(r - scene[k].at.r * 100);
            if (!taken[k] && off <= tolerance &&
                (best == scene.size() || off < std::abs(r - scene[best].at.r * 100)))
                best = k;
        }
        ASSERT_LT(best, scene.size()) << "a target at " << r << " cm is none of the reflectors";
        taken[best] = true;
    }
}

// Two reflectors at different ranges on "Sensor", on the array's axis:
// where the farther one's own range peak stands clear of the nearer one's
// echo, both are listed once, each at its range; where it is only a
// shoulder of the nearer one's lobe (20 & 40 cm) or the two echoes merge
// into one lobe, one target.
TEST(FrameResults, DemoSensorListsASecondReflectorWhereItsImageShowsIt)
{
    struct Case {
        double near, far;  // cm
        double nearStrength, farStrength;
        bool both;
    };
    // 20 and 40 times a reflector whose amplitude makes up for the
    // spreading loss.
    const double s15 = 20 * 0.15 * 0.15 / DemoSettings::DEMO_REFLECTOR_AMPLITUDE,
                 s39 = 40 * 0.39 * 0.39 / DemoSettings::DEMO_REFLECTOR_AMPLITUDE;
    const Case cases[] = {
        {10, 40, 1, 1, true},   {20, 50, 1, 1, true},   {30, 50, 1, 1, true},     {15, 39, s15, s39, true},
        {20, 40, 1, 1, false},  {10, 20, 1, 1, false},  {30, 40, 1, 1, false},    {40, 50, 1, 1, false},
    };
    std::vector<std::vector<Placed>> scenes;
    for (const Case& c : cases)
        scenes.push_back({{{0, 0, c.near / 100}, c.nearStrength}, {{0, 0, c.far / 100}, c.farStrength}});
    const std::vector<std::vector<SensorTarget_struct>> targets = TargetsOfScenes(kSensor, scenes, 0);
    ASSERT_EQ(targets.size(), scenes.size());
    for (std::size_t n = 0; n < scenes.size(); ++n) {
        if (cases[n].both) {
            ExpectListedOnceEach(kSensor, scenes[n], targets[n]);
        } else {
            EXPECT_EQ(targets[n].size(), 1u) << SceneText(scenes[n]) << "-> " << RangesText(targets[n]);
        }
    }
}

// Seeded pairs of reflectors anywhere in the arena, at least 25 cm apart in
// range on "Sensor" and 1.5 m apart on "SensorNarrow" (over a range axis
// from 20 cm to 3 m), the farther one's image at least as strong as what
// the nearer one's echo leaves there: both listed once, each at its range.
// One reflector 10 and 100 times the demo's strength, near and far in the
// arena (5 cm from its start, and at 50 cm), is one target; frames of 10 times the demo's noise list none.
TEST(FrameResults, DemoSensorProfilesListSeededPairsOnceEachAndOneStrongReflectorOnce)
{
    constexpr unsigned kSeed = 20261218;
    constexpr int kPairs = 16, kNoiseFrames = 6;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    struct Profile {
        SensorProfile p;
        double apart;  // m
        bool deep;     // over the deeper range axis
    };
    const ArenaAxis deep{20, 300, 10};
    for (const Profile& c : {Profile{kSensor, 0.25, false}, Profile{kSensorNarrow, 1.5, true}}) {
        SCOPED_TRACE(c.p.name);
        SettingsFolder settings(2);
        ArenaAxis arena[3];
        ASSERT_NO_FATAL_FAILURE(DefaultArena(settings, c.p, arena));
        if (c.deep)
            arena[2] = {deep.start / 100, deep.end / 100, deep.step / 100};
        RandomPlaces random(arena, kSeed);
        std::vector<std::vector<Placed>> scenes;
        // Amplitudes that make up for the spreading loss, so that the
        // farther one images about as strongly as the nearer one.
        while (int(scenes.size()) < kPairs) {
            const Place a = random.Next(), b = random.Next();
            if (std::abs(a.r - b.r) < c.apart)
                continue;
            const double ratio = random.Uniform(0.7, 1.4);
            scenes.push_back({{a, a.r * a.r * 25}, {b, b.r * b.r * 25 * ratio}});
        }
        const std::size_t pairs = scenes.size();
        for (const double strength : {10.0, 100.0})
            for (const double r : {arena[2].start + 0.05, 0.50})
                scenes.push_back({{{random.Uniform(arena[0].start, arena[0].end),
                                    random.Uniform(arena[1].start, arena[1].end), r},
                                   strength}});
        const std::vector<std::vector<SensorTarget_struct>> targets =
            TargetsOfScenes(c.p, scenes, 0, c.deep ? &deep : nullptr);
        ASSERT_EQ(targets.size(), scenes.size());
        for (std::size_t n = 0; n < scenes.size(); ++n) {
            SCOPED_TRACE(n < pairs ? "pair " + std::to_string(n) : "one strong reflector");
            ExpectListedOnceEach(c.p, scenes[n], targets[n]);
        }
        const std::vector<std::vector<SensorTarget_struct>> noise =
            TargetsOfScenes(c.p, std::vector<std::vector<Placed>>(kNoiseFrames), 10 * DemoSettings::DEMO_NOISE_SIGMA);
        for (const std::vector<SensorTarget_struct>& frame : noise)
            EXPECT_EQ(RangesText(frame), "none") << "noise";
    }
}

// Seeded places over a profile's default arena; `At` puts one at a range.
struct ArenaPlaces {
    RandomPlaces random;
    Place At(double rCm)
    {
        const Place at = random.Next();
        return Place{at.theta, at.phi, rCm / 100};
    }
};

std::string ArenaText(const SensorProfile& p, const ArenaAxis& range)
{
    return std::string(p.name) + " over " + std::to_string(range.start) + " to " + std::to_string(range.end) + " cm";
}

void MakeArenaPlaces(const SensorProfile& p, unsigned seed, std::optional<ArenaPlaces>& places)
{
    SettingsFolder settings(2);
    ArenaAxis axes[3];
    ASSERT_NO_FATAL_FAILURE(DefaultArena(settings, p, axes));
    places.emplace(ArenaPlaces{RandomPlaces(axes, seed)});
}

// Seeded scenes over each sensor profile's arenas at thresholds from 1 to
// 20 %, with the demo's noise: two reflectors of 1 to 10 times the demo's
// strength anywhere (their echoes falling as 1/R^2, so the nearer one is
// mostly the stronger), and one reflector of 1 to 1000 times just past the
// arena's first range plane. Every target is one of the reflectors: none
// lies outside the pair's span by more than one echo's main lobe (2 c/2B:
// 15 cm on "Sensor", 75 cm on "SensorNarrow"), and one reflector is one
// target. Two echoes that merge into one lobe may be listed as one target
// between them; a peak more than a main lobe from that target is listed,
// and where the weaker echo hides in the lobe the peak it makes beside the
// other's flank can stand up to a main lobe beyond it.
TEST(FrameResults, DemoSensorProfilesListNoTargetWhereNoReflectorIs)
{
    constexpr unsigned kSeed = 20261219;
    constexpr int kPairs = 60, kSingles = 40;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    struct Arena {
        SensorProfile p;
        ArenaAxis range;                  // cm
        double apartMin, apartMax;        // of the pairs, cm
        double toleranceCm;
    };
    const Arena arenas[] = {
        {kSensor, {5, 50, 5}, 0, 45, 15},
        {kSensor, {10, 50, 5}, 0, 40, 15},
        {kSensor, {20, 150, 5}, 10, 50, 15},
        {kSensorNarrow, {20, 300, 10}, 30, 80, 75},
    };
    for (const Arena& a : arenas) {
        SCOPED_TRACE(ArenaText(a.p, a.range));
        std::optional<ArenaPlaces> places;
        ASSERT_NO_FATAL_FAILURE(MakeArenaPlaces(a.p, kSeed, places));
        RandomPlaces& random = places->random;
        const auto place = [&places](double rCm) { return places->At(rCm); };
        std::vector<std::vector<Placed>> scenes;
        while (int(scenes.size()) < kPairs) {
            const double r1 = random.Uniform(a.range.start, a.range.end), r2 = random.Uniform(a.range.start, a.range.end);
            if (std::abs(r1 - r2) < a.apartMin || std::abs(r1 - r2) > a.apartMax)
                continue;
            scenes.push_back({{place(r1), random.Uniform(1, 10)}, {place(r2), random.Uniform(1, 10)}});
        }
        for (int n = 0; n < kSingles; ++n)
            scenes.push_back({{place(a.range.start + random.Uniform(0.5, 5)), std::pow(10, random.Uniform(0, 3))}});
        for (const double threshold : {1.0, 5.0, 20.0}) {
            SCOPED_TRACE("threshold " + std::to_string(threshold) + " %");
            const std::vector<std::vector<SensorTarget_struct>> targets =
                TargetsOfScenes(a.p, scenes, DemoSettings::DEMO_NOISE_SIGMA, &a.range, threshold);
            ASSERT_EQ(targets.size(), scenes.size());
            for (std::size_t n = 0; n < scenes.size(); ++n) {
                SCOPED_TRACE(SceneText(scenes[n]) + "-> " + RangesText(targets[n]));
                double nearest = 1e9, farthest = 0;
                for (const Placed& r : scenes[n]) {
                    nearest = std::min(nearest, r.at.r * 100);
                    farthest = std::max(farthest, r.at.r * 100);
                }
                if (scenes[n].size() == 1) {
                    EXPECT_EQ(targets[n].size(), 1u) << "one reflector";
                }
                for (const SensorTarget_struct& t : targets[n]) {
                    EXPECT_GE(RangeCm(t), nearest - a.toleranceCm);
                    EXPECT_LE(RangeCm(t), farthest + a.toleranceCm);
                }
            }
        }
    }
}

// Reflectors the band resolves from each other, each with a peak of its own
// in the image, are each listed, on both the demo's stain floors (-80 dB)
// and a user's -20 dB, however close the one is to the other's lobe; and
// what two echoes about 8 to 13 cm apart beat into beyond them, a tenth of
// their height inside the farther one's lobe, is no target. One lobe whose
// top is a ridge across the angles, with two maxima on one range plane, is
// one target; the second reflector, a shoulder on its lobe, is none.
TEST(FrameResults, DemoSensorListsEachResolvedReflectorWithAPeakOfItsOwnAndNoRipple)
{
    struct Case {
        const char* name;
        std::vector<Placed> scene;
        double floordB;  // 0: the demo's
        double thresholdPercent;
        double noise;  // times the demo's
        std::vector<double> want;  // ranges listed, cm, in any order
    };
    const Case cases[] = {
        {"two equal peaks 12 cm apart", {{{0.09, 0.31, 0.284}, 2.75}, {{-0.06, 0.18, 0.410}, 5.74}}, 0, -1, 0, {29, 40}},
        {"a peak of its own on the last plane", {{{-0.03, -0.36, 0.247}, 8.4}, {{0.22, -0.20, 0.487}, 1.73}}, 0, -1, 0,
         {24.5, 49}},
        {"five times weaker, 30 cm behind, -20 dB floors", {{{0, 0, 0.15}, 1}, {{0, 0, 0.45}, 1.8}}, -20, -1, 0, {15, 45}},
        {"8.9 and 21.8 cm beat beyond them", {{{0, 0, 0.089}, 1}, {{0, 0, 0.218}, 1}}, 0, -1, 0, {}},
        {"a lobe's ridge, and a shoulder beyond it", {{{0.22, 0.03, 0.282}, 2.26}, {{0.31, -0.16, 0.477}, 4.7}}, 0, 5,
         10, {30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneRun run;
        run.floordB = c.floordB;
        run.thresholdPercent = c.thresholdPercent;
        std::vector<std::vector<int>> profiles;
        run.profiles = &profiles;
        const std::vector<SensorTarget_struct> targets =
            TargetsOfScenes(kSensor, {c.scene}, c.noise * DemoSettings::DEMO_NOISE_SIGMA, run).at(0);
        std::string profile;
        for (const int v : profiles.at(0))
            profile += " " + std::to_string(v);
        SCOPED_TRACE(SceneText(c.scene) + "-> " + RangesText(targets) + "; range profile" + profile);
        double farthest = 0;
        for (const Placed& r : c.scene)
            farthest = std::max(farthest, r.at.r * 100);
        for (const SensorTarget_struct& t : targets)
            EXPECT_LE(RangeCm(t), farthest + 8);
        if (c.want.empty())
            continue;
        EXPECT_EQ(targets.size(), c.want.size());
        for (const double want : c.want) {
            bool found = false;
            for (const SensorTarget_struct& t : targets)
                found = found || std::abs(RangeCm(t) - want) <= kSensor.rangeToleranceCm;
            EXPECT_TRUE(found) << "nothing listed at " << want << " cm";
        }
    }
}

// Seeded pairs on both sensor profiles, both stain floors and thresholds
// from 1 to 20 %: 0 to 60 cm apart on "Sensor" (0 to 3 m on
// "SensorNarrow"), echo ratios from 1:100 to 100:1, near the arena's first
// and last planes too. No target lies where no reflector is (more than one
// echo's main lobe, 2 c/2B, outside the pair's span), with the demo's
// noise; and, noiseless, a reflector with a clear peak of its own in the
// range profile, above what the threshold and the other's stain leave and,
// within a main lobe of the other, well above what its echo makes there, is
// listed.
TEST(FrameResults, DemoSensorProfilesListEveryReflectorWithAPeakOfItsOwnAndNoneWhereNoneIs)
{
    constexpr unsigned kSeed = 20261216;
    constexpr int kPairs = 150;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    struct Arena {
        SensorProfile p;
        ArenaAxis range;        // cm
        double apartMax;        // of the pairs, cm
        double mainLobeCm;      // 2 c / 2B
        double stainCm;         // the demo's range stain, 1.3 c / 2B
        double thresholdScale;  // of the profile's threshold, per %
        double matchCm;         // how far one echo tilts the other's peak
    };
    const Arena arenas[] = {
        {kSensor, {5, 50, 5}, 45, 15, 9.75, 0.04 * 1.4 / 100, 6},
        {kSensor, {20, 150, 5}, 60, 15, 9.75, 0.04 * 1.4 / 100, 6},
        {kSensorNarrow, {20, 300, 10}, 280, 75, 48.75, 0.008 * 1.4 / 100, 20},
    };
    int phantoms = 0, missed = 0, resolved = 0;
    for (const Arena& a : arenas) {
        SCOPED_TRACE(ArenaText(a.p, a.range));
        std::optional<ArenaPlaces> places;
        ASSERT_NO_FATAL_FAILURE(MakeArenaPlaces(a.p, kSeed, places));
        RandomPlaces& random = places->random;
        const auto place = [&places](double rCm) { return places->At(rCm); };
        std::vector<std::vector<Placed>> scenes;
        while (int(scenes.size()) < kPairs) {
            // A third of the pairs has one reflector within a range step of
            // the arena's first or last plane.
            const int edge = int(scenes.size()) % 3;
            double r1 = random.Uniform(a.range.start, a.range.end);
            if (edge == 1)
                r1 = a.range.start + random.Uniform(0, a.range.step);
            else if (edge == 2)
                r1 = a.range.end - random.Uniform(0, a.range.step);
            // Half of them where the band just resolves the two: 0.6 to
            // 1.7 main lobes apart.
            const double apart = scenes.size() % 2 == 0 ? random.Uniform(0, a.apartMax)
                                                        : random.Uniform(0.6, 1.7) * a.mainLobeCm;
            const double r2 = r1 + (random.Uniform(0, 1) < 0.5 ? -1 : 1) * apart;
            if (r2 < a.range.start || r2 > a.range.end)
                continue;
            // Strengths that make up for the spreading loss, the stronger 1
            // to 4 times the demo's at 20 cm, the other 1 to 100 times weaker.
            const double strong = random.Uniform(1, 4), ratio = std::pow(10, random.Uniform(0, 2));
            const bool firstStronger = random.Uniform(0, 1) < 0.5;
            const double s1 = firstStronger ? strong : strong / ratio, s2 = firstStronger ? strong / ratio : strong;
            scenes.push_back({{place(r1), s1 * 25 * r1 * r1 / 1e4}, {place(r2), s2 * 25 * r2 * r2 / 1e4}});
        }
        for (const double floordB : {0.0, -20.0})
            for (const double threshold : {1.0, 5.0, 20.0}) {
                SCOPED_TRACE("floors " + std::to_string(floordB) + " dB, threshold " + std::to_string(threshold) + " %");
                SceneRun run;
                run.range = &a.range;
                run.thresholdPercent = threshold;
                run.floordB = floordB;
                const std::vector<std::vector<SensorTarget_struct>> noisy =
                    TargetsOfScenes(a.p, scenes, DemoSettings::DEMO_NOISE_SIGMA, run);
                std::vector<std::vector<int>> profiles;
                run.profiles = &profiles;
                const std::vector<std::vector<SensorTarget_struct>> clean = TargetsOfScenes(a.p, scenes, 0, run);
                ASSERT_EQ(noisy.size(), scenes.size());
                ASSERT_EQ(clean.size(), scenes.size());
                ASSERT_EQ(profiles.size(), scenes.size());
                const double floor = std::pow(10, (floordB == 0 ? -80 : floordB) / 20);
                for (std::size_t n = 0; n < scenes.size(); ++n) {
                    const std::vector<Placed>& scene = scenes[n];
                    const double nearest = std::min(scene[0].at.r, scene[1].at.r) * 100,
                                 farthest = std::max(scene[0].at.r, scene[1].at.r) * 100;
                    for (const auto* listed : {&noisy[n], &clean[n]})
                        for (const SensorTarget_struct& t : *listed)
                            if (RangeCm(t) < nearest - a.mainLobeCm || RangeCm(t) > farthest + a.mainLobeCm) {
                                ++phantoms;
                                ADD_FAILURE() << "a target where no reflector is: " << SceneText(scene) << "-> "
                                              << RangesText(*listed);
                            }
                    const double apartCm = std::abs(scene[0].at.r - scene[1].at.r) * 100;
                    const std::vector<int>& profile = profiles[n];
                    const int top = *std::max_element(profile.begin(), profile.end());
                    double strongest = 0;
                    for (const SensorTarget_struct& t : clean[n])
                        strongest = std::max(strongest, double(t.amplitude));
                    // What the threshold and the other one's stain leave it,
                    // and within a main lobe what the other's echo makes
                    // there (a Gaussian of 1.12 c/2B, as the band's window
                    // makes it).
                    const double apart = apartCm / a.stainCm, echo = apartCm / (a.mainLobeCm / 2 * 1.12);
                    const double least = a.thresholdScale * threshold / strongest +
                                         1.2 * std::max(floor, std::exp(-0.5 * apart * apart));
                    const double ripple = apartCm <= a.mainLobeCm ? std::exp(-0.5 * echo * echo) : 0;
                    // Its own peak: the larger of the profile's two planes
                    // about its range, above either side, and not the
                    // other's.
                    int planes[2];
                    double off[2];
                    for (int m = 0; m < 2; ++m) {
                        const double at = (scene[std::size_t(m)].at.r * 100 - a.range.start) / a.range.step;
                        const int from = std::max(0, int(std::floor(at))),
                                  to = std::min(int(profile.size()) - 1, int(std::ceil(at)));
                        planes[m] = profile[std::size_t(to)] > profile[std::size_t(from)] ? to : from;
                        off[m] = std::abs(at - planes[m]);
                    }
                    for (int m = 0; m < 2; ++m) {
                        const Placed& r = scene[std::size_t(m)];
                        const int k = planes[m];
                        if (k == planes[1 - m] && off[m] > off[1 - m])
                            continue;
                        const int v = profile[std::size_t(k)];
                        const bool peak = (k == 0 || v > profile[std::size_t(k - 1)]) &&
                                          (k + 1 == int(profile.size()) || v > profile[std::size_t(k + 1)]);
                        if (!peak || v < 1.2 * top * least || (v < top && v < 1.3 * top * ripple) || v < 8)
                            continue;
                        ++resolved;
                        bool listed = false;
                        for (const SensorTarget_struct& t : clean[n])
                            listed = listed || std::abs(RangeCm(t) - r.at.r * 100) <= a.matchCm;
                        if (!listed) {
                            ++missed;
                            ADD_FAILURE() << "a reflector with a peak of its own (" << v << " of " << top
                                          << ") is not listed: " << SceneText(scene) << "-> " << RangesText(clean[n]);
                        }
                    }
                }
            }
    }
    std::cout << "[ counts   ] " << phantoms << " targets where no reflector is; " << missed << " of " << resolved
              << " resolved reflectors with a peak of their own not listed\n";
}

// The profile's threshold in % at its defaults.
void DefaultThreshold(const SensorProfile& p, double& percent)
{
    SettingsFolder settings(2);
    const EndsSession end;
    ASSERT_NO_FATAL_FAILURE(StartAtDefaults(settings, p));
    ASSERT_OK(Senvaro_GetThreshold(&percent));
}

// The largest 3-D local maximum of a raw image on the range planes from
// `from` to `to` cm; 0 if none. Touching voxels of one value are one
// maximum where none of them has a larger neighbour (of 26): one of them is
// a maximum of the image before its values were rounded.
int LargestMaximumBetween(const Image& image, const ArenaAxis& range, double from, double to)
{
    const int n1 = image.sizes[0], n2 = image.sizes[1], n3 = image.sizes[2];
    const auto index = [&](int i, int j, int k) { return std::size_t(i + n1 * (j + n2 * k)); };
    std::vector<char> seen(image.values.size(), 0);
    int largest = 0;
    for (int k = 0; k < n3; ++k) {
        const double r = range.start + k * range.step;
        if (r < from || r > to)
            continue;
        for (int j = 0; j < n2; ++j)
            for (int i = 0; i < n1; ++i) {
                const int v = image.values[index(i, j, k)];
                if (v <= largest || seen[index(i, j, k)])
                    continue;
                std::vector<std::array<int, 3>> plateau{{i, j, k}};
                seen[index(i, j, k)] = 1;
                bool top = true;
                for (std::size_t m = 0; m < plateau.size(); ++m) {
                    const auto [x0, y0, z0] = plateau[m];
                    for (int z = std::max(0, z0 - 1); z <= std::min(n3 - 1, z0 + 1); ++z)
                        for (int y = std::max(0, y0 - 1); y <= std::min(n2 - 1, y0 + 1); ++y)
                            for (int x = std::max(0, x0 - 1); x <= std::min(n1 - 1, x0 + 1); ++x) {
                                const int w = image.values[index(x, y, z)];
                                top = top && w <= v;
                                if (w == v && !seen[index(x, y, z)]) {
                                    seen[index(x, y, z)] = 1;
                                    plateau.push_back({x, y, z});
                                }
                            }
                }
                if (top)
                    largest = v;
            }
    }
    return largest;
}

// What users meet: two reflectors anywhere in the arena, of the demo's
// strength (their echoes falling as 1/R^2; on "SensorNarrow" each also 10
// times stronger to 10 times weaker), noiseless, one frame each, on the
// range steps users set. One reflector is never listed twice: no two
// targets lie closer in range than the band resolves (c/2B), however the
// top of its lobe wiggles from plane to plane on a fine step or spreads
// flat on the narrow band. A reflector with a 3-D maximum of its own in the
// image (within 3.5 cm of its range, beyond c/2B of the other, well above
// the other's lobe there and twice the threshold, and left above the
// threshold by the other's stain on its plane or just beyond it) is
// listed, whatever the other's flank does elsewhere on that plane. The
// reproducers of these faults come first.
TEST(FrameResults, DemoSensorProfilesListOrdinaryPairsWithoutTwinsOrDroppedMaxima)
{
    constexpr unsigned kSeed = 20261220;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    struct Arena {
        SensorProfile p;
        ArenaAxis range;          // cm
        double thresholdPercent;  // the default when below 0
        int scenes;
        bool weighted;            // strengths 0.1 to 10
        double resolutionCm;      // c/2B
        double thresholdScale;    // of the profile's threshold, per %, to the image's top
        // A reproducer, listed at these ranges (cm) and no more.
        std::vector<Placed> reproducer;
        std::vector<double> reproducerListsCm;
    };
    const double narrow36 = 36.374 / DemoSettings::DEMO_REFLECTOR_AMPLITUDE,
                 narrow07 = 0.78819 / DemoSettings::DEMO_REFLECTOR_AMPLITUDE;
    const Arena arenas[] = {
        {kSensor, {5, 50, 1}, 5, 300, false, 7.5, 0.04 * 1.4 / 100,
         {{{-0.3473, -0.3852, 0.32878}, 1}, {{-0.1954, -0.2339, 0.10696}, 1}}, {10.7}},
        {kSensor, {5, 50, 0.5}, -1, 300, false, 7.5, 0.04 * 1.4 / 100, {}, {}},
        {kSensorNarrow, {20, 300, 5}, 5, 1500, true, 37.5, 0.008 * 1.4 / 100,
         {{{0.2263, -0.2029, 0.23802}, narrow07}, {{-0.1061, 0.2069, 0.93365}, narrow36}}, {93.4}},
        {kSensor, {5, 50, 5}, -1, 2000, false, 7.5, 0.04 * 1.4 / 100,
         {{{-0.3694, 0.1695, 0.24607}, 1}, {{0.3722, 0.0812, 0.40161}, 1}}, {24.6, 40.2}},
    };
    int twins = 0, dropped = 0, maxima = 0;
    for (const Arena& a : arenas) {
        SCOPED_TRACE(ArenaText(a.p, a.range) + " by " + std::to_string(a.range.step));
        double threshold = a.thresholdPercent;
        if (threshold < 0) {
            ASSERT_NO_FATAL_FAILURE(DefaultThreshold(a.p, threshold));
        }
        std::optional<ArenaPlaces> places;
        ASSERT_NO_FATAL_FAILURE(MakeArenaPlaces(a.p, kSeed, places));
        RandomPlaces& random = places->random;
        std::vector<std::vector<Placed>> scenes;
        if (!a.reproducer.empty())
            scenes.push_back(a.reproducer);
        while (int(scenes.size()) < a.scenes + (a.reproducer.empty() ? 0 : 1)) {
            std::vector<Placed> scene;
            for (int m = 0; m < 2; ++m)
                scene.push_back({places->At(random.Uniform(a.range.start, a.range.end)),
                                 a.weighted ? std::pow(10, random.Uniform(-1, 1)) : 1.0});
            scenes.push_back(scene);
        }
        SceneRun run;
        run.range = &a.range;
        run.thresholdPercent = a.thresholdPercent;
        std::vector<Image> images;
        run.images = &images;
        const std::vector<std::vector<SensorTarget_struct>> targets = TargetsOfScenes(a.p, scenes, 0, run);
        ASSERT_EQ(targets.size(), scenes.size());
        ASSERT_EQ(images.size(), scenes.size());
        // Two echoes within a main lobe of each other tilt its peak: on the
        // narrow band by up to a third of c/2B.
        const double match = std::max(a.p.rangeToleranceCm + 1, a.resolutionCm / 2);
        if (!a.reproducer.empty()) {
            SCOPED_TRACE("reproducer " + SceneText(a.reproducer) + "-> " + RangesText(targets[0]));
            EXPECT_EQ(targets[0].size(), a.reproducerListsCm.size());
            for (const double want : a.reproducerListsCm) {
                bool found = false;
                for (const SensorTarget_struct& t : targets[0])
                    found = found || std::abs(RangeCm(t) - want) <= match;
                EXPECT_TRUE(found) << "nothing listed at " << want << " cm";
            }
        }
        for (std::size_t n = 0; n < scenes.size(); ++n) {
            const std::vector<Placed>& scene = scenes[n];
            const std::vector<SensorTarget_struct>& listed = targets[n];
            SCOPED_TRACE(SceneText(scene) + "-> " + RangesText(listed));
            for (std::size_t i = 0; i < listed.size(); ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (std::abs(RangeCm(listed[i]) - RangeCm(listed[j])) < a.resolutionCm) {
                        ++twins;
                        ADD_FAILURE() << "one reflector listed twice";
                    }
            // The image's top: its first target, or its largest voxel (to
            // a hundredth) where none is listed.
            const double strongest = listed.empty() ? images[n].power / 100 : double(listed[0].amplitude);
            if (!(strongest > a.thresholdScale * threshold))
                continue;
            for (int m = 0; m < 2; ++m) {
                const double r = scene[std::size_t(m)].at.r * 100, other = scene[std::size_t(1 - m)].at.r * 100;
                const double apart = std::abs(r - other);
                if (apart < a.resolutionCm + 3.5)
                    continue;
                const int own = LargestMaximumBetween(images[n], a.range, r - 3.5, r + 3.5);
                // Well above the other's lobe (the band's pulse, as a
                // Gaussian of 1.12 c/2B, up to 1.3 times wider in the
                // image) and the threshold, relative to the image's top.
                const double lobe = apart > 4 * a.resolutionCm
                                        ? 0
                                        : 1.3 * std::exp(-0.5 * std::pow(apart / (1.12 * a.resolutionCm), 2));
                const double floor = a.thresholdScale * threshold / strongest;
                if (own < 8 || own < 255 * std::max(1.4 * lobe, 2 * floor))
                    continue;
                // And left above the threshold by the other's stain, on its
                // own plane or on one up to 5 cm beyond it, away from the
                // other: the search climbs from what stands there.
                const auto stain = [&](double d) {
                    return 255 * 1.2 * std::exp(-0.5 * std::pow(d / (1.3 * a.resolutionCm), 2));
                };
                const int nearest = int(std::lround((r - a.range.start) / a.range.step));
                const int away = r > other ? 1 : -1;
                bool standing = false;
                for (int k = nearest; k >= 0 && k < images[n].sizes[2] && !standing; k += away) {
                    const double at = a.range.start + k * a.range.step;
                    if (std::abs(at - r) > 5)
                        break;
                    standing = PlaneTop(images[n], k) - stain(std::abs(at - other)) >= 255 * floor + 4;
                }
                if (!standing)
                    continue;
                ++maxima;
                bool found = false;
                for (const SensorTarget_struct& t : listed)
                    found = found || std::abs(RangeCm(t) - r) <= match;
                if (!found) {
                    ++dropped;
                    ADD_FAILURE() << "a reflector with a 3-D maximum of its own (" << own << " of 255) at " << r
                                  << " cm is not listed: " << SceneText(scene) << "-> " << RangesText(listed);
                }
            }
        }
    }
    std::cout << "[ counts   ] " << twins << " reflectors listed twice; " << dropped << " of " << maxima
              << " reflectors with a 3-D maximum of their own not listed\n";
}

// Every window a profile's settings file may name, on both profiles, for
// seeded reflectors alone and in pairs anywhere in the arena: no reflector
// is listed twice (no two targets lie closer than the band resolves,
// c/2B), and a reflector alone is listed once, within c/2B of its range,
// however flat the window's lobe spreads its top ("hft116d" peaks up to
// 0.85 c/2B off, and a second maximum within 3 % of the first up to
// 1.7 c/2B beyond). Without a window ("none") the pulse's sidelobes, beyond
// its main lobe, stand as peaks of their own. Two reflectors within a main
// lobe of a flat-top window image as one lobe whose top may lie between
// them.
TEST(FrameResults, EveryWindowListsAReflectorNearItsRangeAndNoneTwice)
{
    constexpr unsigned kSeed = 20261216;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    struct Arena {
        SensorProfile p;
        ArenaAxis range;  // cm
        double resolutionCm;
    };
    const Arena arenas[] = {{kSensor, {5, 50, 1}, 7.5}, {kSensorNarrow, {20, 300, 5}, 37.5}};
    for (const Arena& a : arenas) {
        std::optional<ArenaPlaces> places;
        ASSERT_NO_FATAL_FAILURE(MakeArenaPlaces(a.p, kSeed, places));
        std::vector<std::vector<Placed>> scenes;
        for (int n = 0; n < 40; ++n) {
            std::vector<Placed> scene;
            for (int m = 0; m <= n % 2; ++m)
                scene.push_back({places->At(places->random.Uniform(a.range.start, a.range.end)), 1.0});
            scenes.push_back(scene);
        }
        for (const char* window : {"bh", "nt4c", "nt4", "hft116d", "al4", "none"}) {
            SCOPED_TRACE(ArenaText(a.p, a.range) + " through \"" + window + "\"");
            SceneRun run;
            run.range = &a.range;
            run.thresholdPercent = 5;
            run.window = window;
            const std::vector<std::vector<SensorTarget_struct>> targets = TargetsOfScenes(a.p, scenes, 0, run);
            ASSERT_EQ(targets.size(), scenes.size());
            int listed = 0;
            for (std::size_t n = 0; n < scenes.size(); ++n) {
                const std::vector<SensorTarget_struct>& found = targets[n];
                SCOPED_TRACE(SceneText(scenes[n]) + "-> " + RangesText(found));
                if (found.empty())
                    continue;
                ++listed;
                if (scenes[n].size() == 1) {
                    EXPECT_LE(std::abs(RangeCm(found[0]) - scenes[n][0].at.r * 100), a.resolutionCm);
                    if (std::string(window) != "none") {
                        EXPECT_EQ(found.size(), 1u) << "a reflector alone listed more than once";
                    }
                }
                for (std::size_t i = 0; i < found.size(); ++i)
                    for (std::size_t j = 0; j < i; ++j)
                        EXPECT_GE(std::abs(RangeCm(found[i]) - RangeCm(found[j])), a.resolutionCm)
                            << "one reflector listed twice";
            }
            // The near half of the arena holds reflectors above the threshold.
            EXPECT_GE(listed, int(scenes.size()) / 4);
        }
    }
}

// The speed of light in a profile's settings file is outside input: a
// subnormal one, too small for the range echo's step, or none at all gives
// a frame at once, with no target or a clear error, and the library stays
// free for the next call.
TEST(FrameResults, ASensorFrameReturnsWhateverSpeedTheSettingsFileHolds)
{
    for (const SensorProfile& p : {kSensor, kSensorNarrow})
        for (const double speed : {1e-320, 5e-324, 1e-315, 1e-300, 0.0, -299792458.0,
                                   std::numeric_limits<double>::quiet_NaN()}) {
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(speed) + " m/s");
            SettingsFolder settings(3);
            WriteScene(settings, p.name, 3, [](int) { return std::vector<Reflector>{OnAxis(0.3)}; });
            EditImagingFile(settings, p.name,
                            [speed](Xalgo::struct_Cfg&, Xalgo::struct_C& c) { c.Vacuum_Velocity = speed; });
            const EndsSession end;
            const std::string config = settings.folder() + "/replay-" + p.name + ".json";
            ASSERT_OK(Senvaro_Initialize(config.c_str()));
            ASSERT_OK(Senvaro_ConnectAny());
            ASSERT_OK(Senvaro_SetProfile(p.profile));
            ASSERT_OK(Senvaro_Start());
            for (int frame = 1; frame <= 2; ++frame) {
                ASSERT_OK(Senvaro_Trigger());
                SensorTarget_struct* targets = nullptr;
                int32_t count = -1;
                if (Senvaro_GetSensorTargets(&targets, &count) == 0) {
                    EXPECT_EQ(count, 0);
                } else {
                    std::cout << "[ error    ] " << Senvaro_GetErrorString() << "\n";
                }
                EXPECT_OK(Senvaro_SetThreshold(10));
            }
        }
}

}  // namespace
}  // namespace SessionTest
