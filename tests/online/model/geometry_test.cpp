// Paths, arena, image mask and arena delay bound of the imaging model.

#include <gtest/gtest.h>

#include <cmath>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "online/support/RowOf.h"
#include "support/ErrorOf.h"

namespace {

using TestSupport::ErrorOf;
// Speed of light in vacuum, in metres per second.
const double kC = 299792458.0;

using OnlineTest::rowOf;

// Each inner list is one antenna; the first row sets the column count. Fs of 1e10 makes a delay in
// samples its seconds times 1e10.
struct_GeneratedData antennas(std::initializer_list<std::initializer_list<double>> rows, const XMat<double>& pairs)
{
    struct_GeneratedData gd;
    gd.Ants_Locations = XMat<double>(static_cast<Eigen::Index>(rows.size()), rows.begin()->size());
    Eigen::Index r = 0;
    for (const auto& row : rows) {
        Eigen::Index c = 0;
        for (double v : row)
            gd.Ants_Locations(r, c++) = v;
        ++r;
    }
    gd.ants_array.locations = gd.Ants_Locations;
    gd.Ants_Tx_Rx_Pairs = pairs;
    gd.FreqToTime.Fs = 1e10;
    return gd;
}

struct_TargetModel model(const std::string& type, const XMat<double>& orientation = XMat<double>())
{
    struct_TargetModel m;
    m.Type = type;
    m.PipeOrientation = orientation;
    return m;
}

TEST(PathEstimation, PointReflectorDelaysAreRoundTripsInSamples)
{
    struct_Cfg Cfg;
    // A relative permittivity of 4 halves the speed, to c / 2.
    Cfg.Common.InnerMediumEpsR = 4;
    const struct_C C = ModelConstants();
    const XMat<double> pairs = XMat<double>(1, 2, 1.0);
    // Only x and y given: z counts as 0.
    const struct_GeneratedData gd = antennas({{0.1, 0.0}}, pairs);
    // An empty type and either case of the name all select the point reflector.
    for (const char* type : {"", "GenericReflector", "genericREFLECTOR"}) {
        const auto path = PathEstimator(1, 2, rowOf({0.1, 0.1}), rowOf({0, 0}), rowOf({0, 0.3}), Cfg, gd, C,
                                        model(type));
        EXPECT_DOUBLE_EQ(path.Ts_pair_to_voxel(0, 0), 1) << "a point at the antenna";
        // The voxel 0.3 m from the antenna: 0.6 m at c / 2 is about 40.03 samples, plus the 1 of
        // the first sample.
        EXPECT_DOUBLE_EQ(path.Ts_pair_to_voxel(0, 1), 2 * 0.3 / (kC / 2) * 1e10 + 1);
        EXPECT_EQ(path.inside_cup_validation_mat, XMat<double>(1, 2, 1.0));
    }
    EXPECT_EQ(ErrorOf([&] { PathEstimator(1, 1, rowOf({0}), rowOf({0}), rowOf({0}), Cfg, gd, C, model("Mirror")); }),
              "Unknown TargetModel.Type");
    // Two y values against one x value.
    EXPECT_EQ(ErrorOf([&] { PathEstimator(1, 1, rowOf({0}), rowOf({0, 1}), rowOf({0}), Cfg, gd, C, model("")); }),
              "Horzcat: all matrix columns must be the same");
    // The pair names antenna 2 but only one antenna is placed.
    const struct_GeneratedData outside = antennas({{0, 0, 0}}, XMat<double>(1, 2, 2.0));
    EXPECT_EQ(ErrorOf([&] { PathEstimator(1, 1, rowOf({0}), rowOf({0}), rowOf({0}), Cfg, outside, C, model("")); }),
              "PathEstimator: a pair names an antenna outside the antennas used");
}

TEST(PathEstimation, PipeReflectsSpecularlyFromItsLine)
{
    struct_Cfg Cfg;
    Cfg.Common.InnerMediumEpsR = 1;
    const struct_C C = ModelConstants();
    XMat<double> pairs(2, 2);
    pairs(0, 0) = pairs(0, 1) = 1; // monostatic
    pairs(1, 0) = 1;
    pairs(1, 1) = 2;
    const struct_GeneratedData gd = antennas({{0, 0, 0}, {0.3, 0, 0.4}}, pairs);
    // A pipe along z through (0.3, 0.4, 5): distances 0.5 and 0.4, axial gap 0.4.
    for (const XMat<double>& o : {rowOf({0, 0, 1}), rowOf({0, 0, 2})}) {
        // Monostatic: twice the 0.5 m distance. Bistatic: radial legs 0.5 + 0.4 = 0.9 and axial
        // gap 0.4 give sqrt(0.97). Orientation (0, 0, 2) must act as (0, 0, 1).
        const auto path = PathEstimator(2, 1, rowOf({0.3}), rowOf({0.4}), rowOf({5}), Cfg, gd, C, model("PIPE", o));
        EXPECT_NEAR(path.Ts_pair_to_voxel(0, 0), 2 * 0.5 / kC * 1e10 + 1, 1e-12);
        EXPECT_NEAR(path.Ts_pair_to_voxel(1, 0), std::sqrt(0.9 * 0.9 + 0.4 * 0.4) / kC * 1e10 + 1, 1e-12);
    }
    EXPECT_EQ(ErrorOf([&] {
                  PathEstimator(2, 1, rowOf({0}), rowOf({0}), rowOf({0}), Cfg, gd, C, model("Pipe", rowOf({0, 0, 0})));
              }),
              "PathEstimator: the pipe orientation has no direction");
    // Any layer entry, even an empty one, refuses the pipe.
    Cfg.Layers = CellArray<EmptyMatrix>{EmptyMatrix()};
    EXPECT_EQ(ErrorOf([&] {
                  PathEstimator(2, 1, rowOf({0}), rowOf({0}), rowOf({0}), Cfg, gd, C, model("Pipe", rowOf({0, 0, 1})));
              }),
              "Pipe model cannot operate with ray tracer or multiple layers (hold on.. we are still working on it)");
}

struct_SimAntsGain gridOf(const XMat<double>& x, const XMat<double>& y, const XMat<double>& z)
{
    struct_SimAntsGain g;
    g.grid = CellArray<XMat<double>>{x, y, z};
    return g;
}

TEST(ArenaParams, VoxelsRunFirstAxisFastestAndGoToTheNearestCalibrationPoint)
{
    struct_Arena A;
    A.axis_type = 1;
    // x from 0 to 0.02 and y from 0 to 0.01 at 0.01 m steps, one z value: 3 * 2 * 1 voxels.
    A.axis = rowOf({0, 0.02, 0, 0.01, 0.1, 0.1});
    A.xi_res = A.yi_res = A.zi_res = 0.01;
    BuildArenaParams(gridOf(rowOf({0}), rowOf({0}), rowOf({0})), A);
    EXPECT_EQ(A.xi_region.size(), 3);
    EXPECT_EQ(A.yi_region.size(), 2);
    EXPECT_EQ(A.zi_region.size(), 1);
    // x changes first, then y, so voxel k (from 1) is x index (k - 1) mod 3.
    EXPECT_EQ(A.xi_arena_vec, rowOf({0, 0.01, 0.02, 0, 0.01, 0.02}));
    EXPECT_EQ(A.yi_arena_vec, rowOf({0, 0, 0, 0.01, 0.01, 0.01}));
    ASSERT_EQ(A.calib_region_inds.size(), 1u);
    // With one calibration point every voxel, numbered from 1, belongs to region 1.
    EXPECT_EQ(A.calib_region_inds(1), rowOf({1, 2, 3, 4, 5, 6}));

    // Calibration x values 0 and 0.02: the voxel at 0.01 is halfway and goes up.
    BuildArenaParams(gridOf(rowOf({0, 0.02}), rowOf({0}), rowOf({0.1})), A);
    // One region per grid point, here 2 * 1 * 1.
    EXPECT_EQ(A.region_loc.rows(), 2);
    // Region 1 at x = 0 takes the voxels at x = 0, numbers 1 and 4.
    EXPECT_EQ(A.calib_region_inds(1), rowOf({1, 4}));
    EXPECT_EQ(A.calib_region_inds(2), rowOf({2, 3, 5, 6}));

    // An empty y vector counts as a missing axis.
    EXPECT_EQ(ErrorOf([&] { BuildArenaParams(gridOf(rowOf({0}), XMat<double>(), rowOf({0})), A); }),
              "BuildArenaParams: Calib.SimAntsGain.grid must hold three vectors of values");
    A.axis = rowOf({0, 1});
    EXPECT_EQ(ErrorOf([&] { BuildArenaParams(gridOf(rowOf({0}), rowOf({0}), rowOf({0})), A); }),
              "BuildArenaParams: Arena.axis must hold six limits");
}

TEST(ImageMask, AnglesFadeAndEdgesTaper)
{
    struct_Cfg Cfg;
    Cfg.Arena.axis_type = 1;
    const double t15 = std::tan(15 * 3.141592653589793 / 180);
    // Voxels at x = 0, tan 15, 1 on a plane z = 1, and at z = 0 and -1.
    Cfg.Arena.axis = rowOf({0, 0, 0, 0, -1, 1});
    Cfg.Arena.xi_res = Cfg.Arena.yi_res = 1;
    Cfg.Arena.zi_res = 1;
    cube3d<double> m = generate_image_mask(Cfg, rowOf({0, 0, 0}), rowOf({10}), rowOf({20}));
    EXPECT_EQ(m[0], 0) << "behind the centre";
    EXPECT_EQ(m[2], 1) << "straight ahead";
    // x takes tan 15 and 1, z takes 0 and 1.
    Cfg.Arena.axis = rowOf({t15, 1, 0, 0, 0, 1});
    Cfg.Arena.xi_res = 1 - t15;
    m = generate_image_mask(Cfg, rowOf({0, 0, 0}), rowOf({10}), rowOf({20}));
    // Indexed from 1 as (x, y, z): the voxel at x = tan 15 on z = 1 lies 15 degrees off the axis.
    EXPECT_NEAR(m(1, 1, 2), 0.5, 1e-12);
    // The voxel at x = 1 on z = 0 lies 90 degrees off the axis.
    EXPECT_EQ(m(2, 1, 1), 0) << "90 degrees";

    struct_Cfg taper;
    taper.Arena.axis_type = 1;
    // Six x values from 0 to 0.05 and two y values; the one z plane lies 0.02 ahead of the centre.
    taper.Arena.axis = rowOf({0, 0.05, 0, 0.01, 0, 0});
    taper.Arena.xi_res = taper.Arena.yi_res = taper.Arena.zi_res = 0.01;
    // A rise of 0.02 spans two steps, giving weights 0, 0.5, 1 at each end of x.
    taper.DAS.image_mask_win_rise = rowOf({0.02});
    m = generate_image_mask(taper, rowOf({0, 0, -0.02}), XMat<double>(), XMat<double>());
    const double wx[] = {0, 0.5, 1, 1, 0.5, 0};
    for (int i = 0; i < 6; ++i)
        for (int j = 1; j <= 2; ++j)
            EXPECT_DOUBLE_EQ(m(i + 1, j, 1), wx[i]);
    // 0.2 exceeds the 0.05 length of the x axis.
    taper.DAS.image_mask_win_rise = rowOf({0.2});
    EXPECT_EQ(ErrorOf([&] { generate_image_mask(taper, rowOf({0, 0, 0}), XMat<double>(), XMat<double>()); }),
              "generate_image_mask: the edge rise is longer than the first axis of the arena");
    taper.DAS.image_mask_win_rise = rowOf({0.004}); // under half a step: no taper
    m = generate_image_mask(taper, rowOf({0, 0, 0}), XMat<double>(), XMat<double>());
    EXPECT_EQ(m[0], 1);
    taper.DAS.image_mask_win_rise = rowOf({0.02});
    // The resolution check fires even though the rise is valid.
    taper.Arena.xi_res = 0;
    EXPECT_EQ(ErrorOf([&] { generate_image_mask(taper, rowOf({0, 0, 0}), XMat<double>(), XMat<double>()); }),
              "Expecting positive X resolution!!!");
}

TEST(ArenaDelay, CornersOrRangeBoundTheDelays)
{
    struct_Cfg Cfg;
    Cfg.Arena.axis_type = 1;
    // The farthest corner from the origin antenna is (1, 1, 2) at sqrt(6), so the round trip is 2
    // * sqrt(6) / c; the nearest point is the antenna itself.
    Cfg.Arena.axis = rowOf({-1, 1, -1, 1, 0, 2});
    Cfg.Common.InnerMediumEpsR = 1;
    const struct_C C = ModelConstants();
    const struct_GeneratedData gd = antennas({{0, 0, 0}}, XMat<double>());
    auto [dmax, dmin] = getMaximumArenaDelay(Cfg, gd, C, 0);
    EXPECT_DOUBLE_EQ(dmax, 2 * std::sqrt(6.0) / kC);
    EXPECT_EQ(dmin, 0);
    // Engine 3 bounds the delay by the far z limit of 2 alone, not by the corner.
    Cfg.ImagingEngine = 3;
    std::tie(dmax, dmin) = getMaximumArenaDelay(Cfg, gd, C, 0);
    EXPECT_DOUBLE_EQ(dmax, 2 * 2 / kC);
    Cfg.Common.InnerMediumEpsR = 4;
    // z limits given as 3 then 1; at c / 2 the bounds are 2 * 3 and 2 * 1 metres over c / 2.
    Cfg.Arena.axis = rowOf({0, 0, 0, 0, 3, 1});
    std::tie(dmax, dmin) = getMaximumArenaDelay(Cfg, gd, C, 0);
    EXPECT_DOUBLE_EQ(dmax, 2 * 2 * 3 / kC);
    EXPECT_DOUBLE_EQ(dmin, 2 * 2 * 1 / kC);

    // A fractional argument acts as its truncated value.
    EXPECT_EQ(getBinaryCode(3.9), getBinaryCode(3));
    // Code 2 lists every 2-bit combination in counting order, one per row.
    EXPECT_EQ(getBinaryCode(2), XMat<double>((Eigen::MatrixXd(4, 2) << 0, 0, 0, 1, 1, 0, 1, 1).finished()));
    EXPECT_EQ(ErrorOf([] { getBinaryCode(0); }), "Invalid case of getBinaryCode");
}

} // namespace

