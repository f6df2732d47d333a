// The engine's accessors and outputs: arena and filter through configuration
// copies, the raw image and its metadata, tracker targets, slices and axis
// compression, the motion status and the knock-knock image.

#include <gtest/gtest.h>

#include <cmath>

#include "Algorithms/Online/EngineOutputs.h"
#include "online/OnlineTestSupport.h"
#include "online/standins/StandIns.h"
#include "support/ErrorOf.h"

namespace {

using OnlineTest::row;
using OnlineTest::values;
using TestSupport::ErrorOf;
using Cube = cube3d<std::complex<double>>;

// The exact text every arena reader and setter throws when Cfg.Arena.axis holds fewer than six
// values; the tests compare whole strings, so any change to the wording fails them.
const char* const kShortAxis = "Cfg.Arena.axis must hold six values (minimum and maximum of x, y and z)";

// Each range and resolution differs from the others (x -1..1 at 0.1, y -2..2 at 0.2, z 0.5..3 at
// 0.3), so a test can tell which axis slot a setter wrote or a getter read.
class EngineOutputs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandIns::reset();
        s.Cfg.Arena.axis = row({-1, 1, -2, 2, 0.5, 3});
        s.Cfg.Arena.xi_res = 0.1;
        s.Cfg.Arena.yi_res = 0.2;
        s.Cfg.Arena.zi_res = 0.3;
        s.Coordinates.Location = row({0, 0, 0});
        // Axis type 1 passes tracker locations through unchanged; the targets test switches to 2
        // to see them converted.
        s.imgOut.axis_type = 1;
    }

    struct_iState s;
};

// A setter hands back a changed copy of Cfg with status "reset_required". To see the change, a
// caller must put that copy into a state, as `next` does here.
TEST_F(EngineOutputs, ArenaSettersReturnAChangedCopyAndLeaveTheStateAlone)
{
    const struct_Cfg before = s.Cfg;
    const auto [cfg, status] = apiKorvatSetArenaTheta(s, -20, 20, 2);
    EXPECT_EQ(status, "reset_required");
    EXPECT_EQ(values(cfg.Arena.axis), (std::vector<double>{-20, 20, -2, 2, 0.5, 3}));
    EXPECT_EQ(cfg.Arena.xi_res, 2);
    EXPECT_EQ(cfg.Arena.yi_res, 0.2);
    EXPECT_EQ(cfg.Arena.zi_res, 0.3);
    EXPECT_EQ(values(s.Cfg.Arena.axis), values(before.Arena.axis));
    EXPECT_EQ(s.Cfg.Arena.xi_res, 0.1);

    struct_iState next;
    next.Cfg = cfg;
    // A getter returns (minimum, maximum, resolution, status). The theta setter wrote axis(1),
    // axis(2) and xi_res, so the X getter reads -20, 20, 2.
    EXPECT_EQ(apiKorvatGetArenaX(next), std::make_tuple(-20.0, 20.0, 2.0, std::string("success")));

    // Phi and range write the y and z slots, minimum above maximum as given.
    next.Cfg = std::get<0>(apiKorvatSetArenaPhi(next, 5, -5, 7));
    // Setters copy their bounds as given, with no ordering: after phi (5, -5, 7) and range (1, 9,
    // 0.5), the axis is {-20, 20, 5, -5, 1, 9}.
    next.Cfg = std::get<0>(apiKorvatSetArenaR(next, 1, 9, 0.5));
    EXPECT_EQ(values(next.Cfg.Arena.axis), (std::vector<double>{-20, 20, 5, -5, 1, 9}));
    EXPECT_EQ(apiKorvatGetArenaY(next), std::make_tuple(5.0, -5.0, 7.0, std::string("success")));
    EXPECT_EQ(apiKorvatGetArenaZ(next), std::make_tuple(1.0, 9.0, 0.5, std::string("success")));
    // The polar getters return the same tuples as the Cartesian ones: theta, phi and range share
    // the x, y and z slots.
    EXPECT_EQ(apiKorvatGetArenaTheta(next), apiKorvatGetArenaX(next));
    EXPECT_EQ(apiKorvatGetArenaPhi(next), apiKorvatGetArenaY(next));
    EXPECT_EQ(apiKorvatGetArenaR(next), apiKorvatGetArenaZ(next));
}

