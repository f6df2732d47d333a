/*
 * Tests the propagation-path code: PathEstimator's delays in samples and its per-medium path
 * lengths for a pipeline Scene, the sphere-crossing split CalcCrossPointTwoEps,
 * isPointInInnerLayer and the XY search-region check. Expected delays are built by hand from
 * antenna positions, a velocity of kC over the square root of EpsR, and the sampling rate
 * FreqToTime.Fs, while each refused setup is matched to its exact message. Eigen matrices are
 * indexed from 0, but cube3d access with parentheses and CellArray(n) count from 1.
 */
#include <cmath>

#include "algo/pipeline_fixture.h"

namespace Xalgo {
namespace {

using PipelineTest::Scene;

// The sphere surface template. Sphere passes it as the layer type and fills params with the centre
// and then the radius, in the order of its four placeholders.
constexpr char kSphereTemplate[] = "(x-(%.8f)).^2+(y-(%.8f)).^2+(z-(%.8f)).^2 - (%.8f)^2";

// A configured layer's type is its surface template, which the path split
// does not list and so takes for a sphere.
struct_Cup1 Sphere(double radius, double x, double y, double z, const std::string& type = kSphereTemplate)
{
    struct_Cup1 cup;
    cup.type = type;
    // EpsR 4 gives the layer a velocity of kC / 2, the vLayer used in OneSphereSplitsEveryPath.
    cup.EpsR = 4;
    cup.Radius = radius;
    cup.center = RowOf({x, y, z});
    cup.SurfEq.params = RowOf({x, y, z, radius});
    return cup;
}

// Straight-line distance from the antenna in row row of a to the point (x, y, z).
double Dist(const XMatD& a, Eigen::Index row, double x, double y, double z)
{
    return std::sqrt(std::pow(a(row, 0) - x, 2) + std::pow(a(row, 1) - y, 2) + std::pow(a(row, 2) - z, 2));
}

// With no layers, a pair's delay is the tx-to-voxel plus voxel-to-rx distance over kC / sqrt(4) =
// kC / 2, scaled by Fs into samples. Ants_Tx_Rx_Pairs holds antenna numbers counted from 1, hence
// the - 1.
TEST(PathEstimator, WithoutLayersDelaysAreStraightDistancesOverTheInnerVelocity)
{
    Scene scene(3, 1, 1, 1);
    scene.cfg.Common.InnerMediumEpsR = 4;
    const XMatD x = RowOf({0.01, -0.02}), y = RowOf({0.03, 0}), z = RowOf({0.1, 0.2});
    const auto path = PathEstimator(3, 2, x, y, z, scene.cfg, scene.data, scene.constants);
    const XMatD& at = scene.data.Ants_Locations;
    const double v = PipelineTest::kC / 2;
    for (Eigen::Index p = 0; p < 3; ++p)
        for (Eigen::Index j = 0; j < 2; ++j) {
            const auto tx = static_cast<Eigen::Index>(scene.data.Ants_Tx_Rx_Pairs(p, 0)) - 1;
            const auto rx = static_cast<Eigen::Index>(scene.data.Ants_Tx_Rx_Pairs(p, 1)) - 1;
            const double d = Dist(at, tx, x(j), y(j), z(j)) + Dist(at, rx, x(j), y(j), z(j));
            EXPECT_NEAR(path.Ts_pair_to_voxel(p, j), d / v * scene.data.FreqToTime.Fs, 1e-9);
            // Indexed (medium, voxel, pair) from 1: with no layer, medium 1 carries the whole path
            // d.
            EXPECT_NEAR(path.r_path_in_each_medium_pair(1, j + 1, p + 1), d, 1e-15);
        }
    ASSERT_EQ(path.r_path_in_each_medium_ant.d1, 1u);
    // Medium 1, voxel 2, antenna 3: the one-way distance from Ants_Locations row 2 to voxel index
    // 1.
    EXPECT_NEAR(path.r_path_in_each_medium_ant(1, 2, 3), Dist(at, 2, x(1), y(1), z(1)), 1e-15);
    EXPECT_TRUE(MatEq(path.inside_cup_validation_mat, XMatD::Ones(1, 2)));
    EXPECT_TRUE(MatEq(path.est_gain_to_point, XMatD::Ones(3, 2)));
}

TEST(PathSplit, SphereGeometry)
{
    CellArray<struct_Cup1> layers;
    layers(1) = Sphere(1, 0, 0, 5, "sphere");
    const XMatD antenna = RowOf({0, 0, 0});
    // Through the centre, beyond it; at the surface; at the centre; a line
    // missing the sphere.
    XMatD points(3, 5);
    points << 0, 0, 0, 0, 3,  //
        0, 0, 0, 0, 0,        //
        10, 4, 5, 5, 0;
    // The unit sphere is centred at (0,0,5). For (0,0,10) the segment enters at z 4 and leaves at
    // 6, so TE is the 2 inside and AE the remaining 8. At the centre AE is 4 and TE 1. A line that
    // misses gives AE its full length 3 and TE 0.
    const auto [AE, TE, inside] = CalcCrossPointTwoEps(antenna, points, layers);
    EXPECT_NEAR(TE(0), 2.0, 1e-12);  // the whole chord
    EXPECT_NEAR(AE(0) + TE(0), 10, 1e-12);
    EXPECT_TRUE(inside(1));
    EXPECT_NEAR(AE(1), 4, 1e-12);
    EXPECT_NEAR(TE(1), 0, 1e-12);
    EXPECT_TRUE(inside(2));
    EXPECT_NEAR(AE(2), 4, 1e-12);
    EXPECT_NEAR(TE(2), 1, 1e-12);
    EXPECT_FALSE(inside(4));
    EXPECT_EQ(AE(4), 3);
    EXPECT_EQ(TE(4), 0);
    // The line x = 1 only touches the sphere: no crossing.
    XMatD beyond(3, 1);
    beyond << 1, 0, 10;
    // The line x = 1 is at distance 1 from the centre, the radius, so AE takes all 10.
    const auto [ae1, te1, in1] = CalcCrossPointTwoEps(RowOf({1, 0, 0}), beyond, layers);
    EXPECT_EQ(ae1(0), 10);
    EXPECT_EQ(te1(0), 0);
    EXPECT_FALSE(in1(0));

    // With no points the outputs are 1x0 rather than an error.
    const auto [ae, te, in] = CalcCrossPointTwoEps(antenna, XMatD(3, 0), layers);
    EXPECT_EQ(ae.rows(), 1);
    EXPECT_EQ(ae.cols(), 0);
    EXPECT_EQ(te.cols(), 0);
    EXPECT_EQ(in.cols(), 0);

    // layers[0] is the same entry as layers(1), since the brackets count from 0. These sphere
    // names are refused with the name in the message, and "plane" with the general mode message.
    for (const char* type : {"sphere1", "sphere_low_medium", "sphere_tmp"}) {
        layers[0].type = type;
        EXPECT_XALGO_FAILS(CalcCrossPointTwoEps(antenna, points, layers),
                           "Layer type \"" + std::string(type) + "\" is not supported in current Zevide2D implementation");
    }
    layers[0].type = "plane";
    EXPECT_XALGO_FAILS(CalcCrossPointTwoEps(antenna, points, layers),
                       "This mode is not supported in current Zevide2D implementation");
    layers[0].type = "Sphere";  // not listed: handled as "sphere"
    EXPECT_NEAR(std::get<1>(CalcCrossPointTwoEps(antenna, points, layers))(0), 2.0, 1e-12);
}

// A sphere of radius 0.02 at (0,0,0.1) holds voxel 1 at its centre, while voxel 2 at z 0.3 is
// outside. Per antenna, the lengths in media 1 and 2 add up to the straight distance. The delay of
// pair 0 to voxel 0 sums, over antennas 1 and 2, the medium-1 length over kC / 2 and the medium-2
// length over kC.
TEST(PathEstimator, OneSphereSplitsEveryPath)
{
    Scene scene(2, 1, 1, 1);
    scene.cfg.Layers(1) = Sphere(0.02, 0, 0, 0.1);
    const XMatD x = RowOf({0, 0.005}), y = RowOf({0, 0}), z = RowOf({0.1, 0.3});
    const auto path = PathEstimator(2, 2, x, y, z, scene.cfg, scene.data, scene.constants);
    EXPECT_TRUE(MatEq(path.inside_cup_validation_mat, RowOf({1, 0})));
    ASSERT_EQ(path.r_path_in_each_medium_ant.d1, 2u);
    for (std::uint64_t a = 1; a <= 2; ++a)
        for (std::uint64_t j = 1; j <= 2; ++j)
            EXPECT_NEAR(path.r_path_in_each_medium_ant(1, j, a) + path.r_path_in_each_medium_ant(2, j, a),
                        Dist(scene.data.Ants_Locations, static_cast<Eigen::Index>(a) - 1, x(j - 1), 0, z(j - 1)),
                        1e-12);
    const double vIn = PipelineTest::kC, vLayer = PipelineTest::kC / 2;
    double expected = 0;
    for (std::uint64_t a = 1; a <= 2; ++a)
        expected += path.r_path_in_each_medium_ant(1, 1, a) / vLayer + path.r_path_in_each_medium_ant(2, 1, a) / vIn;
    EXPECT_NEAR(path.Ts_pair_to_voxel(0, 0), expected * scene.data.FreqToTime.Fs, 1e-9);
}

TEST(PathEstimator, PipeModel)
{
    Scene scene(3, 1, 1, 1);
    struct_TargetModel pipe;
    pipe.Type = "pipe";
    // Length 2 is accepted, and the expected delay uses only the pipe's direction.
    pipe.PipeOrientation = RowOf({0, 2, 0});  // along y, not of unit length
    scene.data.Ants_Tx_Rx_Pairs = RowOf({2, 2});
    const XMatD x = RowOf({0.02, 0.02}), y = RowOf({0.0, 0.3}), z = RowOf({0.1, 0.1});
    // With tx = rx = antenna 2, the delay is to the pipe line through the voxel rather than to the
    // point. So moving the voxel 0.3 along y leaves it unchanged, and no per-medium lengths are
    // produced.
    const auto path = PathEstimator(3, 2, x, y, z, scene.cfg, scene.data, scene.constants, &pipe);
    // tx = rx: twice the distance from antenna 2 to the line; a shift along
    // the pipe changes nothing.
    const double d = std::hypot(0.02 - scene.data.Ants_Locations(1, 0), 0.1);
    EXPECT_NEAR(path.Ts_pair_to_voxel(0, 0), 2 * d / PipelineTest::kC * scene.data.FreqToTime.Fs, 1e-9);
    EXPECT_NEAR(path.Ts_pair_to_voxel(0, 1), path.Ts_pair_to_voxel(0, 0), 1e-9);
    EXPECT_TRUE(MatEq(path.inside_cup_validation_mat, XMatD::Ones(1, 2)));
    EXPECT_EQ(path.r_path_in_each_medium_ant.size(), 0u);

    scene.cfg.Layers(1) = Sphere(1, 0, 0, 0);
    // Adding any layer makes the pipe model throw.
    EXPECT_XALGO_FAILS(PathEstimator(3, 2, x, y, z, scene.cfg, scene.data, scene.constants, &pipe),
                       "Pipe model cannot operate with ray tracer or multiple layers (hold on.. we are still working "
                       "on it)");
}

TEST(PathEstimator, Refusals)
{
    Scene scene(2, 1, 1, 1);
    const XMatD p = RowOf({0.1});
    struct Case {
        std::string type;
        int layers;
        double lossMode;
        const char* text;
    };
    const char* notSupported = "This mode is not supported in current Zevide2D implementation";
    // Mirror is refused in either case, the unknown type Cone gets its own message, two layers
    // need ray tracing, and a GenericReflector is refused when pathLossComp_Mode is 1.
    for (const Case& c : {Case{"Mirror", 0, 0, notSupported}, Case{"mirror", 0, 0, notSupported},
                          Case{"Cone", 0, 0, "Unknown TargetModel.Type"},
                          Case{"", 2, 0, "Ray tracing must be enabled for more than 1 layer"},
                          Case{"GenericReflector", 0, 1, notSupported}}) {
        SCOPED_TRACE(c.type + " " + std::to_string(c.layers));
        // Each case works on a copy of the scene's cfg, so layers and types set for one case do
        // not reach the next.
        struct_Cfg cfg = scene.cfg;
        cfg.DAS.TargetModel.Type = c.type;
        cfg.DAS.pathLossComp_Mode = c.lossMode;
        for (int k = 1; k <= c.layers; ++k)
            cfg.Layers(static_cast<std::uint64_t>(k)) = Sphere(0.01, 0, 0, 1);
        EXPECT_XALGO_FAILS(PathEstimator(2, 1, p, p, p, cfg, scene.data, scene.constants), c.text);
    }
}

TEST(InnerLayer, SurfaceTemplatesByExactText)
{
    CellArray<struct_Cup1> layers;
    XMatD points(3, 3);
    points << 0, 0, 1,  // one point per row
        0, 0, 3,        //
        1, 0, 0;
    // With no layers every point counts as inside.
    EXPECT_TRUE(MatEq(isPointInInnerLayer(points, layers).cast<double>(), XMatD::Ones(3, 1)));
    struct_Cup1 sphere;
    sphere.type = "(x-(%.8f)).^2+(y-(%.8f)).^2+(z-(%.8f)).^2 - (%.8f)^2";
    sphere.SurfEq.params = RowOf({0, 0, 0, 1});
    struct_Cup1 plane;
    plane.type = "-(x-%d)*%d-(y-%d)*%d-(z-%d)*%d";
    plane.SurfEq.params = RowOf({0, 0, 0, 0, 1, 1});  // z >= 1 is inside
    layers(1) = plane;
    layers(2) = sphere;  // only the last layer counts
    // Only the last layer decides. As the sphere, the unit sphere at the origin holds (0,0,1) and
    // (1,0,0) on its surface but not (0,0,3). As the plane, only points with z >= 1 count.
    EXPECT_TRUE(MatEq(isPointInInnerLayer(points, layers).cast<double>(), RowOf({1, 0, 1}).transpose()));
    layers(1) = sphere;
    layers(2) = plane;
    EXPECT_TRUE(MatEq(isPointInInnerLayer(points, layers).cast<double>(), RowOf({1, 1, 0}).transpose()));
    // Templates match by exact text, so a capital X, a trailing space or the bare word "sphere" is
    // refused.
    for (const std::string& bad : {std::string("(X-(%.8f)).^2+(y-(%.8f)).^2+(z-(%.8f)).^2 - (%.8f)^2"),
                                   plane.type + " ", std::string("sphere")}) {
        layers[1].type = bad;
        EXPECT_XALGO_FAILS(isPointInInnerLayer(points, layers), "Unsupported surface equation ... ");
    }
}

TEST(SearchRegion, OnlyTheLeftAndRightEdgesAreCrossed)
{
    const XMatD unit = RowOf({-1, 1, -1, 1});
    const XMatD x = RowOf({0.5, 0, 1.1, 0, 3, 2, 1.25, 0});
    const XMatD y = RowOf({0.5, 0.5, 0.2, 3, 0, 1, 0.25, 0});
    // Each column of x and y is one hypothesis checked against the four-number region, and the
    // answer is one 0 or 1 per hypothesis.
    EXPECT_TRUE(MatEq(CheckIfHypInXySearchRegion(x, y, unit), RowOf({1, 1, 1, 0, 0, 0, 0, 1})));
    EXPECT_TRUE(MatEq(CheckIfHypInXySearchRegion(RowOf({4}), RowOf({1.5}), RowOf({-5, 5, -1, 1})), RowOf({0})));
}

}  // namespace
}  // namespace Xalgo
