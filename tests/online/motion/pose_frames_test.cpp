// Sensor pose updates and the body/global frame conversions.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "MotionTest.h"
#include "support/ErrorOf.h"

namespace {

using MotionTest::expectRow;
using MotionTest::row;

struct_Cfg cfgWithResolution(double r)
{
    struct_Cfg Cfg;
    // Only the minimum resolution is set. The pose tests depend on it for snapping and for the
    // entry check.
    Cfg.PanCombiner.minimum_resolution = r;
    return Cfg;
}

struct_online_imaging_input position(XMat<double> d, double rotation, bool relative)
{
    struct_online_imaging_input in;
    in.Position.Displacement_XYZ = std::move(d);
    in.Position.RotationAngle_XY = rotation;
    in.Position.isRelative = relative;
    return in;
}

TEST(SensorPose, RelativeStepsStartAtTheOriginAndTurnWithTheNewAngle)
{
    const struct_Cfg Cfg = cfgWithResolution(0.25);
    struct_iState s;
    // The first relative step records its increment but leaves the pose at the origin. The second
    // step then adds 0.5.
    updateCurrentLocation(s, position(row(0.5, 0, 0), 0, true), Cfg);
    expectRow(s.Coordinates.Location, 0, 0, 0);
    expectRow(s.Delta_XYZ, 0.5, 0, 0);
    updateCurrentLocation(s, position(row(0.5, 0, 0), 0, true), Cfg);
    expectRow(s.Coordinates.Location, 0.5, 0, 0);

    // A step of (1, 0, 0) is turned by the angle that arrives with it: pi/2 gives (0, 1, 0) and
    // -pi/2 gives (0, -1, 0).
    for (const auto& [angle, y] : {std::pair{std::numbers::pi / 2, 1.0}, std::pair{-std::numbers::pi / 2, -1.0}}) {
        struct_iState t;
        t.Coordinates.Location = row(0, 0, 0);
        updateCurrentLocation(t, position(row(1, 0, 0), angle, true), Cfg);
        expectRow(t.Coordinates.Location, 0, y, 0);
        EXPECT_EQ(t.Coordinates.RotationAngle_XY, angle);
    }
}

TEST(SensorPose, AbsolutePositionsRecordTheirIncrementUnsnapped)
{
    const struct_Cfg Cfg = cfgWithResolution(0.25);
    struct_iState s;
    // 1.1 is not a multiple of 0.25, yet both the increment and the location keep it unsnapped.
    updateCurrentLocation(s, position(row(1.1, 1, 1), 0, false), Cfg);
    expectRow(s.Delta_XYZ, 1.1, 1, 1);
    expectRow(s.Coordinates.Location, 1.1, 1, 1);
    s.Coordinates.Location = row(1, 1, 1);
    updateCurrentLocation(s, position(row(1, 2, 3), 0, false), Cfg);
    // The increment is the difference from the location held before, (1, 1, 1), to (1, 2, 3).
    expectRow(s.Delta_XYZ, 0, 1, 2);
    expectRow(s.Coordinates.Location, 1, 2, 3);
    // Relative and absolute alternate, each from the pose left before.
    updateCurrentLocation(s, position(row(0.25, 0, 0), 0, true), Cfg);
    expectRow(s.Coordinates.Location, 1.25, 2, 3);
}

TEST(SensorPose, UnusablePositionsOnlyRecordTheirIncrement)
{
    const struct_Cfg Cfg = cfgWithResolution(0.25);
    XMat<double> column(3, 1, 1.0);
    // The cases are components beyond 1000 in magnitude, an empty row, and rows of 2 or 4 values.
    // Each leaves the location and angle untouched and records an increment of the input's shape.
    const XMat<double> cases[] = {row(1000.5, 0, 0), row(0, -1001, 0), XMat<double>(), XMat<double>(1, 2, 1.0),
                                  XMat<double>(1, 4, 1.0)};
    for (const XMat<double>& d : cases) {
        struct_iState s;
        s.Coordinates.Location = row(1, 2, 3);
        s.Coordinates.RotationAngle_XY = 0.5;
        updateCurrentLocation(s, position(d, 1.0, true), Cfg);
        expectRow(s.Coordinates.Location, 1, 2, 3);
        EXPECT_EQ(s.Coordinates.RotationAngle_XY, 0.5);
        EXPECT_EQ(s.Delta_XYZ.rows(), d.rows());
        EXPECT_EQ(s.Delta_XYZ.cols(), d.cols());
    }
    // A component of exactly the bound, or NaN, is used.
    struct_iState s;
    // Exactly 1000 is accepted, so the bound is inclusive.
    updateCurrentLocation(s, position(row(1000, 0, 0), 0, false), Cfg);
    expectRow(s.Coordinates.Location, 1000, 0, 0);
    // A NaN component passes the check, and the angle is updated along with it.
    updateCurrentLocation(s, position(row(NAN, 0, 0), 0.25, false), Cfg);
    EXPECT_TRUE(std::isnan(s.Coordinates.Location(1)));
    EXPECT_EQ(s.Coordinates.RotationAngle_XY, 0.25);
}

TEST(FrameConversion, SnapsHalvesAwayFromZero)
{
    const struct_Cfg Cfg = cfgWithResolution(0.25);
    struct_body_coordinates pose;
    pose.Location = row(0, 0, 0);
    XMat<double> grid(3, 3, 0.0);
    // At resolution 0.25, 0.125 is half a step and snaps to 0.25. -0.125 snaps to -0.25, and 0.1
    // (0.4 of a step) snaps to 0.
    grid(0, 0) = 0.125;
    grid(1, 0) = -0.125;
    grid(2, 0) = 0.1;
    const XMat<double> g = convertBodyGridToGlobalGrid(grid, pose, Cfg);
    EXPECT_EQ(g(0, 0), 0.25);
    EXPECT_EQ(g(1, 0), -0.25);
    EXPECT_EQ(g(2, 0), 0.0);
}

TEST(FrameConversion, BodyAndGlobalAreInverseOnExactGrids)
{
    const struct_Cfg Cfg = cfgWithResolution(0.0625);
    struct_body_coordinates pose;
    pose.Location = row(0.5, -1.25, 0.125);
    pose.RotationAngle_XY = std::numbers::pi / 2;
    XMat<double> grid(4, 4);
    // The fourth column of 9s is dropped from the result. Every value is a multiple of 0.0625, so
    // snapping changes nothing and the round trip is exact.
    grid << 0, 0, 0, 9, 1, 0, 0, 9, 0.25, 0.5, -0.125, 9, -2, 3, 1, 9;
    const XMat<double> g = convertBodyGridToGlobalGrid(grid, pose, Cfg);
    ASSERT_EQ(g.cols(), 3);
    // Body (1, 0, 0) turned a quarter gives (0, 1, 0). Adding (0.5, -1.25, 0.125) gives (0.5,
    // -0.25, 0.125).
    expectRow(g.row(1), 0.5, -0.25, 0.125);
    const XMat<double> back = convertGlobalGridToBodyGrid(g, pose, Cfg);
    for (int i = 0; i < 4; ++i)
        expectRow(back.row(i), grid(i, 0), grid(i, 1), grid(i, 2));
}

TEST(FrameConversion, EmptyLocationsAndEmptyLists)
{
    const struct_Cfg Cfg = cfgWithResolution(0.25);
    struct_body_coordinates pose;
    pose.RotationAngle_XY = 0;
    // Without a location, body to global returns the points unchanged, while global to body
    // returns an empty matrix.
    const XMat<double> g = convertBodyGridToGlobalGrid(row(1, 2, 3), pose, Cfg);
    expectRow(g, 1, 2, 3);
    EXPECT_EQ(convertGlobalGridToBodyGrid(row(1, 2, 3), pose, Cfg).size(), 0);
    pose.Location = row(1, 1, 1);
    EXPECT_EQ(convertBodyGridToGlobalGrid(XMat<double>(0, 3), pose, Cfg).rows(), 0);
}

TEST(FrameConversion, RefusesUnusableResolutionsAndShortPointLists)
{
    struct_body_coordinates pose;
    pose.Location = row(0, 0, 0);
    // Zero, negative and NaN resolutions are each refused by both conversions and by scaleGrid.
    for (double r : {0.0, -0.25, double(NAN)}) {
        const struct_Cfg Cfg = cfgWithResolution(r);
        EXPECT_EQ(TestSupport::ErrorOf([&] { convertBodyGridToGlobalGrid(row(1, 2, 3), pose, Cfg); }),
                  "Expecting a positive minimum resolution!!!");
        EXPECT_EQ(TestSupport::ErrorOf([&] { convertGlobalGridToBodyGrid(row(1, 2, 3), pose, Cfg); }),
                  "Expecting a positive minimum resolution!!!");
        EXPECT_THROW(scaleGrid(row(1, 2, 3), row(0, 0, 0), row(1, 1, 1), r), MatlabError);
    }
    const struct_Cfg Cfg = cfgWithResolution(0.25);
    // A list of two columns lacks z and is refused.
    EXPECT_EQ(TestSupport::ErrorOf([&] { convertBodyGridToGlobalGrid(XMat<double>(2, 2, 0.0), pose, Cfg); }),
              "Expecting a point list with x, y and z columns!!!");
    EXPECT_EQ(TestSupport::ErrorOf([&] { convertGlobalGridToBodyGrid(XMat<double>(2, 2, 0.0), pose, Cfg); }),
              "Expecting a point list with x, y and z columns!!!");
}

TEST(FrameConversion, ScaleGridGivesFractionalIndices)
{
    // Each value becomes (point - start) / step + 1. For example, (0.3 - 0.1) / 0.1 + 1 = 3, and
    // 0.1 and 0.0 at their starts both give 1.
    XMat<double> g = scaleGrid(row(0.3, 0.1, 0.0), row(0.1, 0.1, 0.0), row(0.1, 0.1, 0.1), 0.001);
    expectRow(g, 3, 1, 1);
    XMat<double> pts(2, 3);
    pts << 0.5, 0, 0, 0.3125, 0.25, 0.125;
    // 0.5 / 0.125 + 1 = 5, 0.3125 / 0.125 + 1 = 3.5, 0.25 / 0.125 + 1 = 3, and 0.125 / 0.125 + 1 =
    // 2. A fractional index such as 3.5 is kept.
    g = scaleGrid(pts, row(0, 0, 0), row(0.125, 0.125, 0.125), 0.0625);
    expectRow(g.row(0), 5, 1, 1);
    expectRow(g.row(1), 3.5, 3, 2);
}

} // namespace