TEST_F(EngineOutputs, AnArenaOfFewerThanSixValuesIsRefusedByEveryReader)
{
    // With five values, axis(6) (the maximum of z) is missing.
    s.Cfg.Arena.axis = row({-1, 1, -2, 2, 0.5});
    // The length check fires before any other work in the getters, the theta setter, the live-view
    // metadata and the raw image, so all of them report the same message.
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetArenaZ(s); }), kShortAxis);
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetArenaX(s); }), kShortAxis);
    EXPECT_EQ(ErrorOf([&] { apiKorvatSetArenaTheta(s, 0, 1, 1); }), kShortAxis);
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetLiveViewMetaData(s, "KORVAT_DISPLAY_TYPE_PIPE"); }), kShortAxis);
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetRawImage(s); }), kShortAxis);
}

TEST_F(EngineOutputs, TheFilterSetterTakesOnlyItsExactKeywords)
{
    s.Cfg.imgProcessing.TemporalFilter.Type = "Derivative";
    EXPECT_EQ(std::get<0>(apiKorvatGetDynamicImageFilter(s)), "Derivative");
    // The empty string is accepted alongside "MTI" and "Derivative". The copy carries the name
    // unchanged and asks for a reset.
    for (const char* name : {"", "MTI", "Derivative"}) {
        SCOPED_TRACE(name);
        const auto [cfg, status] = apiKorvatSetDynamicImageFilter(s, name);
        EXPECT_EQ(cfg.imgProcessing.TemporalFilter.Type, name);
        EXPECT_EQ(status, "reset_required");
    }
    // Matching is exact, so case, a leading space or an unknown name throws "Filter type not
    // found".
    for (const char* name : {"mti", " MTI", "none"})
        EXPECT_EQ(ErrorOf([&] { apiKorvatSetDynamicImageFilter(s, name); }), "Filter type not found") << name;
    // Every accepted call above returned a copy, so the state still holds the "Derivative" it
    // started with.
    EXPECT_EQ(s.Cfg.imgProcessing.TemporalFilter.Type, "Derivative");
}

// With no images, the result holds one empty cube in a 1 x 1 list and the status is "empty". That
// cube is not written back, so s.imgOut.images stays empty. The metadata still carries three
// resolutions.
TEST_F(EngineOutputs, RawImageOfAnEmptyImageListIsOneEmptyCubeAndTheStateKeepsNone)
{
    const auto [img, meta, status] = apiKorvatGetRawImage(s);
    EXPECT_EQ(status, "empty");
    ASSERT_EQ(img.images.size(), 1u);
    EXPECT_EQ(img.images.cols, 1u);
    EXPECT_TRUE(img.images[0].empty());
    EXPECT_TRUE(s.imgOut.images.empty());
    EXPECT_EQ(meta.resolution.size(), 3);

    Cube cube(2, 1, 1);
    cube[1] = {3, 4};
    s.imgOut.images = {cube};
    s.imgOut.axis_names = {"X", "Y", "Z"};
    s.imgOut.xi_grid = row({0, 1});
    s.imgOut.image_tags = {"dropped"};
    const auto [full, meta2, status2] = apiKorvatGetRawImage(s);
    EXPECT_EQ(status2, "success");
    ASSERT_EQ(full.images.size(), 1u);
    EXPECT_EQ(full.images[0], cube);
    EXPECT_EQ(full.axis_names, s.imgOut.axis_names);
    EXPECT_EQ(values(full.xi_grid), (std::vector<double>{0, 1}));
    // The axis type comes from s.imgOut, which SetUp set to 1.
    EXPECT_EQ(full.axis_type, 1);
}

