#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "SenvaroAPI.h"
#include "demo_settings/DemoSettings.h"
#include "session/support/ApiFixture.h"

// A point reflector synthesised over the demo array images at its own voxel,
// through the C interface on the simulated sensor and the library's own
// imaging block and pipelines.
namespace SessionTest {
namespace {

constexpr int kFrames = 2;

struct Image {
    int32_t size1 = 0, size2 = 0, size3 = 0;
    long peak = -1;  // linear index of the voxel holding 255
};

// One session of the profile over its replayed set.
Image ScanOnce(const SettingsFolder& settings, const std::string& profileName, APP_PROFILE profile,
               void (*arena)())
{
    Image result;
    const std::string config = settings.folder() + "/replay-" + profileName + ".json";
    EXPECT_OK(Senvaro_Initialize(config.c_str()));
    EXPECT_OK(Senvaro_ConnectAny());
    EXPECT_OK(Senvaro_SetProfile(profile));
    if (arena)
        arena();
    EXPECT_OK(Senvaro_SetThreshold(0));
    EXPECT_OK(Senvaro_Start());
    EXPECT_OK(Senvaro_Trigger());
    int32_t* image = nullptr;
    double power = 0;
    if (Senvaro_GetRawImage(&image, &result.size1, &result.size2, &result.size3, &power) == SENVARO_RESULT_SUCCESS) {
        const long n = long(result.size1) * result.size2 * result.size3;
        const int32_t* top = std::max_element(image, image + n);
        if (n > 0 && *top == 255 && std::count(image, image + n, 255) == 1)
            result.peak = top - image;
    } else {
        ADD_FAILURE() << Senvaro_GetErrorString();
    }
    Senvaro_Disconnect();
    Senvaro_Clean();
    return result;
}

// Grid index of a value on start:step:stop.
int IndexOn(double value, double start, double step)
{
    return static_cast<int>(std::lround((value - start) / step));
}

TEST(PipelinesApi, PointReflectorImagesAtItsVoxelInImaging)
{
    SettingsFolder settings(kFrames);
    // The demo arena: x, y -6..6 cm and z 2..12 cm by 2 cm; the cube runs
    // along y, then x, then z.
    struct Case {
        double x, y, z;
    };
    for (const Case& p : {Case{0.02, -0.04, 0.08}, Case{-0.04, 0.02, 0.06}}) {
        SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z));
        DemoSettings::WritePointReflectorSet(settings.folder(), "Imaging", {p.x, p.y, p.z}, kFrames);
        const Image image = ScanOnce(settings, "Imaging", SENVARO_PROFILE_IMAGING, nullptr);
        ASSERT_EQ(image.size1, 7);
        ASSERT_EQ(image.size2, 7);
        ASSERT_EQ(image.size3, 6);
        const int ix = IndexOn(p.x, -0.06, 0.02), iy = IndexOn(p.y, -0.06, 0.02), iz = IndexOn(p.z, 0.02, 0.02);
        EXPECT_EQ(image.peak, iy + image.size1 * (ix + image.size2 * iz));
    }
}

// Theta, phi -0.4..0.4 rad by 0.2 and R 5..45 cm by 5 cm: the reference
// sphere, the middle of the range axis, is R = 25 cm.
void SensorArena()
{
    EXPECT_OK(Senvaro_SetArenaR(5, 45, 5));
}

