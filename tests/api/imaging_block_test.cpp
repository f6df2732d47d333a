/*
 * These tests run the library's own imaging block over a settings folder built for the test, with
 * no block swapped in. ReplayFixture initialises from the replay-<profile>.json in its
 * SettingsFolder and calls Senvaro_Clean in its destructor, so each test has its own library. The
 * tests switch profiles after connecting, trigger replayed frames, and read antenna locations and
 * images. They also check that a debug save which cannot be written fails the image getter with
 * the file name and the OS reason, and that images return once saving is disabled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "SenvaroAPI.h"
#include "session/support/ApiFixture.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

// The library's own imaging block (no stand-ins) over the generated settings
// folder.
namespace SessionTest {
namespace {

// Profiles are switched directly from one to the next, ending on imaging again, and the status
// reads 3 after every switch.
TEST(ImagingBlockApi, EveryImagingBlockProfileIsSet)
{
    ApiFixture api("", false);
    ASSERT_OK(Senvaro_ConnectAny());
    for (APP_PROFILE profile : {SENVARO_PROFILE_IMAGING, SENVARO_PROFILE_IMAGING_SMALL_PAIRS, SENVARO_PROFILE_SENSOR,
                                SENVARO_PROFILE_SENSOR_NARROW, SENVARO_PROFILE_WIDE_BAND, SENVARO_PROFILE_IMAGING}) {
        SCOPED_TRACE(profile);
        EXPECT_OK(Senvaro_SetProfile(profile));
        EXPECT_EQ(ApiFixture::Status(), 3);
    }
}

// Initialised from the generated replay configuration of "Imaging".
struct ReplayFixture {
    SettingsFolder settings{10};
    ReplayFixture(const std::string& profile)
    {
        const std::string config = settings.folder() + "/replay-" + profile + ".json";
        EXPECT_OK(Senvaro_Initialize(config.c_str()));
    }
    // Cleaning in the destructor ends each test uninitialised, even when an assertion returns
    // early.
    ~ReplayFixture() { Senvaro_Clean(); }
};

TEST(ImagingBlockApi, ReplayedFramesAntennasAndImages)
{
    ReplayFixture replay("Imaging");
    StartScanning(SENVARO_PROFILE_IMAGING);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_OK(Senvaro_Trigger());

    double x = -1, y = -1, z = -1;
    ASSERT_OK(Senvaro_GetAntennaLocation(1, &x, &y, &z));
    EXPECT_DOUBLE_EQ(x, -0.03);
    EXPECT_DOUBLE_EQ(y, -0.03);
    EXPECT_DOUBLE_EQ(z, 0.0);
    ASSERT_OK(Senvaro_GetAntennaLocation(23, &x, &y, &z));
    EXPECT_DOUBLE_EQ(x, 0.05);
    EXPECT_DOUBLE_EQ(y, 0.03);
    for (int32_t outside : {0, 24})
        EXPECT_REFUSED(Senvaro_GetAntennaLocation(outside, &x, &y, &z), "Internal error: Type 3, code 14");

    int32_t* image = nullptr;
    int32_t s1 = 0, s2 = 0, s3 = 0;
    double power = 0;
    EXPECT_OK(Senvaro_GetRawImage(&image, &s1, &s2, &s3, &power));
    // The "Imaging" arena: 7 y by 7 x by 6 z.
    EXPECT_EQ(s1 * s2 * s3, 7 * 7 * 6);
    EXPECT_OK(Senvaro_Trigger());
    // Both the depth and the power pointers aim at the same double; only success is checked.
    EXPECT_OK(Senvaro_GetRawImageSlice(&image, &s1, &s2, &power, &power));
    EXPECT_OK(Senvaro_Stop());
}

TEST(ImagingBlockApi, SensorProfileStartsAndTriggers)
{
    ReplayFixture replay("Sensor");
    StartScanning(SENVARO_PROFILE_SENSOR);
    EXPECT_OK(Senvaro_Trigger());
    int32_t* image = nullptr;
    int32_t s1 = 0, s2 = 0, s3 = 0;
    double power = 0;
    EXPECT_OK(Senvaro_GetRawImage(&image, &s1, &s2, &s3, &power));
    EXPECT_OK(Senvaro_Stop());
}

// A debug file around the image that cannot be written fails the getter that
// made the image, naming the file and why; with room again, images come back.
TEST(ImagingBlockApi, ADebugImageSaveThatFailsNamesTheFileAndTheReason)
{
    using TestSupport::SmallDisk;
    // Each scenario gets a fresh initialised library. Saving is enabled into the given folder, the
    // image read fails with the file and reason, and once saving is disabled the image comes back
    // with the full arena size.
    auto expectRefused = [](const std::string& folder, const std::string& reason, const SmallDisk* disk) {
        ReplayFixture replay("Imaging");
        StartScanning(SENVARO_PROFILE_IMAGING);
        DebugDataSavingConfig config{folder.c_str(), true, false};
        ASSERT_OK(Senvaro_ConfigureDebugDataSaving(&config));
        ASSERT_OK(Senvaro_EnableDebugDataSaving());
        ASSERT_OK(Senvaro_Trigger());
        int32_t* image = nullptr;
        int32_t s1 = 0, s2 = 0, s3 = 0;
        double power = 0;
        const std::string said = "MatContainer - Could not write to file " + folder +
                                 "/Measurements1BeforeLeanDas_0.mat! (" + reason + ")";
        {
            // When a disk is given, the hold lasts only for the refused read and is released
            // before saving is disabled.
            std::optional<SmallDisk::Hold> hold;
            if (disk)
                hold.emplace(*disk);
            EXPECT_REFUSED(Senvaro_GetRawImage(&image, &s1, &s2, &s3, &power), said.c_str());
        }
        ASSERT_OK(Senvaro_DisableDebugDataSaving());
        EXPECT_OK(Senvaro_GetRawImage(&image, &s1, &s2, &s3, &power));
        EXPECT_EQ(s1 * s2 * s3, 7 * 7 * 6);
    };
    TestSupport::TempDir dir;
    {
        SCOPED_TRACE("missing folder");
        expectRefused(dir.file("missing"), "No such file or directory", nullptr);
    }
    TestSupport::ReadOnlyFolder readOnly;
    // This scenario runs only where a read-only folder could be made. Its expected reason is the
    // errno text that the folder reports.
    if (readOnly.ready()) {
        SCOPED_TRACE("read-only folder");
        expectRefused(readOnly.str(), std::strerror(readOnly.refusal()), nullptr);
    }
    // On each small disk the write is cut short. The reason given depends on the disk kind: tmpfs
    // reports no space, other kinds report the file as too large.
    TestSupport::ForEachSmallDisk(4096, 1024, [&](SmallDisk& disk) {
        expectRefused(disk.str(),
                      std::string("the file was cut short: ") +
                          (disk.kind() == SmallDisk::Kind::Tmpfs ? "No space left on device" : "File too large"),
                      &disk);
    });
}

}  // namespace
}  // namespace SessionTest
