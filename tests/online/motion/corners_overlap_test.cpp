// Pan image boxes, the strip's box, the inside test and the overlap search.

#include <numbers>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"
#include "MotionTest.h"
#include "support/ErrorOf.h"

namespace {

using MotionTest::expectRow;
using MotionTest::row;

// The default minimum resolution of 0.0625 is replaced where a test needs a finer or coarser one.
struct_Cfg cfg(double r = 0.0625)
{
    struct_Cfg Cfg;
    Cfg.PanCombiner.minimum_resolution = r;
    return Cfg;
}

// Only the grids are set and there are no pixels, since the box and overlap routines read only the
// grid extents.
struct_data image(XMat<double> x, XMat<double> y, XMat<double> z)
{
    struct_data d;
    d.xi_grid = std::move(x);
    d.yi_grid = std::move(y);
    d.zi_grid = std::move(z);
    return d;
}

struct_body_coordinates pose(double x, double y, double z, double angle = 0)
{
    struct_body_coordinates p;
    p.Location = row(x, y, z);
    p.RotationAngle_XY = angle;
    return p;
}

// From an empty Pan the strip box is just the frame's box at the pose. Moving the pose 0.1 in x
// raises max x to 0.3 while min x stays -0.2, so the box is the union of the frames.
TEST(StripCorners, GrowWithEachFrame)
{
    const struct_Cfg Cfg = cfg(0.1);
    const struct_data frame = image(colon(-0.2, 0.1, 0.2), colon(0, 0.1, 0.5), colon(0.1, 0.1, 0.3));
    struct_Pan Pan;
    Pan.strip_corners = calcStripCorners(Pan, frame, pose(0, 0, 0), Cfg);
    expectRow(Pan.strip_corners.min, -0.2, 0, 0.1);
    expectRow(Pan.strip_corners.max, 0.2, 0.5, 0.3);
    Pan.strip_corners = calcStripCorners(Pan, frame, pose(0.1, 0, 0), Cfg);
    expectRow(Pan.strip_corners.min, -0.2, 0, 0.1);
    expectRow(Pan.strip_corners.max, 0.3, 0.5, 0.3);
}

// A rotation by pi/2 maps (x, y) to (-y, x) before the shift to y 0.5. So y 0 .. 0.25 gives x
// -0.25 .. 0, and x -0.5 .. 0.5 gives y 0 .. 1, with min and max reordered for each axis.
TEST(StripCorners, StayOrderedUnderRotation)
{
    const struct_data frame = image(colon(-0.5, 0.125, 0.5), colon(0, 0.125, 0.25), row(0, 0, 0).leftCols(1));
    const struct_cur_pan_image_corners c = calcStripCorners(struct_Pan(), frame, pose(0, 0.5, 0, std::numbers::pi / 2), cfg());
    expectRow(c.min, -0.25, 0, 0);
    expectRow(c.max, 0, 1, 0);
}

// An empty list still yields a 0 x 3 box. An image with an empty y grid is refused.
TEST(PanCorners, EmptyListsAndEmptyGrids)
{
    const struct_cur_pan_image_corners c = calcPanImageCorners(CellArray<struct_data>(), cfg());
    EXPECT_EQ(c.min.rows(), 0);
    EXPECT_EQ(c.min.cols(), 3);
    const CellArray<struct_data> bad{image(colon(0, 1), XMat<double>(), XMat<double>(1, 1, 0.0))};
    EXPECT_EQ(TestSupport::ErrorOf([&] { calcPanImageCorners(bad, cfg()); }),
              "Expecting an image with x, y and z grids!!!");
}

// A point exactly on a face counts as inside. A point 1e-9 beyond a face is outside even at a
// resolution of 0.0625, and a NaN coordinate is outside. An empty point set gives `any` false and
// zero rows.
TEST(InsideTest, FacesAreInsideAndNaNIsNot)
{
    struct_cur_pan_image_corners box;
    box.min = row(0, 0, 0);
    box.max = row(1, 1, 1);
    XMat<double> pts(4, 3);
    pts << 1, 0.5, 0, 1 + 1e-9, 0.5, 0, 0.5, -1e-9, 0.5, NAN, 0.5, 0.5;
    const auto [any, outside, inside] = checkIfInImage(box, pts, cfg());
    EXPECT_TRUE(any);
    EXPECT_TRUE(inside(0, 0));
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(inside(i, 0)) << i;
        EXPECT_TRUE(outside(i, 0)) << i;
    }
    const auto [none, out0, in0] = checkIfInImage(box, XMat<double>(), cfg());
    EXPECT_FALSE(none);
    EXPECT_EQ(in0.rows(), 0);
}

