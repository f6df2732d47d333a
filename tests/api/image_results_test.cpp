// Image results through the exports and the session: lazy generation,
// normalisation, library-owned buffers, energy sections, slices and the
// profile refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "ApiCallFrame.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "session/support/ApiFixture.h"

using namespace SessionTest;
using Korvat::KorvatLib;

namespace {

// The output slots start at null and -1 so that a refused call can be seen to leave them alone.
// Get hands all five slots to Senvaro_GetRawImage.
struct RawImage {
    int32_t* values = nullptr;
    int32_t size1 = -1;
    int32_t size2 = -1;
    int32_t size3 = -1;
    double power = -1;

    SENVARO_RESULT Get() { return Senvaro_GetRawImage(&values, &size1, &size2, &size3, &power); }
};

// Same scheme as RawImage, for the two-dimensional slice plus its depth.
struct Slice {
    int32_t* values = nullptr;
    int32_t size1 = -1;
    int32_t size2 = -1;
    double depth = -1;
    double power = -1;

    SENVARO_RESULT Get() { return Senvaro_GetRawImageSlice(&values, &size1, &size2, &depth, &power); }
};

// Connected, profile set and started on the simulated device.
std::vector<std::complex<double>> Magnitudes(std::initializer_list<double> values)
{
    // Builds voxels with a zero imaginary part from real magnitudes, in the order SetNextCube
    // takes them.
    return {values.begin(), values.end()};
}

}  // namespace

// Two raw-image reads and an energy read within one frame cause a single Generate3DImage call, and
// a Trigger makes the next read generate again. Voxels are scaled so that the largest magnitude
// reads 255, and fractions are truncated.
TEST(ApiImageResults, OneGenerationPerFrameAndTheLargestVoxelReads255)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_IMAGING);
    StandInImagingBlock& block = api.standIns.LastBlock();
    // Default cube 2 x 3 x 4 with magnitudes 1..24; threshold 0.2 x 1.
    RawImage first;
    ASSERT_OK(first.Get());
    RawImage second;
    ASSERT_OK(second.Get());
    double energy = 0;
    ASSERT_OK(Senvaro_GetImageEnergy(&energy));
    EXPECT_EQ(api.standIns.counter->Get("Block.Generate3DImage"), 1);

    EXPECT_EQ(second.size1, 2);
    EXPECT_EQ(second.size2, 3);
    EXPECT_EQ(second.size3, 4);
    // Power is 100 times the largest magnitude (100 x 24 = 2400), and energy is the sum of
    // magnitudes 1 to 24, which is 300.
    EXPECT_EQ(second.power, 2400.0);
    EXPECT_EQ(energy, 300.0);
    // The first dimension varies fastest, with strides 1, 2 and 6, so index 1 + 2*2 + 6*3 = 23 is
    // the last voxel, whose magnitude is 24.
    EXPECT_EQ(second.values[1 + 2 * (2 + 3 * 3)], 255);  // voxel (1, 2, 3)
    EXPECT_EQ(second.values[0], 10);                      // 1 / 24 * 255 = 10.6

    ASSERT_OK(Senvaro_Trigger());
    // The cube is set after Trigger and is still used, because generation happens on the next
    // read, not at the trigger.
    block.SetNextCube(2, 1, 1, Magnitudes({7.0, 3.0}));
    ASSERT_OK(first.Get());
    EXPECT_EQ(api.standIns.counter->Get("Block.Generate3DImage"), 2);
    EXPECT_EQ(first.values[0], 255);  // the first voxel is the largest
    EXPECT_EQ(first.values[1], 109);  // 3 / 7 * 255 = 109.3
}

