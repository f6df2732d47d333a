// Conversion of location cubes between the Cartesian, polar and cylindrical
// axis systems.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "Algorithms/Online/PostProcessing.h"
#include "support/ErrorOf.h"

namespace {

using Cube = cube3d<double>;
using TestSupport::ErrorOf;
// Written out to double precision, so pi/2 and pi compare within 1e-15.
const double kPi = 3.141592653589793;

Cube point(double v)
{
    // A 1 x 1 x 1 cube holding v, used to convert a single point.
    return Cube(1, 1, 1, v);
}

struct Point { double a, b, c; };

Point convert(double from, double to, Point p)
{
    // Type 1 is Cartesian (x, y, z). The cases below show type 2 as (angle, angle, range) and type
    // 3 as (angle, radius, z).
    const auto [u, v, w] = locationConvertAxisType(from, to, point(p.a), point(p.b), point(p.c));
    return {u[0], v[0], w[0]};
}

TEST(AxisConversion, PolarAndCylindricalPoints)
{
    struct Case { double from, to; Point in, want; };
    // Cartesian (-1, 0, 5) is cylindrical angle pi, radius 1, z 5. Polar (pi/2, 0, 1) is Cartesian
    // (1, 0, 0). Cartesian (0, -1, 0) gives a polar second angle of -pi/2.
    for (const Case& c : {Case{2, 1, {0, 0, 2}, {0, 0, 2}}, Case{2, 1, {kPi / 2, 0, 1}, {1, 0, 0}},
                          Case{1, 3, {-1, 0, 5}, {kPi, 1, 5}}, Case{3, 1, {kPi / 2, 2, -3}, {0, 2, -3}},
                          Case{1, 2, {0, 1, 0}, {0, kPi / 2, 1}}, Case{1, 2, {0, -1, 0}, {0, -kPi / 2, 1}}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const Point got = convert(c.from, c.to, c.in);
        EXPECT_NEAR(got.a, c.want.a, 1e-15);
        EXPECT_NEAR(got.b, c.want.b, 1e-15);
        EXPECT_NEAR(got.c, c.want.c, 1e-15);
    }
    // The origin has no direction: both angles come out NaN and the range is 0.
    const Point origin = convert(1, 2, {0, 0, 0});
    EXPECT_TRUE(std::isnan(origin.a));
    EXPECT_TRUE(std::isnan(origin.b));
    EXPECT_EQ(origin.c, 0);
}

TEST(AxisConversion, RoundTripsKeepPointsOfTheFrontHalfSpace)
{
    const unsigned seed = 104;
    // A fixed seed, printed in the trace, makes failures repeatable.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-2, 2);
    Cube x(2, 3, 4), y(2, 3, 4), z(2, 3, 4);
    for (std::size_t k = 0; k < x.size(); ++k) {
        x[k] = u(gen);
        y[k] = u(gen);
        z[k] = u(gen);
    }
    for (double via : {2.0, 3.0}) {
        SCOPED_TRACE("via " + std::to_string(via) + ", seed " + std::to_string(seed));
        const auto [a, b, c] = locationConvertAxisType(1, via, x, y, z);
        // The 2 x 3 x 4 shape is kept.
        EXPECT_EQ(a.d1, 2u);
        EXPECT_EQ(a.d3, 4u);
        const auto [bx, by, bz] = locationConvertAxisType(via, 1, a, b, c);
        for (std::size_t k = 0; k < x.size(); ++k) {
            // The polar system covers z > 0: a point behind comes back mirrored in y and z.
            const double s = via == 2 && z[k] < 0 ? -1 : 1;
            EXPECT_NEAR(bx[k], x[k], 1e-12);
            EXPECT_NEAR(by[k], s * y[k], 1e-12);
            EXPECT_NEAR(bz[k], s * z[k], 1e-12);
        }
    }
    // Polar to cylindrical goes through Cartesian coordinates.
    const auto [p1, p2, p3] = locationConvertAxisType(1, 2, x, y, z);
    const auto [c1, c2, c3] = locationConvertAxisType(2, 3, p1, p2, p3);
    const auto [x2, y2, z2] = locationConvert_polar2cartesian(p1, p2, p3);
    const auto [d1, d2, d3] = locationConvertAxisType(1, 3, x2, y2, z2);
    // Equality is exact, so the direct conversion must give the two-step result bit for bit.
    for (std::size_t k = 0; k < x.size(); ++k) {
        EXPECT_EQ(c1[k], d1[k]);
        EXPECT_EQ(c2[k], d2[k]);
        EXPECT_EQ(c3[k], d3[k]);
    }
}

TEST(AxisConversion, EqualTypesReturnTheInputs)
{
    // Equal types return the inputs without checking them, so even type 7 passes here.
    const Point p = convert(7, 7, {1, 2, 3});
    EXPECT_EQ(p.a, 1);
    EXPECT_EQ(p.b, 2);
    EXPECT_EQ(p.c, 3);
}

TEST(AxisConversion, RefusesUnknownTypesAndUnequalCubes)
{
    // Zero, a fraction, 4 and NaN are all unknown as a source type; a target of 0 is refused as
    // well.
    for (double from : {0.0, 2.5, 4.0, std::nan("")})
        EXPECT_EQ(ErrorOf([&] { convert(from, 1, {1, 2, 3}); }), "Unknown axis conversion type.") << from;
    EXPECT_EQ(ErrorOf([&] { convert(1, 0, {1, 2, 3}); }), "Unknown axis conversion type.");
    // Cubes of 2x1x1, 1x2x1 and 2x1x1 are refused before any conversion.
    EXPECT_EQ(ErrorOf([&] { locationConvertAxisType(1, 2, Cube(2, 1, 1), Cube(1, 2, 1), Cube(2, 1, 1)); }),
              "locationConvertAxisType: the three coordinate cubes differ in size");
}

} // namespace
