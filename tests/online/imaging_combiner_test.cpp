// Forming a frame's image by the configured engine, the trackers after it, and
// the axis names of the image.

#include <gtest/gtest.h>

#include <cmath>

#include "online/OnlineTestSupport.h"
#include "online/standins/StandIns.h"
#include "support/ErrorOf.h"

namespace {

using OnlineTest::row;
using OnlineTest::values;
using TestSupport::ErrorOf;

// Tests runImagingCombiner, which takes the buffer's newest "Measurement" entry and forms images
// by Cfg.ImagingEngine: delay-and-sum for 1, one polar image for 3, and nothing for 0. It also
// tests getAxisName and PostProcessingImageEstimators. The fixture resets StandIns before each
// test and marks the DAS arena and radar as initialised. StandIns controls set what the imaging
// calls return and record each call, so tests check which calls ran and with which buffer index.
class ImagingCombiner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandIns::reset();
        Cfg.Arena.axis_type = 1;
        gd.DASArena.isInit = 1;
        gd.Radar.isInit = 1;
    }

    struct_data run() { return std::get<0>(runImagingCombiner(buffer, Cfg, gd, C, 0)); }

    // Measurements sit at 1-based positions 2 and 4, so the newest is 4.
    XMat<struct_avgMeasurements> buffer =
        OnlineTest::buffer({{"Leakage"}, {"Measurement"}, {"Buffered"}, {"Measurement"}, {"Buffered"}});
    struct_Cfg Cfg;
    struct_GeneratedData gd;
    struct_C C;
};

TEST_F(ImagingCombiner, DelayAndSumImagesTheNewestMeasurementWithAGroupTagPerImage)
{
    Cfg.ImagingEngine = 1;
    StandIns::Controls& c = StandIns::controls();
    // Three images but two groups, so the third image gets an empty tag.
    c.dasImages = {cube3d<std::complex<double>>(1, 1, 1), cube3d<std::complex<double>>(1, 1, 1),
                   cube3d<std::complex<double>>(1, 1, 1)};
    struct_groups a, b;
    a.Tag = "H";
    b.Tag = "V";
    c.dasGroups = {a, b};
    c.xGrid = row({1, 2});
    const struct_data img = run();
    EXPECT_EQ(values(StandIns::callsOf("Model_AlgDAS").back().index), std::vector<double>{4});
    EXPECT_EQ(img.images.size(), 3u);
    EXPECT_EQ(img.image_tags, CellArray<std::string>({"H", "V", ""}));
    EXPECT_EQ(img.groups.size(), 3u);
    EXPECT_EQ(img.groups.cols, 3u);
    EXPECT_EQ(img.axis_type, 1);
    EXPECT_EQ(img.axis_names, CellArray<std::string>({"X", "Y", "Z"}));
    EXPECT_EQ(values(img.xi_grid), (std::vector<double>{1, 2}));
    EXPECT_EQ(img.img_cfg.default_scaling_method, "");

    // Setting a summation angle switches the default scaling to "x1 MMSE".
    Cfg.DAS.SarSummationAngleDeg = XMat<double>(30.0);
    EXPECT_EQ(run().img_cfg.default_scaling_method, "x1 MMSE");
}

TEST_F(ImagingCombiner, RadarGivesOnePolarImage)
{
    Cfg.ImagingEngine = 3;
    StandIns::controls().radarImage = cube3d<std::complex<double>>(2, 1, 1);
    const struct_data img = run();
    EXPECT_EQ(img.images.size(), 1u);
    EXPECT_EQ(img.images_quality.size(), 1u);
    EXPECT_EQ(img.image_tags, CellArray<std::string>({"Radar"}));
    EXPECT_TRUE(img.groups.empty());
    EXPECT_EQ(img.axis_type, 2);
    EXPECT_EQ(img.axis_names, CellArray<std::string>({"\\theta", "\\phi", "R"}));
}

TEST_F(ImagingCombiner, EngineZeroImagesNothingAndOtherCodesFail)
{
    Cfg.ImagingEngine = 0;
    const struct_data img = run();
    EXPECT_TRUE(StandIns::calls().empty());
    EXPECT_EQ(img.axis_type, 0);
    EXPECT_TRUE(img.axis_names.empty());
    EXPECT_TRUE(img.images.empty());

    // Only 0, 1 and 3 are accepted; NaN fails like any other unknown code.
    for (double engine : {7.0, 2.0, std::nan("")}) {
        Cfg.ImagingEngine = engine;
        EXPECT_EQ(ErrorOf([&] { run(); }), "Unknown Cfg.ImagingEngine.");
    }
    // The search for the measurement comes first.
    buffer = OnlineTest::buffer({{"Leakage"}, {"reserved for Measurement"}});
    EXPECT_EQ(ErrorOf([&] { run(); }), "Converting matrix to scalar that is not 1x1");
}

TEST(AxisNames, ByTruncatedAxisType)
{
    const struct_Cfg Cfg;
    // The type is truncated, so 2.7 reads as 2 and 1.2 as 1.
    EXPECT_EQ(getAxisName(2.7, Cfg), CellArray<std::string>({"\\theta", "\\phi", "R"}));
    EXPECT_EQ(getAxisName(3, Cfg), CellArray<std::string>({"\\theta", "R", "Z"}));
    EXPECT_EQ(getAxisName(1.2, Cfg).cols, 3u);
    for (double type : {0.0, 4.0, -1.0, std::nan("")})
        EXPECT_EQ(ErrorOf([&] { getAxisName(type, Cfg); }), "Axes system not supported yet");
}

TEST(ImageEstimators, AFrameWithoutAnImageRestartsTracking)
{
    StandIns::reset();
    struct_iState state;
    state.TrackerState.NumTargets = 4;
    state.TrackerState.Targets.CurrIntensity = row({1, 2});
    state.longTermAvgImage = XMat<double>(2, 2, 1.0);
    struct_data img;
    // A frame with grids but no image cube clears the target count, the intensities and the
    // long-term average, yet both trackers are still called.
    img.xi_grid = row({1, 2, 3}); // grids but no cube: no image
    PostProcessingImageEstimators(img, state, struct_Cfg());
    EXPECT_EQ(state.TrackerState.NumTargets, 0);
    EXPECT_EQ(state.TrackerState.Targets.CurrIntensity.size(), 0);
    EXPECT_EQ(state.longTermAvgImage.size(), 0);
    EXPECT_EQ(StandIns::names(), (std::vector<std::string>{"ImageTargetTracker", "ImageBreathingTracker"}));

    // With an image the tracker keeps its state and sees the frame.
    StandIns::controls().keepTargets = true;
    StandIns::controls().targets.CurrIntensity = row({9});
    state.longTermAvgImage = XMat<double>(1, 1, 1.0);
    img.images = {cube3d<std::complex<double>>(1, 1, 1)};
    PostProcessingImageEstimators(img, state, struct_Cfg());
    EXPECT_EQ(values(state.TrackerState.Targets.CurrIntensity), std::vector<double>{9});
    EXPECT_EQ(state.longTermAvgImage.size(), 1);
}

} // namespace