// The product block.threshold x thresholdFactor clears voxels strictly below it. The scale is
// still the largest finite magnitude, and power is 100 times that magnitude rounded half away from
// zero. In the third case, 4.5 / 6 x 255 = 191.25 reads 191. In the last case the finite voxels 1
// and 2 give 127 and 255, and power reads 200.
TEST(ApiImageResults, ThresholdProductClearsVoxelsBelowIt)
{
    struct Case {
        double threshold;
        std::vector<double> magnitudes;
        std::vector<int32_t> expected;
        double power;
    };
    const Case cases[] = {
        {0.5, {0.25, 0.5, 1.0, 0.0}, {0, 127, 255, 0}, 100},  // at the product: kept (0.5 x 255 = 127.5)
        {2.0, {0.25, 0.5, 1.0, 1.5}, {0, 0, 0, 0}, 150},      // product above every voxel; power still the max
        {3.0, {0.0, 0.0, 6.0, 4.5}, {0, 0, 255, 191}, 600},
        {0.0, {0.0, 0.0, 0.0, 0.0}, {0, 0, 0, 0}, 0},          // zero scale: 0, not 0/0
        {0.1, {0.004, 0.001, 0.0025, 0.0}, {0, 0, 0, 0}, 0},  // 100 x 0.004 rounds to 0
        {0.1, {0.005, 0.0, 0.0, 0.0}, {0, 0, 0, 0}, 1},       // halves away from zero
        // Voxels that are not finite read 0 and leave the scale to the others.
        {1.0, {NAN, 1.0, INFINITY, 2.0}, {0, 127, 0, 255}, 200},
    };
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_IMAGING);
    StandInImagingBlock& block = api.standIns.LastBlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        block.threshold = c.threshold;
        block.thresholdFactor = 1.0;
        std::vector<std::complex<double>> values(c.magnitudes.begin(), c.magnitudes.end());
        // With a phase of 1 the fourth voxel gets a nonzero imaginary part, so a match shows that
        // the magnitude is scaled, not the real part.
        values[3] = std::polar(c.magnitudes[3], 1.0);  // magnitudes, not real parts
        block.SetNextCube(4, 1, 1, values);
        // Each case triggers a new frame so that its cube is generated afresh.
        ASSERT_OK(Senvaro_Trigger());
        RawImage image;
        ASSERT_OK(image.Get());
        EXPECT_EQ(std::vector<int32_t>(image.values, image.values + 4), c.expected);
        EXPECT_EQ(image.power, c.power);
    }
}

// A refused GetRawImage leaves every output as it was passed. Arrays returned by earlier
// successful calls remain readable even after Senvaro_Clean. The default slice is 3 by 2, holds 1
// to 6, and has depth 5.
TEST(ApiImageResults, BuffersStayValidUntilTheSameFunctionSucceedsAgain)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_IMAGING);
    RawImage image;
    ASSERT_OK(image.Get());
    Slice slice;
    ASSERT_OK(slice.Get());
    EXPECT_EQ(slice.size1, 3);
    EXPECT_EQ(slice.size2, 2);
    EXPECT_EQ(slice.power, 12.0);  // 100 x 0.1234 rounded
    EXPECT_DOUBLE_EQ(slice.depth, 5.0);
    EXPECT_EQ(std::vector<int32_t>(slice.values, slice.values + 6), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));

    ASSERT_OK(Senvaro_Stop());
    // Aggregate order: values, then size1 to size3, then power.
    RawImage refused{nullptr, 7, 7, 7, 7};
    EXPECT_REFUSED(refused.Get(), "State must be calibrating or scanning before calling this function");
    EXPECT_EQ(refused.values, nullptr);
    EXPECT_EQ(refused.size1, 7);
    EXPECT_EQ(refused.power, 7.0);
    // The earlier arrays are still there, also after clean-up.
    ASSERT_EQ(Senvaro_Clean(), SENVARO_RESULT_SUCCESS);
    EXPECT_EQ(image.values[23], 255);
    EXPECT_EQ(slice.values[5], 6);
    api.Initialize("");
}