// For the pipe display, the two Amplitude values become one complex number, 1 + 2i, and no
// resolution is given. The arena's minimum corner is the axis minimums (-1, -2, 0.5). Adding the
// sensor location (10, 20, 30) at rotation 0 gives the global corner (9, 18, 30.5).
TEST_F(EngineOutputs, LiveViewMetadataByDisplayType)
{
    s.SingleTargetEstResult.Amplitude = {1, 2};
    s.SingleTargetEstResult.CoherentFactor = 0.7;
    s.Coordinates.Location = row({10, 20, 30});
    s.Coordinates.RotationAngle_XY = 0;
    const auto [pipe, ok] = apiKorvatGetLiveViewMetaData(s, "KORVAT_DISPLAY_TYPE_PIPE");
    EXPECT_EQ(ok, "success");
    EXPECT_EQ(pipe.amplitude, std::complex<double>(1, 2));
    EXPECT_EQ(pipe.coherentFactor, 0.7);
    EXPECT_EQ(pipe.resolution.size(), 0);
    EXPECT_EQ(values(pipe.location.arena_min_corner_offset_from_sensor_center), (std::vector<double>{-1, -2, 0.5}));
    EXPECT_EQ(values(pipe.location.arena_min_corner_global_location), (std::vector<double>{9, 18, 30.5}));
    EXPECT_EQ(values(pipe.location.sensor_center_global_location), (std::vector<double>{10, 20, 30}));

    // For the raw image, the x resolution follows the grid step of 0.5. Y, which has no grid, and
    // z, which has a single point, give the configured 0.2 and 0.3.
    s.imgOut.xi_grid = row({0, 0.5, 1, 1.5});
    s.imgOut.zi_grid = row({4});
    const struct_xMetaData raw = std::get<0>(apiKorvatGetLiveViewMetaData(s, "KORVAT_DISPLAY_TYPE_RAW_IMAGE"));
    // The raw-image type carries no amplitude or coherent factor, even though the single-target
    // result set above is still in the state.
    EXPECT_EQ(raw.amplitude, std::complex<double>(0, 0));
    EXPECT_EQ(raw.coherentFactor, 0);
    EXPECT_EQ(values(raw.resolution), (std::vector<double>{0.5, 0.2, 0.3}));

    // Display types are matched case-sensitively.
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetLiveViewMetaData(s, "korvat_display_type_pipe"); }),
              "Un-supported display type!!!");
}

// Only slots that are both locked and valid are reported: of locked {1,1,0,1} and valid {1,0,1,1},
// that is slots 1 and 4, so n is 2.
TEST_F(EngineOutputs, TrackerTargetsAreTheLockedAndValidSlotsInCartesian)
{
    struct_Targets& t = s.TrackerState.Targets;
    t.isLocked = XMat<bool>(4, 1);
    t.isValid = XMat<bool>(4, 1);
    const bool locked[4] = {true, true, false, true}, valid[4] = {true, false, true, true};
    for (int k = 0; k < 4; ++k) {
        t.isLocked.data()[k] = locked[k];
        t.isValid.data()[k] = valid[k];
    }
    // With this fill, the test expects slot 1 at (1, 5, 9) and slot 4 at (4, 8, 12). The fourth
    // column of each output row is the slot's CurrIntensity.
    t.Location = XMat<double>(4, 3);
    for (int k = 0; k < 12; ++k)
        t.Location.data()[k] = k + 1;
    t.CurrIntensity = XMat<double>(4, 1);
    t.CurrIntensity << 0.1, 0.2, 0.3, 0.4;

    const auto [cartesian, n, status] = apiKorvatGetTrackerTargets(s);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(status, "success");
    ASSERT_EQ(cartesian.rows(), 2);
    ASSERT_EQ(cartesian.cols(), 4);
    EXPECT_EQ(cartesian(0, 0), 1);
    EXPECT_EQ(cartesian(0, 1), 5);
    EXPECT_EQ(cartesian(0, 2), 9);
    EXPECT_EQ(cartesian(0, 3), 0.1);
    EXPECT_EQ(cartesian(1, 0), 4);
    EXPECT_EQ(cartesian(1, 3), 0.4);

    // With axis type 2, slot 4's stored (4, 8, 12) goes through locationConvertAxisType before it
    // is reported. The EXPECT_NE confirms the value really changed.
    s.imgOut.axis_type = 2;
    const XMat<double> polar = std::get<0>(apiKorvatGetTrackerTargets(s));
    const auto [x, y, z] = locationConvertAxisType(2, 1, 4, 8, 12);
    EXPECT_EQ(polar(1, 0), x);
    EXPECT_EQ(polar(1, 1), y);
    EXPECT_EQ(polar(1, 2), z);
    EXPECT_NE(polar(1, 0), 4);

    // Lists that disagree with the locations are refused, never read past.
    t.Location = XMat<double>(3, 3, 0.0);
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetTrackerTargets(s); }), "Index exceeds matrix dimensions.");
    t.isValid = XMat<bool>(3, 1, true);
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetTrackerTargets(s); }), "Matrix dimensions must agree.");

    // A default state yields a 0 x 4 matrix and a count of 0, not an error.
    struct_iState none;
    const auto [empty, zero, ok] = apiKorvatGetTrackerTargets(none);
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.cols(), 4);
    EXPECT_EQ(zero, 0);
}