TEST(PipelinesApi, PointReflectorImagesAtItsVoxelInSensor)
{
    SettingsFolder settings(kFrames);
    // Two pairs cannot fix a direction: the "Imaging" antenna groups.
    settings.SetProfileParameter(
        "Sensor", "antennaGroups",
        "[{1,-1}{6,7,8,9,10,-1}][{2,-1}{12,13,14,15,16,-1}][{3,-1}{18,19,20,21,22,-1}][{4,-1}{7,11,13,17,19,-1}]");
    // The complex time signals: the real ones of the demo's method 1 fringe
    // in range every quarter wavelength, finer than the pair-mean offset.
    settings.SetProfileParameter("Sensor", "timeDomainMethod", "3");
    struct Case {
        double theta, phi;
    };
    const double R = 0.25;
    for (const Case& p : {Case{0.2, -0.4}, Case{-0.4, 0.2}}) {
        SCOPED_TRACE(std::to_string(p.theta) + " " + std::to_string(p.phi));
        const DemoSettings::Point at{R * std::sin(p.theta), R * std::cos(p.theta) * std::sin(p.phi),
                                     R * std::cos(p.theta) * std::cos(p.phi)};
        DemoSettings::WritePointReflectorSet(settings.folder(), "Sensor", at, kFrames);
        const Image image = ScanOnce(settings, "Sensor", SENVARO_PROFILE_SENSOR, &SensorArena);
        ASSERT_EQ(image.size1, 5);
        ASSERT_EQ(image.size2, 5);
        ASSERT_EQ(image.size3, 9);
        const int i = IndexOn(p.theta, -0.4, 0.2), j = IndexOn(p.phi, -0.4, 0.2), k = IndexOn(R, 0.05, 0.05);
        EXPECT_EQ(image.peak, i + image.size1 * (j + image.size2 * k));
    }
}

// The "Sensor" band steps by 20 MHz: its time signals span c / (2 df) of
// range, 7.49 m, while the session accepts ranges up to 10 m.
TEST(PipelinesApi, SensorImagesNothingPastItsSampledRange)
{
    const double windowCm = 299792458.0 / (2 * 20e6) * 100;
    const double reflectorCm = 8.3, stepCm = 10;
    SettingsFolder settings(kFrames);
    // Targets in three dimensions, so that their range is their distance.
    settings.SetGeneralParameter("3D_enable", "1");
    DemoSettings::WritePointReflectorSet(settings.folder(), "Sensor", {0, 0, reflectorCm / 100}, kFrames);
    for (const char* method : {"1", "3"}) {
        SCOPED_TRACE(std::string("timeDomainMethod ") + method);
        settings.SetProfileParameter("Sensor", "timeDomainMethod", method);
        const std::string config = settings.folder() + "/replay-Sensor.json";
        ASSERT_OK(Senvaro_Initialize(config.c_str()));
        struct Session {
            ~Session()
            {
                Senvaro_Disconnect();
                Senvaro_Clean();
            }
        } session;
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_SENSOR));
        ASSERT_OK(Senvaro_SetArenaR(5, 1000, stepCm));
        ASSERT_OK(Senvaro_SetThreshold(0));
        ASSERT_OK(Senvaro_Start());
        ASSERT_OK(Senvaro_Trigger());
        SensorTarget_struct* targets = nullptr;
        int32_t count = 0;
        ASSERT_OK(Senvaro_GetSensorTargets(&targets, &count));
        ASSERT_GE(count, 1);
        for (int32_t t = 0; t < count; ++t) {
            const double range = std::hypot(targets[t].xCm, targets[t].yCm, targets[t].zCm);
            EXPECT_LT(range, windowCm) << "target " << t << " of amplitude " << targets[t].amplitude;
            if (t == 0) {
                EXPECT_NEAR(range, reflectorCm, stepCm);
            }
        }
        int32_t* image = nullptr;
        int32_t size1 = 0, size2 = 0, size3 = 0;
        double power = 0;
        ASSERT_OK(Senvaro_GetRawImage(&image, &size1, &size2, &size3, &power));
        const long plane = long(size1) * size2;
        ASSERT_EQ(size3, 100);
        const long peak = std::max_element(image, image + plane * size3) - image;
        EXPECT_NEAR(5 + stepCm * double(peak / plane), reflectorCm, stepCm);
        // Past the window by more than the smoothing reaches, nothing at all.
        const long past = std::lround((windowCm + 2 * stepCm - 5) / stepCm) + 1;
        EXPECT_EQ(*std::max_element(image + plane * past, image + plane * size3), 0);
    }
}

}  // namespace
}  // namespace SessionTest
