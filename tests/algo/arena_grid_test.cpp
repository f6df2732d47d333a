/*
 * Checks how the imaging arena is cut into voxels and tied to calibration points, how the angle
 * mask fades, and how antenna pairs are grouped. Arena and Grid build the inputs, and the expected
 * counts and indices follow from the axis limits and resolutions.
 */
#include <gtest/gtest.h>

#include "Core/Algo/Source/ImagingDatabase.h"
#include "algo/test_util.h"

namespace Xalgo {
namespace {

// The six values fill the 2x3 matrix column by column, so each column holds the minimum and
// maximum of one axis.
struct_Arena Arena(std::initializer_list<double> axis, double xres, double yres, double zres)
{
    struct_Arena a;
    a.axis = RowOf(axis);
    a.axis.resize(2, 3);
    a.xi_res = xres;
    a.yi_res = yres;
    a.zi_res = zres;
    return a;
}

struct_SimAntsGain Grid(XMat<double> x, XMat<double> y, XMat<double> z)
{
    struct_SimAntsGain s;
    s.grid.push_back(std::move(x));
    s.grid.push_back(std::move(y));
    s.grid.push_back(std::move(z));
    return s;
}

TEST(ArenaGrid, AxisCountsKeepTheirEnds)
{
    // [xmin ymin zmin; xmax ymax zmax] read linearly: x 0.1..0.7, y 0..1.
    const struct_DASArena a =
        BuildArenaParams(Grid(RowOf({0}), RowOf({0}), RowOf({0.5})), Arena({0.1, 0.7, 0, 1, 0.2, 0.2}, 0.1, 0.1, 0.1));
    // Counts include both ends: (0.7 - 0.1) / 0.1 + 1 = 7 x values, (1 - 0) / 0.1 + 1 = 11 y
    // values and a single z value.
    EXPECT_EQ(a.xi_region.cols(), 7);
    EXPECT_EQ(a.yi_region.cols(), 11);
    EXPECT_EQ(a.zi_region.cols(), 1);
    // Voxels in meshgrid order: y fastest.
    EXPECT_EQ(a.xi.d1, 11u);
    EXPECT_EQ(a.xi.d2, 7u);
    EXPECT_DOUBLE_EQ(a.yi_arena_vec(1), 0.1);
    // Because y varies fastest, 0-based voxel 11 is the first voxel of the second x column, at x =
    // 0.2.
    EXPECT_DOUBLE_EQ(a.xi_arena_vec(11), 0.2);
    // One calibration point takes every voxel.
    ASSERT_EQ(a.calib_region_inds.size(), 1u);
    // 7 x 11 x 1 = 77 voxels.
    EXPECT_EQ(a.calib_region_inds[0].cols(), 77);
    EXPECT_TRUE(MatEq(a.region_loc, RowOf({0, 0, 0.5})));
}

TEST(ArenaGrid, VoxelsGoToTheNearestPointAndEdgesClamp)
{
    struct_cregion c = calc_c_grid(Grid(RowOf({0, 1}), RowOf({0}), RowOf({0})));
    EXPECT_EQ(c.xn, 2);
    EXPECT_EQ(c.dx, 1);
    // An axis with a single point has no spacing, which is given as infinity.
    EXPECT_EQ(c.dy, std::numeric_limits<double>::infinity());
    // Halfway goes to the second point; beyond the grid to the edge point.
    const XMat<double> x = RowOf({0.4, 0.5, 0.6, -3, 7});
    const XMat<double> zero = XMat<double>::Zero(1, 5);
    EXPECT_TRUE(MatEq(get_calib_grid_inds(x, zero, zero, c), RowOf({1, 2, 2, 1, 2})));

    const struct_DASArena a =
        BuildArenaParams(Grid(RowOf({0, 1}), RowOf({0}), RowOf({0})), Arena({0, 1, 0, 0, 0, 0}, 0.25, 1, 1));
    ASSERT_EQ(a.region_loc.rows(), 2);
    ASSERT_EQ(a.calib_region_inds.size(), 2u);
    EXPECT_TRUE(MatEq(a.calib_region_inds[0], RowOf({1, 2})));
    EXPECT_TRUE(MatEq(a.calib_region_inds[1], RowOf({3, 4, 5})));
}

TEST(ArenaGrid, RefusesWhatItWouldReadPast)
{
    EXPECT_XALGO_FAILS(BuildArenaParams(Grid(RowOf({0}), XMat<double>(), RowOf({0})), Arena({0, 1, 0, 0, 0, 0}, 1, 1, 1)),
                       "Calib.SimAntsGain.grid needs three non-empty coordinate vectors");
    struct_Arena fewer;
    fewer.axis = RowOf({0, 1});
    EXPECT_XALGO_FAILS(BuildArenaParams(Grid(RowOf({0}), RowOf({0}), RowOf({0})), fewer),
                       "Arena.axis needs six values (minimum and maximum of x, y and z), it has 2");
    // No grid at all: no calibration points.
    const struct_DASArena none = BuildArenaParams(struct_SimAntsGain(), Arena({0, 1, 0, 0, 0, 0}, 1, 1, 1));
    EXPECT_EQ(none.region_loc.rows(), 0);
    EXPECT_TRUE(none.calib_region_inds.empty());
}

TEST(ImageMask, FallsLinearlyBetweenTheAngles)
{
    struct_Cfg cfg;
    // Voxels at x = 0, 1, 2 and z = 1 seen from the origin: 0, 45 and
    // about 63.4 degrees.
    cfg.Arena = Arena({0, 2, 0, 0, 1, 1}, 1, 1, 1);
    // The angles 40 and 50 bound the fade: at 0 degrees the mask is 1, at 45 (halfway between) it
    // is 0.5, and past 50 it is 0.
    const cube3d<double> m = generate_image_mask(cfg, RowOf({0, 0, 0}), 40, 50);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_DOUBLE_EQ(m[0], 1.0);
    EXPECT_NEAR(m[1], 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(m[2], 0.0);
    // z from -1 to 1 at resolution 2 gives two voxels, z = -1 and then z = 1.
    cfg.Arena = Arena({0, 0, 0, 0, -1, 1}, 1, 1, 2);
    const cube3d<double> below = generate_image_mask(cfg, RowOf({0, 0, 0}), 40, 50);
    EXPECT_DOUBLE_EQ(below[0], 0.0);  // straight below: 180 degrees
    EXPECT_DOUBLE_EQ(below[1], 1.0);  // straight above: 0 degrees
}

TEST(AntennaGroups, OneGroupOfEveryPair)
{
    struct_GeneratedData data;
    data.Ants_Tx_Rx_Pairs.resize(3, 2);
    data.Ants_Tx_Rx_Pairs << 1, 2, 1, 3, 2, 3;
    struct_Grouping grouping;
    // Each of these method values puts every pair in one group in input order, with 1-based
    // original indices as a column.
    for (double method : {0.0, 0.5, -0.9}) {
        grouping.flag_grouping_method = method;
        const auto groups = Func_CalcAntennasGroups(data, XMat<double>(), 1, 2, true, grouping);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_TRUE(MatEq(groups[0].pairs, data.Ants_Tx_Rx_Pairs));
        XMat<double> order(3, 1);
        order << 1, 2, 3;
        EXPECT_TRUE(MatEq(groups[0].org_pairs_ind, order));
        EXPECT_EQ(groups[0].Tag, "");
    }
    grouping.flag_grouping_method = 1;
    EXPECT_XALGO_FAILS(Func_CalcAntennasGroups(data, XMat<double>(), 1, 2, true, grouping), "Not supported");
    // Even with no pairs there is one group, and it is empty.
    const auto empty = CalcAllInOneGroup(struct_GeneratedData(), XMat<double>(), 0, 0, true);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].pairs.size(), 0);
}

}  // namespace
}  // namespace Xalgo