TEST(ApiImageResults, EmptyImageGivesANullArray)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_IMAGING);
    api.standIns.LastBlock().SetNextCube(0, 0, 0, {});
    RawImage image;
    // The pointer is aimed at something non-null, so the next check proves the call wrote nullptr
    // for the empty cube.
    image.values = reinterpret_cast<int32_t*>(&image);
    ASSERT_OK(image.Get());
    EXPECT_EQ(image.values, nullptr);
    EXPECT_EQ(image.size1 + image.size2 + image.size3, 0);
    EXPECT_EQ(image.power, 0.0);
    double energy = -1;
    ASSERT_OK(Senvaro_GetImageEnergy(&energy));
    EXPECT_EQ(energy, 0.0);
}

// The null checks run before any image is made, which the zero counts for both generation calls
// show.
TEST(ApiImageResults, NullOutputIsRefusedBeforeTheSessionIsAsked)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_IMAGING);
    int32_t* values = nullptr;
    int32_t s1 = 0, s2 = 0;
    double power = 0, depth = 0;
    EXPECT_REFUSED(Senvaro_GetRawImage(&values, &s1, &s2, nullptr, &power), "Output parameter can't be null");
    EXPECT_REFUSED(Senvaro_GetRawImageSlice(&values, &s1, &s2, &depth, nullptr), "Output parameter can't be null");
    EXPECT_REFUSED(Senvaro_GetImageEnergy(nullptr), "Output parameter can't be null");
    EXPECT_EQ(api.standIns.counter->Get("Block.Generate3DImage"), 0);
    EXPECT_EQ(api.standIns.counter->Get("Block.Get2DImageSlice"), 0);
}

// Wide band refuses all three results, with two different texts. Tracker and knock-knock refuse
// the raw image and the energy but return a slice. The tracker's slice comes from its own
// Get2DImageSlice, and knock-knock's slice is empty. The sensor profile gives both results.
TEST(ApiImageResults, WhatEachProfileGives)
{
    const char* notInProfile = "Capability not supported in this profile!";
    const char* wideBand = "This function can not be called in wide band Profile";
    {
        ApiFixture api;
        StartScanning(SENVARO_PROFILE_WIDE_BAND);
        RawImage image;
        Slice slice;
        double energy = 0;
        EXPECT_REFUSED(image.Get(), wideBand);
        EXPECT_REFUSED(slice.Get(), "GetRawImageSlice is not supported by wide band");
        EXPECT_REFUSED(Senvaro_GetImageEnergy(&energy), wideBand);
    }
    {
        ApiFixture api;
        StartScanning(SENVARO_PROFILE_TRACKER);
        RawImage image;
        double energy = 0;
        EXPECT_REFUSED(image.Get(), notInProfile);
        EXPECT_REFUSED(Senvaro_GetImageEnergy(&energy), notInProfile);
        Slice slice;
        ASSERT_OK(slice.Get());
        EXPECT_EQ(api.standIns.counter->Get("Tracker.Get2DImageSlice(1,rms)"), 1);
        EXPECT_EQ(slice.size1, 2);
        EXPECT_EQ(slice.size2, 1);
        EXPECT_EQ(slice.power, 50.0);
        EXPECT_EQ(slice.depth, 25.0);
        EXPECT_EQ(slice.values[1], 8);
    }
    {
        ApiFixture api;
        StartScanning(SENVARO_PROFILE_KNOCK_KNOCK);
        RawImage image;
        double energy = 0;
        EXPECT_REFUSED(image.Get(), notInProfile);
        EXPECT_REFUSED(Senvaro_GetImageEnergy(&energy), notInProfile);
        Slice slice;
        ASSERT_OK(slice.Get());
        EXPECT_EQ(slice.values, nullptr);
        EXPECT_EQ(slice.size1 + slice.size2, 0);
        EXPECT_EQ(slice.depth + slice.power, 0.0);
    }
    {
        ApiFixture api;
        StartScanning(SENVARO_PROFILE_SENSOR);
        Slice slice;
        ASSERT_OK(slice.Get());
        RawImage image;
        ASSERT_OK(image.Get());
        // One GenerateSensorImage call, with axis 1, serves both the slice and the raw image of
        // the frame.
        EXPECT_EQ(api.standIns.counter->Get("Block.GenerateSensorImage"), 1);
        EXPECT_EQ(api.standIns.LastBlock().lastSensorAxis, 1);
    }
}