// Copies a vector into a 1 x N row for use as an image grid.
XMat<double> rowOf(const std::vector<double>& v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

// The cube entries cycle through (k % 7, k % 3) so that magnitudes vary. The quality cube is all
// 2.0. The grids x = i, y = 10 + j and z = 100 + k let a returned grid value name both its axis
// and its index: depth 100 is the first z plane, 102 the third.
struct_data cubeImage(std::uint64_t n1, std::uint64_t n2, std::uint64_t n3)
{
    struct_data img{EmptyMatrix()};
    Cube cube(n1, n2, n3);
    for (std::size_t k = 0; k < cube.size(); ++k)
        cube[k] = {static_cast<double>(k % 7), static_cast<double>(k % 3)};
    img.images = {cube};
    img.images_quality = {cube3d<double>(n1, n2, n3, 2.0)};
    std::vector<double> x(n1), y(n2), z(n3);
    for (std::uint64_t i = 0; i < n1; ++i) x[i] = i;
    for (std::uint64_t j = 0; j < n2; ++j) y[j] = 10 + j;
    for (std::uint64_t k = 0; k < n3; ++k) z[k] = 100 + k;
    img.xi_grid = rowOf(x);
    img.yi_grid = rowOf(y);
    img.zi_grid = rowOf(z);
    return img;
}

// Compressing axis 2 with "max" gives a 4 x 1 x 6 cube. Each entry is the largest magnitude along
// y, stored as a real number. The y grid 10..14 collapses to the single value 12, the other grids
// stay as they were, and the quality cube shrinks to the same shape.
TEST(ImageCompression, CollapsesOneAxisAndItsGrid)
{
    struct_data img = cubeImage(4, 5, 6);
    const struct_data before = img;
    struct_Cfg cfg;
    cfg.imgProcessing.compressImageAlongAxis = 2;
    cfg.imgProcessing.compressImageMethod = "max";
    compressImageAlongOneAxis(img, cfg);
    const Cube& c = img.images[0];
    ASSERT_EQ(std::make_tuple(c.d1, c.d2, c.d3), std::make_tuple(4u, 1u, 6u));
    for (std::uint64_t i = 1; i <= 4; ++i)
        for (std::uint64_t k = 1; k <= 6; ++k) {
            double best = 0;
            for (std::uint64_t j = 1; j <= 5; ++j)
                best = std::max(best, std::abs(before.images[0](i, j, k)));
            EXPECT_EQ(c(i, 1, k), std::complex<double>(best, 0));
        }
    EXPECT_EQ(values(img.yi_grid), std::vector<double>{12});
    EXPECT_EQ(values(img.xi_grid), values(before.xi_grid));
    EXPECT_EQ(values(img.zi_grid), values(before.zi_grid));
    const cube3d<double>& q = img.images_quality[0];
    EXPECT_EQ(std::make_tuple(q.d1, q.d2, q.d3), std::make_tuple(4u, 1u, 6u));

    // No compression for an axis of 0 or below, whatever the method.
    for (double axis : {0.0, -1.0, std::nan("")}) {
        struct_data same = before;
        cfg.imgProcessing.compressImageAlongAxis = axis;
        cfg.imgProcessing.compressImageMethod = "bogus";
        compressImageAlongOneAxis(same, cfg);
        EXPECT_EQ(same.images[0], before.images[0]);
    }
}

// The two entries, 3i and -4, have magnitudes 3 and 4. That gives rms sqrt((9 + 16) / 2) =
// sqrt(12.5), mean_abs 3.5 and max 4, each returned as the real part.
TEST(ImageCompression, MethodsOverTheMagnitudes)
{
    struct Case { const char* method; double want; };
    for (const Case& k : {Case{"rms", std::sqrt(12.5)}, Case{"mean_abs", 3.5}, Case{"max", 4}}) {
        SCOPED_TRACE(k.method);
        struct_data img{EmptyMatrix()};
        Cube cube(1, 1, 2);
        cube[0] = {0, 3};
        cube[1] = {-4, 0};
        img.images = {cube};
        struct_Cfg cfg;
        cfg.imgProcessing.compressImageAlongAxis = 3;
        cfg.imgProcessing.compressImageMethod = k.method;
        compressImageAlongOneAxis(img, cfg);
        ASSERT_EQ(img.images[0].size(), 1u);
        EXPECT_NEAR(img.images[0][0].real(), k.want, 1e-12);
        // The quality list grows to one cube per image.
        EXPECT_EQ(img.images_quality.size(), 1u);
    }
}

// Slicing a 4 x 5 x 1 image along axis 3 gives 5 rows (y) by 4 columns (x). Each pixel is
// floor(value / power x 255), where power is the peak plus 1e-16. The peak 19/19 maps to 255, and
// the depth is the z grid value at the peak. The input image and grids are left unchanged.
TEST(ImageSlice, LaysTheRemainingAxesOutAndScalesToTheStrongest)
{
    struct_data img = cubeImage(4, 5, 1);
    for (std::size_t k = 0; k < img.images[0].size(); ++k)
        img.images[0][k] = static_cast<double>(k) / 19.0;
    const struct_data before = img;
    const auto [slice, depth, power, status] = apiKorvatGetRawImageSlice(img, 3, "max", 0);
    ASSERT_EQ(slice.rows(), 5);
    ASSERT_EQ(slice.cols(), 4);
    EXPECT_EQ(status, "success");
    EXPECT_DOUBLE_EQ(power, 1 + 1e-16);
    EXPECT_EQ(depth, 100);
    for (Eigen::Index r = 0; r < 5; ++r)
        for (Eigen::Index c = 0; c < 4; ++c)
            EXPECT_EQ(slice(r, c), std::floor((static_cast<double>(r * 4 + c) / 19.0) / power * 255));
    EXPECT_EQ(slice(4, 3), 255);
    EXPECT_EQ(img.images[0], before.images[0]);
    EXPECT_EQ(values(img.zi_grid), values(before.zi_grid));
}

TEST(ImageSlice, StrongestElementAndGate)
{
    struct Case { double peak; double want; };
    // Power is the peak plus 1e-16, so an all-zero image divides safely and gives 0. For a peak of
    // 0.5 the added 1e-16 puts the ratio just under 1, so the pixel is 254. For a peak of 1e-16,
    // 1e-16 / 2e-16 x 255 = 127.5, which floors to 127.
    for (const Case& k : {Case{1, 255}, Case{2, 255}, Case{0.5, 254}, Case{1e-16, 127}, Case{0, 0}}) {
        SCOPED_TRACE(k.peak);
        struct_data img = cubeImage(2, 1, 1);
        img.images[0][0] = k.peak;
        img.images[0][1] = 0;
        const auto [slice, depth, power, status] = apiKorvatGetRawImageSlice(img, 2, "max", 0);
        EXPECT_EQ(slice(0, 0), k.want);
        EXPECT_EQ(slice(0, 1), 0);
        EXPECT_EQ(power, k.peak + 1e-16);
    }
    // With a gate of 0.5, the entries 0.2 and 0.5 both become 0 while 1 becomes 255, so a value
    // equal to the gate is cut as well.
    struct_data img = cubeImage(3, 1, 1);
    img.images[0][0] = 0.2;
    img.images[0][1] = 0.5;
    img.images[0][2] = 1;
    const XMat<double> gated = std::get<0>(apiKorvatGetRawImageSlice(img, 2, "max", 0.5));
    EXPECT_EQ(values(gated), (std::vector<double>{0, 0, 255}));
}

// The only nonzero entry sits at z index 3. The depth, 102, is read from the full image even
// though the slice compresses axis 1.
TEST(ImageSlice, DepthIsTakenFromTheFullImage)
{
    struct_data img = cubeImage(2, 2, 3);
    for (auto& v : img.images[0]) v = 0;
    img.images[0](2, 1, 3) = 5;
    EXPECT_EQ(std::get<1>(apiKorvatGetRawImageSlice(img, 1, "rms", 0)), 102);
}

// Axis 0 surfaces as a reshape failure, while 4 has its own message. Method names are
// case-sensitive. A y grid of the wrong length fails the reshape. A peak past the end of a short z
// grid is an index error, and an image with no elements is refused outright.
TEST(ImageSlice, Refusals)
{
    const struct_data img = cubeImage(2, 2, 2);
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetRawImageSlice(img, 0, "max", 0); }),
              "reshape can't change the number of elements");
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetRawImageSlice(img, 4, "max", 0); }), "Dimension must be between 1, 2 or 3");
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetRawImageSlice(img, 3, "Max", 0); }), "unknown value of compressImageMethod.");
    struct_data wrongGrid = img;
    wrongGrid.yi_grid = row({1, 2, 3});
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetRawImageSlice(wrongGrid, 3, "max", 0); }),
              "reshape can't change the number of elements");
    struct_data shortZ = img;
    shortZ.images[0](1, 1, 2) = 100;
    shortZ.zi_grid = row({1});
    EXPECT_EQ(ErrorOf([&] { apiKorvatGetRawImageSlice(shortZ, 3, "max", 0); }), "Index exceeds matrix dimensions.");
    for (const struct_data& empty : {struct_data{EmptyMatrix()}, cubeImage(0, 3, 2)})
        EXPECT_EQ(ErrorOf([&] { apiKorvatGetRawImageSlice(empty, 3, "max", 0); }),
                  "The image to slice holds no element");
}