// The first image's shorter side is y at 0.2, so the step is 0.1. Sampling the frame's x -0.25 ..
// 0.25 from its low end gives 5 steps and 6 points, both ends included.
TEST(CheckPoints, SampleTheFootprintAtHalfTheFirstImagesShorterSide)
{
    const struct_data first = image(colon(0, 0.1, 0.4), colon(0, 0.1, 0.2), XMat<double>(1, 1, 0.0));
    const struct_data frame = image(colon(-0.25, 0.05, 0.25), XMat<double>(1, 1, 0.0), XMat<double>(1, 1, 0.0));
    const XMat<double> pts = generateMinimumPointsForOverlapCheck(first, frame, pose(0, 0, 0), cfg(0.001));
    const double xs[] = {-0.25, -0.15, -0.05, 0.05, 0.15, 0.25};
    ASSERT_EQ(pts.rows(), 6);
    for (int i = 0; i < 6; ++i)
        expectRow(pts.row(i), xs[i], 0, 0);

    // A first image only one sample high in y is refused.
    const struct_data flat = image(colon(0, 0.1, 0.4), XMat<double>(1, 1, 0.0), XMat<double>(1, 1, 0.0));
    EXPECT_EQ(TestSupport::ErrorOf([&] { generateMinimumPointsForOverlapCheck(flat, frame, pose(0, 0, 0), cfg()); }),
              "Expecting the first pan image to extend in x and in y!!!");
}

// All three points have x = 2, which is on the border of all three images. Every image is listed,
// 1-based, in a 1 x 3 row, and no point is left uncovered.
TEST(Overlap, ListsEveryPanImageHoldingACheckPoint)
{
    const XMat<double> y = colon(0, 0.5, 1), z(1, 1, 0.0);
    const CellArray<struct_data> images{image(colon(0, 0.5, 2), y, z), image(colon(1, 0.5, 3), y, z),
                                        image(colon(2, 0.5, 4), y, z)};
    XMat<double> pts(3, 3, 0.0);
    pts.col(0).setConstant(2);
    pts(1, 1) = 0.5;
    pts(2, 1) = 1;
    const auto [overlap, uncovered] = findOverlapImages(images, pts, "global", pose(0, 0, 0), cfg());
    ASSERT_EQ(overlap.size(), 3);
    EXPECT_EQ(overlap(0, 1), 2);
    EXPECT_EQ(overlap(0, 2), 3);
    EXPECT_EQ(uncovered.size(), 0);
}

// Uncovered points are returned in input order, x 2 then x 3, and the mode is matched in any
// letter case. In the body frame, x 2 and x 3 land on 0 and 1, which are inside; only 0.5, now
// -1.5, stays out. With no images every point is uncovered.
TEST(Overlap, KeepsUncoveredPointsInOrderAndConvertsBodyPoints)
{
    const CellArray<struct_data> images{image(colon(0, 0.5, 1), colon(0, 0.5, 1), XMat<double>(1, 1, 0.0))};
    XMat<double> pts(3, 3, 0.0);
    pts << 2, 0, 0, 0.5, 0.5, 0, 3, 0, 0;
    const auto [overlap, uncovered] = findOverlapImages(images, pts, "Global", pose(0, 0, 0), cfg());
    ASSERT_EQ(overlap.size(), 1);
    ASSERT_EQ(uncovered.rows(), 2);
    EXPECT_EQ(uncovered(0, 0), 2);
    EXPECT_EQ(uncovered(1, 0), 3);
    // In the body frame of a pose at x = -2 every point moves 2 to the left.
    const auto [o2, u2] = findOverlapImages(images, pts, "BODY", pose(-2, 0, 0), cfg());
    ASSERT_EQ(o2.size(), 1);
    ASSERT_EQ(u2.rows(), 1);
    EXPECT_EQ(u2(0, 0), -1.5);
    const auto [o3, u3] = findOverlapImages(CellArray<struct_data>(), pts, "global", pose(0, 0, 0), cfg());
    EXPECT_EQ(o3.size(), 0);
    EXPECT_EQ(u3.rows(), 3);
}

} // namespace