namespace {

TEST(AntennaGroups, OneGroupOrPolarizationGroups)
{
    struct_GeneratedData gd;
    // Pairs (1, 3), (1, 2) and (2, 2); antennas 1 and 3 point along plus and minus x, antenna 2
    // along y.
    gd.Ants_Tx_Rx_Pairs = XMat<double>((Eigen::MatrixXd(3, 2) << 1, 3, 1, 2, 2, 2).finished());
    gd.ants_array.xa_vecn = XMat<double>((Eigen::MatrixXd(3, 3) << 1, 0, 0, 0, 1, 0, -1, 0, 0).finished());
    struct_Grouping grouping;
    // The lambda keeps gd fixed and changes only the grouping method.
    const auto groups = [&](double method) {
        grouping.flag_grouping_method = method;
        return Func_CalcAntennasGroups(gd, XMat<double>(), 0, 0, true, grouping);
    };
    const CellArray<struct_groups> all = groups(0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all(1).Tag, "All");
    EXPECT_EQ(all(1).pairs, gd.Ants_Tx_Rx_Pairs);
    EXPECT_EQ(all(1).org_pairs_ind, XMat<double>((Eigen::MatrixXd(3, 1) << 1, 2, 3).finished()));

    // 5.9 acts as 5: pair 1, whose antennas both lie along x, goes to Pol11, pair 3 along y to
    // Pol22, and the crossed pair 2 to Pol12.
    const CellArray<struct_groups> pol = groups(5.9);
    ASSERT_EQ(pol.size(), 3u);
    const char* tags[] = {"Pol11", "Pol22", "Pol12"};
    const double members[] = {1, 3, 2};
    for (std::uint64_t g = 1; g <= 3; ++g) {
        EXPECT_EQ(pol(g).Tag, tags[g - 1]);
        EXPECT_EQ(pol(g).org_pairs_ind, XMat<double>(1, 1, members[g - 1]));
    }
    // Method 6 gives two groups, the second holding only pair 3.
    const CellArray<struct_groups> co = groups(6);
    ASSERT_EQ(co.size(), 2u);
    EXPECT_EQ(co(2).org_pairs_ind, XMat<double>(1, 1, 3.0));

    for (double bad : {1.0, 4.0, 7.0})
        EXPECT_EQ(ErrorOf([&] { groups(bad); }), "Invalid flag_grouping_method");
    // Antenna 4 has no row among the three in xa_vecn.
    gd.Ants_Tx_Rx_Pairs(0, 1) = 4;
    EXPECT_EQ(ErrorOf([&] { groups(5); }),
              "CalcAntennasPolarizationGroups: a pair names an antenna without an x axis in ants_array.xa_vecn");
}

} // namespace