// The comma initialiser fills pathLLRs as the rows (1, 5) and (2, 3). Motion and end of motion are
// both preset, so the status test can check that they are passed through.
class MotionStatus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s.Cfg.InertialRegistration.Enable = true;
        s.Cfg.InertialRegistration.DetectLlrThreshold = 2;
        s.Cfg.InertialRegistration.LLR_gain = row({1, 1});
        s.Cfg.InertialRegistration.LLR_Dy_Threshold = XMat<double>(2, 1);
        s.Cfg.InertialRegistration.LLR_Dy_Threshold << 1, 2;
        s.regState.pathLLRs = XMat<double>(2, 2);
        s.regState.pathLLRs << 1, 5, 2, 3;
        s.regState.MotionDetect.isMotion = true;
        s.regState.MotionDetect.endMotion = true;
    }
    struct_iState s;
};

// The fixture's likelihoods give confidence 5/6 and "-X". In the cases below, a lone 3 in the
// first listed entry gives +X, in the second +Y and in the fourth -Y. A tie between the first and
// third gives +X, and a sixth entry gives an unsigned "Y". A 1 x 1 input gives confidence 0.5.
TEST_F(MotionStatus, DirectionAndConfidenceFromThePathLikelihoods)
{
    EXPECT_EQ(getDirection(s.regState.pathLLRs, s.Cfg), std::make_tuple(5.0 / 6, std::string("-X")));
    struct Case { std::vector<double> llr; const char* want; };
    for (const Case& k : {Case{{3, 0, 0, 0}, "+X"}, Case{{0, 3, 0, 0}, "+Y"}, Case{{0, 0, 0, 3}, "-Y"},
                          Case{{3, 0, 3, 0}, "+X"}, Case{{0, 0, 0, 0, 0, 3}, "Y"}}) {
        XMat<double> llr(2, static_cast<Eigen::Index>(k.llr.size() / 2));
        std::copy(k.llr.begin(), k.llr.end(), llr.data());
        EXPECT_EQ(std::get<1>(getDirection(llr, s.Cfg)), k.want);
    }
    EXPECT_EQ(std::get<0>(getDirection(XMat<double>(3.0), s.Cfg)), 0.5);

    // The threshold must be a positive real, so both 0 and NaN are refused. LLR_gain must reduce
    // to a scalar. LLR_Dy_Threshold needs one value per gain, and empty likelihoods are refused.
    struct_Cfg bad = s.Cfg;
    bad.InertialRegistration.DetectLlrThreshold = 0;
    EXPECT_EQ(ErrorOf([&] { getDirection(s.regState.pathLLRs, bad); }),
              "Expecting direction threshold to be real positive number!!!");
    bad.InertialRegistration.DetectLlrThreshold = std::nan("");
    EXPECT_EQ(ErrorOf([&] { getDirection(s.regState.pathLLRs, bad); }),
              "Expecting direction threshold to be real positive number!!!");
    bad = s.Cfg;
    bad.InertialRegistration.LLR_gain = XMat<double>(2, 1, 1.0);
    EXPECT_EQ(ErrorOf([&] { getDirection(s.regState.pathLLRs, bad); }), "Converting matrix to scalar that is not 1x1");
    bad = s.Cfg;
    bad.InertialRegistration.LLR_Dy_Threshold = XMat<double>(1.0);
    EXPECT_EQ(ErrorOf([&] { getDirection(s.regState.pathLLRs, bad); }),
              "Expecting a LLR_Dy_Threshold value for every LLR_gain value!!!");
    EXPECT_EQ(ErrorOf([&] { getDirection(XMat<double>(), s.Cfg); }),
              "Expecting path likelihoods to find a direction in!!!");
}

