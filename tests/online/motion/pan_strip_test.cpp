// Pan combining on the strip: merging, read-out and full-strip assembly over
// frame images of a known linear pattern.

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"
#include "support/ErrorOf.h"

namespace {

using Complex = std::complex<double>;

// Copies the listed values into a 1 by N row.
XMat<double> panRow(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

struct_Cfg stripCfg(double rotation = 0)
{
    struct_Cfg Cfg;
    Cfg.Arena.xi_res = Cfg.Arena.yi_res = Cfg.Arena.zi_res = 0.125;
    Cfg.Arena.axis = panRow({-1, 3, 0, 1, 0, 0});
    Cfg.PanCombiner.minimum_resolution = 0.0625;
    Cfg.PanCombiner.pan_combining_method = "On_Strip";
    Cfg.PanCombiner.pan_allocation_method = "list_fixed_size";
    // Each pan image in the strip holds 17 by 9 by 1 voxels.
    Cfg.PanCombiner.pan_images_size = panRow({17, 9, 1});
    Cfg.PanCombiner.rotation_angle = rotation;
    return Cfg;
}

// The pattern every frame sees at the global point (X, Y).
Complex pattern(double X, double Y)
{
    // The pattern is linear in X and Y, so trilinear reads reproduce it exactly at any point. That
    // is why the checks can use a 1e-12 tolerance.
    return {X + 3, 2 * Y + 1};
}

struct_body_coordinates panPose(double x, double y, double angle = 0)
{
    struct_body_coordinates p;
    p.Location = panRow({x, y, 0});
    p.RotationAngle_XY = angle;
    return p;
}

// A frame on the body grid x -0.5..0.5, y 0..0.25, z 0 holding the pattern.
struct_data frameAt(const struct_body_coordinates& p)
{
    struct_data d;
    d.xi_grid = colon(-0.5, 0.125, 0.5);
    d.yi_grid = colon(0, 0.125, 0.25);
    d.zi_grid = XMat<double>(1, 1, 0.0);
    cube3d<Complex> v(9, 3, 1);
    // Each body point is rotated by the pose angle and then shifted by the location. For example,
    // at angle 0 and location (0.25, 0), body x = -0.5 maps to global X = -0.25.
    const double c = std::cos(p.RotationAngle_XY), s = std::sin(p.RotationAngle_XY);
    for (std::uint64_t j = 1; j <= 3; ++j)
        for (std::uint64_t i = 1; i <= 9; ++i) {
            const double x = d.xi_grid(static_cast<Eigen::Index>(i)), y = d.yi_grid(static_cast<Eigen::Index>(j));
            v(i, j, 1) = pattern(x * c - y * s + p.Location(1), x * s + y * c + p.Location(2));
        }
    d.images = {v};
    // Every voxel has quality 1, so overlapping frames average with equal weights.
    d.images_quality = {cube3d<double>(9, 3, 1, 1.0)};
    d.image_tags = {std::string("pattern")};
    return d;
}

void expectSameCube(const cube3d<Complex>& a, const cube3d<Complex>& b)
{
    ASSERT_EQ(a.d1, b.d1);
    ASSERT_EQ(a.d2, b.d2);
    ASSERT_EQ(a.d3, b.d3);
    for (std::size_t k = 0; k < a.size(); ++k)
        ASSERT_LT(std::abs(a[k] - b[k]), 1e-12) << k;
}

void expectPanGrid(const XMat<double>& g, double first, double last, Eigen::Index n)
{
    ASSERT_EQ(g.size(), n);
    EXPECT_NEAR(g.data()[0], first, 1e-12);
    // Only the count and the two end points are checked, not the spacing.
    EXPECT_NEAR(g.data()[n - 1], last, 1e-12);
}

// Each frame's returned image is the frame itself, and the full strip holds
// the pattern everywhere it spans.
void runStrip(double rotation, double y0, double xFirst, double xLast, Eigen::Index nx, double yLast, Eigen::Index ny,
              std::uint64_t panImages)
{
    const struct_Cfg Cfg = stripCfg(rotation);
    struct_Pan Pan;
    // Eight frames step along x from 0 to 1.75 in steps of 0.25, each two grid steps past the
    // last.
    for (int k = 0; k < 8; ++k) {
        const struct_body_coordinates p = panPose(0.25 * k, y0, rotation);
        const struct_data frame = frameAt(p);
        struct_body_coordinates callerPose = p;
        // The read-out still matches the frame, which shows the configured rotation is used in
        // place of the caller's angle.
        callerPose.RotationAngle_XY = 1.0; // replaced by the configured angle
        auto [same, img] = panCombineOnStrip(Pan, frame, true, callerPose, Cfg);
        // The first element is a reference to the very Pan that was passed in.
        ASSERT_EQ(&same, &Pan);
        SCOPED_TRACE(k);
        expectSameCube(img.images(1), frame.images(1));
        expectPanGrid(img.xi_grid, -0.5, 0.5, 9);
    }
    if (panImages > 0) {
        // A value of 0 skips the image-count check.
        EXPECT_EQ(Pan.strip.size(), panImages);
    }
    // The FULL_strip read-out is given empty corners and an empty pose.
    const struct_data full = getImageFromStrip("body", "FULL_strip", struct_cur_pan_image_corners(EmptyMatrix()),
                                               struct_body_coordinates(EmptyMatrix()), 0, Pan, Cfg);
    // For the unturned case, the frames reach from -0.5 to 1.75 + 0.5 = 2.25. In steps of 0.125
    // that is 2.75 / 0.125 + 1 = 23 points, and y from 0 to 0.25 gives 3.
    expectPanGrid(full.xi_grid, xFirst, xLast, nx);
    expectPanGrid(full.yi_grid, 0, yLast, ny);
    ASSERT_EQ(full.images(1).size(), static_cast<std::size_t>(nx * ny));
    for (Eigen::Index j = 1; j <= ny; ++j)
        for (Eigen::Index i = 1; i <= nx; ++i) {
            const auto ui = static_cast<std::uint64_t>(i), uj = static_cast<std::uint64_t>(j);
            EXPECT_LT(std::abs(full.images(1)(ui, uj, 1) - pattern(full.xi_grid(i), full.yi_grid(j))), 1e-12)
                << i << "," << j;
            // Every voxel of the assembled strip has been covered by at least one frame.
            EXPECT_GT(full.images_quality(1)(ui, uj, 1), 0) << i << "," << j;
        }
}

TEST(PanStrip, KnownPatternAlongX)
{
    runStrip(0, 0, -0.5, 2.25, 23, 0.25, 3, 2);
}

TEST(PanStrip, KnownPatternTurnedAQuarterKeepsTheWholeScannedArea)
{
    // At a quarter turn, global X = -y + Lx and Y = x + 0.5. Body y from 0 to 0.25 with Lx from 0
    // to 1.75 gives X from -0.25 to 1.75, which is 17 points. Body x from -0.5 to 0.5 gives Y from
    // 0 to 1, which is 9 points.
    runStrip(std::numbers::pi / 2, 0.5, -0.25, 1.75, 17, 1, 9, 0);
}

TEST(PanStrip, FirstSampleReplacesAndEqualQualitiesAverage)
{
    const struct_Cfg Cfg = stripCfg();
    struct_Pan Pan;
    struct_data frame = frameAt(panPose(0, 0));
    // The first frame on an empty strip creates the strip's first pan image.
    stripPanCombiner(Pan, frame, panPose(0, 0), Cfg);
    struct_data pan = Pan.strip(1);
    // Pan voxel (9, 1) is body x = 0 of the frame at the origin.
    EXPECT_LT(std::abs(pan.images(1)(9, 1, 1) - pattern(0, 0)), 1e-12);
    // The first sample has quality 1 and replaces whatever was there.
    EXPECT_EQ(pan.images_quality(1)(9, 1, 1), 1);
    struct_data other = frame;
    for (Complex& v : other.images(1))
        v += Complex(2, 0);
    // Sets the sentinel at body (0, 0.125), which lands on pan voxel (9, 2).
    other.images(1)(5, 2, 1) = Complex(-1000, 0); // body x = 0
    combiner(pan, other, panPose(0, 0), Cfg);
    EXPECT_LT(std::abs(pan.images(1)(9, 1, 1) - (pattern(0, 0) + 1.0)), 1e-12);
    // The quality total is now 2, the sum of two weights of 1.
    EXPECT_EQ(pan.images_quality(1)(9, 1, 1), 2);
    // The outside sentinel is never merged, though its quality is counted.
    EXPECT_LT(std::abs(pan.images(1)(9, 2, 1) - pattern(0, 0.125)), 1e-12);

    struct_Cfg bad = Cfg;
    // A zero z resolution must be refused. The expected text is spelled exactly as the code
    // produces it.
    bad.Arena.zi_res = 0;
    const struct_data before = pan;
    EXPECT_EQ(TestSupport::ErrorOf([&] { combiner(pan, other, panPose(0, 0), bad); }), "Expecting poitive resolutions!!!");
    // Both the images and the qualities are unchanged after the refusal, so the check runs before
    // any voxel is written.
    expectSameCube(pan.images(1), before.images(1));
    EXPECT_EQ(pan.images_quality(1), before.images_quality(1));
}

TEST(PanStrip, UnequalQualityCubesAreRefused)
{
    const struct_Cfg Cfg = stripCfg();
    struct_Pan Pan;
    const struct_data frame = frameAt(panPose(0, 0));
    stripPanCombiner(Pan, frame, panPose(0, 0), Cfg);
    struct_data pan = Pan.strip(1);
    // The quality cube no longer has the shape of the image cube, and the expected error names the
    // size mismatch.
    pan.images_quality(1) = cube3d<double>(2, 2, 1);
    EXPECT_EQ(TestSupport::ErrorOf([&] { combiner(pan, frame, panPose(0, 0), Cfg); }), "Cube3d should be same size");
}

TEST(Interpolation, BoundsNaNAndEmptyCubes)
{
    cube3d<Complex> c(2, 2, 2);
    // Each voxel holds its storage index plus i, so the expected reads can be worked out from
    // storage order.
    for (std::size_t k = 0; k < c.size(); ++k)
        c[k] = Complex(static_cast<double>(k), 1);
    // Positions are 1-based fractional indexes (x, y, z), and every point starts at (1, 1, 1).
    XMat<double> pos(5, 3, 1.0);
    // x = 2 at y = z = 1 is storage index 1, which reads 1 + i.
    pos(0, 0) = 2;                // the last layer
    // Just past the last layer is outside the cube, so it reads the filler -7 + 0i.
    pos(1, 0) = std::nextafter(2.0, 3.0); // a hair above it
    // Halfway between storage indexes 0 and 1 reads 0.5 + i.
    pos(2, 0) = 1.5;              // halfway between the layers
    pos(3, 1) = NAN;
    // Just below the first z layer is also outside the cube.
    pos(4, 2) = 0.999;
    const XMat<Complex> v = interp3linear(c, pos, -7);
    EXPECT_EQ(v(0, 0), Complex(1, 1));
    EXPECT_EQ(v(1, 0), Complex(-7, 0));
    EXPECT_EQ(v(2, 0), Complex(0.5, 1));
    EXPECT_EQ(v(3, 0), Complex(-7, 0));
    EXPECT_EQ(v(4, 0), Complex(-7, 0));
    // A cube with no voxels returns the filler for every point.
    const XMat<Complex> e = interp3linear(cube3d<Complex>(0, 2, 2), pos, -7);
    for (Eigen::Index k = 0; k < 5; ++k)
        EXPECT_EQ(e(k, 0), Complex(-7, 0));
    // An empty point list gives an empty result.
    EXPECT_EQ(interp3linear(c, XMat<double>(0, 3), 0).rows(), 0);
}

TEST(PanStrip, EntryChecksLeaveThePanStateUnchanged)
{
    struct Case {
        const char* what;
        std::function<void(struct_Cfg&, struct_data&)> change;
        const char* text;
    };
    const Case cases[] = {
        {"minus a quarter turn", [](struct_Cfg& c, struct_data&) { c.PanCombiner.rotation_angle = -std::numbers::pi / 2; },
         "The rotaion angle should be within (-pi/2, pi/2]!!!"},
        {"NaN angle", [](struct_Cfg& c, struct_data&) { c.PanCombiner.rotation_angle = NAN; },
         "The rotaion angle should be within (-pi/2, pi/2]!!!"},
        {"descending grid", [](struct_Cfg&, struct_data& d) { d.yi_grid = panRow({0.25, 0}); }, "Expecting ascending grid!!!"},
        {"empty grid", [](struct_Cfg&, struct_data& d) { d.zi_grid = XMat<double>(); },
         "Expecting an image with x, y and z grids!!!"},
    };
    for (const Case& c : cases) {
        struct_Cfg Cfg = stripCfg();
        struct_Pan Pan;
        struct_data first = frameAt(panPose(0, 0));
        // A first frame is combined so that the state compared afterwards is not empty.
        panCombineOnStrip(Pan, first, false, panPose(0, 0), Cfg);
        const struct_Pan before = Pan;
        struct_data frame = frameAt(panPose(0.25, 0));
        c.change(Cfg, frame);
        EXPECT_EQ(TestSupport::ErrorOf([&] { panCombineOnStrip(Pan, frame, true, panPose(0.25, 0), Cfg); }), c.text)
            << c.what;
        std::vector<std::string> report;
        // A tolerance of 0 requires the refused call to leave the pan exactly as it was.
        EXPECT_TRUE(struct_Pan::IsEqual(Pan, before, report, 0)) << c.what;
    }
    struct_Cfg Cfg = stripCfg(std::numbers::pi / 2);
    struct_Pan Pan;
    // pi/2 itself is accepted, so the range is closed at its upper end.
    EXPECT_NO_THROW(panCombineOnStrip(Pan, frameAt(panPose(0, 0, std::numbers::pi / 2)), true, panPose(0, 0), Cfg));
}

TEST(PanStrip, DataStatesAndRestarts)
{
    const struct_Cfg Cfg = stripCfg();
    struct_Pan Pan;
    panCombineOnStrip(Pan, frameAt(panPose(0, 0)), true, panPose(0, 0), Cfg);
    panCombineOnStrip(Pan, frameAt(panPose(1.75, 0)), true, panPose(1.75, 0), Cfg);
    // Frames at x = 0 and x = 1.75 do not fit in one pan image, so the strip holds two.
    ASSERT_EQ(Pan.strip.size(), 2u);
    // The frame at 0.25 overlaps only the first image, so only that image's state becomes UPDATED.
    Pan.sub_images_state = {std::string("KORVAT_DATA_STATE_OLD"), std::string("KORVAT_DATA_STATE_OLD")};
    panCombineOnStrip(Pan, frameAt(panPose(0.25, 0)), true, panPose(0.25, 0), Cfg);
    EXPECT_EQ(Pan.sub_images_state(1), "KORVAT_DATA_STATE_UPDATED");
    EXPECT_EQ(Pan.sub_images_state(2), "KORVAT_DATA_STATE_OLD");

    // No position: the strip empties and the frame comes back as it is.
    const struct_data frame = frameAt(panPose(0, 0));
    // An empty pose clears the strip, but it does not shrink sub_images_state.
    auto [same, img] = panCombineOnStrip(Pan, frame, true, struct_body_coordinates(), Cfg);
    EXPECT_TRUE(Pan.strip.empty());
    EXPECT_EQ(Pan.sub_images_state.size(), 2u);
    expectSameCube(img.images(1), frame.images(1));
    // An image without cubes changes nothing and reads out nothing from an empty strip.
    auto [same2, none] = panCombineOnStrip(Pan, struct_data(), true, panPose(0, 0), Cfg);
    EXPECT_TRUE(none.images.empty());
    EXPECT_TRUE(Pan.strip.empty());
    // Another method leaves the pan state alone.
    struct_Cfg last = Cfg;
    last.PanCombiner.pan_combining_method = "last";
    // With the method set to "last", an empty image comes back and the strip is not touched.
    auto [same3, empty] = panCombineOnStrip(Pan, frame, true, panPose(0, 0), last);
    EXPECT_TRUE(isempty(empty));
    EXPECT_TRUE(Pan.strip.empty());
}

TEST(StripReadOut, TypesAndFillers)
{
    const struct_Cfg Cfg = stripCfg();
    struct_Pan Pan;
    // An unknown type gives an empty image without throwing, even on an empty strip.
    EXPECT_TRUE(getImageFromStrip("body", "nonsense", {}, {}, 0, Pan, Cfg).images.empty());
    panCombineOnStrip(Pan, frameAt(panPose(0, 0)), true, panPose(0, 0), Cfg);
    const auto readOut = [&](const char* type, double filler, const struct_cur_pan_image_corners& c) {
        return getImageFromStrip("body", type, c, panPose(0, 0), filler, Pan, Cfg);
    };
    struct_cur_pan_image_corners box;
    box.min = panRow({-0.25, 0, 0});
    box.max = panRow({1.25, 0.125, 0});
    // "body" is accepted as the frame but refused as the desired type. The message is checked word
    // for word.
    EXPECT_EQ(TestSupport::ErrorOf([&] { readOut("body", 0, box); }), "Un-supported desired image type!!! ");
    EXPECT_EQ(TestSupport::ErrorOf([&] { readOut("user_defined", std::numeric_limits<double>::infinity(), box); }),
              "out_of_desired_image_filler_value should be differnt then the in image filler value and from 0!!!");
    // Written with different capitals than the other calls and still accepted. The x range -0.25
    // to 1.25 in steps of 0.125 gives 13 points.
    const struct_data user = readOut("User_Defined", -5, box);
    expectPanGrid(user.xi_grid, -0.25, 1.25, 13);
    // Covered voxels read the pattern, the rest the filler with zero quality.
    EXPECT_LT(std::abs(user.images(1)(1, 2, 1) - pattern(-0.25, 0.125)), 1e-12);
    // x = 1.25 lies beyond the frame at the origin, which reaches only to x = 0.5.
    EXPECT_EQ(user.images(1)(13, 1, 1), Complex(-5, 0));
    EXPECT_EQ(user.images_quality(1)(13, 1, 1), 0);
    struct_cur_pan_image_corners flipped = box;
    // Corners with min above max are refused.
    std::swap(flipped.min, flipped.max);
    EXPECT_EQ(TestSupport::ErrorOf([&] { readOut("user_defined", 0, flipped); }),
              "Expecting min corners <= max corners!!!");
    // A corner of two values is refused.
    box.min = panRow({0, 0});
    EXPECT_EQ(TestSupport::ErrorOf([&] { readOut("user_defined", 0, box); }),
              "Expecting corners of three values each!!!");
}

TEST(FullStrip, PlacementBeyondTheSnappedUnionIsDropped)
{
    struct_Cfg Cfg;
    // A coarse x resolution of 0.75 over a 0.5 minimum resolution means the pan grid points do not
    // fall on the minimum-resolution grid.
    Cfg.Arena.xi_res = 0.75;
    Cfg.Arena.yi_res = Cfg.Arena.zi_res = 1;
    Cfg.PanCombiner.minimum_resolution = 0.5;
    struct_data pan;
    pan.xi_grid = panRow({0.75, 1.5, 2.25, 3});
    pan.yi_grid = panRow({0});
    pan.zi_grid = panRow({0});
    cube3d<Complex> v(4, 1, 1);
    for (std::uint64_t i = 1; i <= 4; ++i)
        v(i, 1, 1) = Complex(static_cast<double>(i), 0);
    pan.images = {v};
    pan.images_quality = {cube3d<double>(4, 1, 1, 1.0)};
    struct_Pan Pan;
    Pan.strip = {pan};
    Pan.strip_corners.min = panRow({-10, -10, -10});
    Pan.strip_corners.max = panRow({10, 10, 10});
    const struct_data full = getFullStrip(0, Pan, Cfg);
    // The assembled grid runs from 1 to 2.5 in steps of 0.75, which is three points. The pan's
    // values 1, 2 and 3 are placed, and its fourth voxel finds no place in it.
    expectPanGrid(full.xi_grid, 1, 2.5, 3);
    ASSERT_EQ(full.images(1).size(), 3u);
    for (std::uint64_t i = 1; i <= 3; ++i)
        EXPECT_EQ(full.images(1)(i, 1, 1), Complex(static_cast<double>(i), 0));
    Pan.strip_corners.min = panRow({0, 0});
    // Strip corners of two values are refused.
    EXPECT_EQ(TestSupport::ErrorOf([&] { getFullStrip(0, Pan, Cfg); }), "Expecting strip corners of three values each!!!");
}

} // namespace