// Before initialisation the not-initialised text wins. Afterwards all three sweep exports are
// unsupported. GetRawImageSweep still refuses a null s1 first, while nulls in its fourth to eighth
// arguments do not cause a null-output refusal.
TEST(ApiImageResults, SweepIsNotOffered)
{
    EXPECT_REFUSED(Senvaro_StartImageSweep(), "Senvaro library is not initialized");
    ApiFixture api;
    EXPECT_REFUSED(Senvaro_StartImageSweep(), "Unsupported function");
    EXPECT_REFUSED(Senvaro_StopImageSweep(), "Unsupported function");
    int32_t* values = nullptr;
    int32_t s1 = 0, s2 = 0;
    EXPECT_REFUSED(Senvaro_GetRawImageSweep(&values, nullptr, &s2, nullptr, nullptr, nullptr, nullptr, nullptr),
                   "Output parameter can't be null");
    EXPECT_REFUSED(Senvaro_GetRawImageSweep(&values, &s1, &s2, nullptr, nullptr, nullptr, nullptr, nullptr),
                   "Unsupported function");
}

// Cut fractions times the dimension length give section boundaries, which yields cuts + 1
// sections. Each section runs from where the previous one stopped, clamped to the range. With no
// cuts the total is returned for any dimension, and AllDimensions ignores its cuts. For Dimension2
// the cuts -1 and 2 clamp to 0 and 3, giving 0, 300 and 0.
TEST(SessionImageResults, EnergyWholeAndInSections)
{
    ApiFixture api;
    StartScanning(SENVARO_PROFILE_IMAGING);
    KorvatLib& session = *SenvaroApi::g_korvatApi.load();
    // 2 x 3 x 4, magnitudes 1..24: total 300; along the first dimension the
    // even positions (i = 0) hold 1, 3, ..., 23.
    EXPECT_EQ(session.GetImageEnergy(static_cast<KorvatLib::ImageDimensions>(5), {}), std::vector<double>{300.0});
    EXPECT_EQ(session.GetImageEnergy(KorvatLib::AllDimensions, {0.5}), std::vector<double>{300.0});
    // The length is 2, so 0.5 cuts at index 1. The first section holds the odd magnitudes 1 to 23,
    // which sum to 144.
    EXPECT_EQ(session.GetImageEnergy(KorvatLib::Dimension1, {0.5}), (std::vector<double>{144.0, 156.0}));
    // Third dimension (6 voxels per index k, sum 6 * 6k + 21): cuts at 1 and
    // 3; a cut going back leaves its section empty.
    EXPECT_EQ(session.GetImageEnergy(KorvatLib::Dimension3, {0.25, 0.75}),
              (std::vector<double>{21.0, 57.0 + 93.0, 129.0}));
    // The reversed cuts give [0,3) = 171, then an empty section because 1 lies behind 3, then
    // [3,4) = 129.
    EXPECT_EQ(session.GetImageEnergy(KorvatLib::Dimension3, {0.75, 0.25}), (std::vector<double>{171.0, 0.0, 129.0}));
    EXPECT_EQ(session.GetImageEnergy(KorvatLib::Dimension2, {-1.0, 2.0}), (std::vector<double>{0.0, 300.0, 0.0}));
    try {
        session.GetImageEnergy(static_cast<KorvatLib::ImageDimensions>(5), {0.5});
        ADD_FAILURE() << "no failure";
    } catch (const char* text) {
        EXPECT_STREQ(text, "dim can be 1 to 3");
    }
    // Every call here, including the one that throws, reads the single image generated for the
    // current frame.
    EXPECT_EQ(api.standIns.counter->Get("Block.Generate3DImage"), 1);
}