// With this fill of a 5 x 3 trajectory, the last trajectory is {4, 9}. An empty trajectory gives
// {0, 0}. Direction and confidence match getDirection on the fixture's likelihoods.
TEST_F(MotionStatus, StatusByRegistrationState)
{
    s.regState.Trajectory = XMat<double>(5, 3);
    for (int k = 0; k < 15; ++k)
        s.regState.Trajectory.data()[k] = k;
    s.regState.GlobalMotionDetect.realtiveVelocity = row({0.25, 1});
    const auto [status, md] = apiKorvatGetMotionStatus(s);
    EXPECT_EQ(status, "success");
    EXPECT_TRUE(md.isMotion);
    EXPECT_TRUE(md.endMotion);
    EXPECT_FALSE(md.startMotion);
    EXPECT_EQ(md.direction_str, "-X");
    EXPECT_EQ(md.direction_confidence, 5.0 / 6);
    EXPECT_EQ(values(md.last_trajectory), (std::vector<double>{4, 9}));
    EXPECT_EQ(values(md.relative_velocity), (std::vector<double>{0.25, 1}));

    s.regState.Trajectory = XMat<double>();
    EXPECT_EQ(values(std::get<1>(apiKorvatGetMotionStatus(s)).last_trajectory), (std::vector<double>{0, 0}));

    // Disabled registration reports "disabled". An empty registration state reports "failure" with
    // a default motion record.
    struct_iState disabled = s;
    disabled.Cfg.InertialRegistration.Enable = false;
    EXPECT_EQ(std::get<0>(apiKorvatGetMotionStatus(disabled)), "disabled");
    struct_iState unregistered = s;
    unregistered.regState = struct_regState(EmptyMatrix());
    const auto [failure, none] = apiKorvatGetMotionStatus(unregistered);
    EXPECT_EQ(failure, "failure");
    EXPECT_FALSE(none.isMotion);
    EXPECT_EQ(values(none.last_trajectory), (std::vector<double>{0, 0}));
}

// The call returns the very state passed in and copies the external direction and isMotion into
// ExtMotionDetect. The detected motion record keeps its own isMotion.
TEST_F(MotionStatus, SetMotionWritesOnlyTheExternalDirection)
{
    struct_ExtMotionDetect ext;
    ext.direction = "down";
    ext.isMotion = false;
    s.regState.ExtMotionDetect.isMotion = true;
    const auto [status, same] = apiKorvatSetMotion(s, ext);
    EXPECT_EQ(status, "success");
    EXPECT_EQ(&same, &s);
    EXPECT_EQ(s.regState.ExtMotionDetect.direction, "down");
    EXPECT_FALSE(s.regState.ExtMotionDetect.isMotion);
    EXPECT_TRUE(s.regState.MotionDetect.isMotion);
}

// The status stays "empty" until the state holds knock-knock images; after that, every stored
// image is returned.
TEST(KnockKnockImage, EmptyUntilTheEngineHasOne)
{
    struct_iState s;
    EXPECT_EQ(std::get<0>(apiKorvatGetKnockKnockImage(s)), "empty");
    s.knockknockImg.images = {Cube(2, 2, 1), Cube(2, 2, 1), Cube(2, 2, 1)};
    const auto [status, img] = apiKorvatGetKnockKnockImage(s);
    EXPECT_EQ(status, "success");
    EXPECT_EQ(img.images.size(), 3u);
}

} // namespace
