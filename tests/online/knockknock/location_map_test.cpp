// The location map: grids from the locations widened by the snap distance,
// voxels naming data-matrix rows, the neighbour fill along the linear index,
// and the refusals of input the grid cannot be built from.

#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "online/knockknock/KnockKnockFixtures.h"
#include "support/ErrorOf.h"

namespace {

using namespace KnockKnockTest;
using TestSupport::ErrorOf;

XMat<double> locations(std::initializer_list<std::array<double, 3>> rows)
{
    XMat<double> L(static_cast<Eigen::Index>(rows.size()), 3);
    Eigen::Index r = 0;
    for (const auto& p : rows) {
        L.row(r) << p[0], p[1], p[2];
        ++r;
    }
    return L;
}

struct_Cfg mapCfg(double pitch, std::array<double, 3> snap)
{
    struct_Cfg Cfg = knockCfg();
    Cfg.Knockknock.ImageResolution = rowOf({pitch, pitch, pitch});
    Cfg.Knockknock.SnapResolution = rowOf({snap[0], snap[1], snap[2]});
    return Cfg;
}

std::vector<double> voxels(const struct_data& map)
{
    std::vector<double> v;
    for (const Complex& c : map.images(1)) {
        EXPECT_EQ(c.imag(), 0);
        v.push_back(c.real());
    }
    return v;
}

TEST(KnockKnockMap, OneLocationGivesOneVoxelAndTheRecordsLabels)
{
    const struct_data map = Knockknock_mapLocationsToImage(locations({{0.2, 0.3, 0.4}}), mapCfg(0.01, {0, 0, 0}));
    EXPECT_EQ(voxels(map), std::vector<double>{1});
    EXPECT_EQ(map.images(1).d1 * map.images(1).d2 * map.images(1).d3, 1u);
    EXPECT_EQ(map.xi_grid, rowOf({0.2}));
    EXPECT_EQ(map.yi_grid, rowOf({0.3}));
    EXPECT_EQ(map.zi_grid, rowOf({0.4}));
    EXPECT_EQ(map.image_tags, (CellArray<std::string>{"MAP"}));
    EXPECT_EQ(map.axis_names, (CellArray<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(map.axis_type, 1);
    EXPECT_EQ(map.images.size(), 1u);
    EXPECT_EQ(map.groups.size(), 0u);
    ASSERT_EQ(map.images_quality.size(), 1u);
    EXPECT_EQ(map.images_quality(1).size(), 0u);
}

TEST(KnockKnockMap, LocationsToVoxels)
{
    struct Case {
        const char* what;
        XMat<double> L;
        double pitch;
        std::vector<double> want;
    };
    for (const Case& c : {
             // 0.016 rounds to a third grid point the grid does not have: the last voxel.
             Case{"clipped", locations({{0, 0, 0}, {0.016, 0, 0}}), 0.01, {1, 2}},
             Case{"same voxel keeps the larger row", locations({{0, 0, 0}, {0.003, 0, 0}, {0.001, 0, 0}}), 0.01, {3}},
             Case{"half a pitch goes up", locations({{0, 0, 0}, {0.125, 0, 0}, {0.5, 0, 0}}), 0.25, {1, 2, 3}},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(voxels(Knockknock_mapLocationsToImage(c.L, mapCfg(c.pitch, {0, 0, 0}))), c.want);
    }
    const struct_data map = Knockknock_mapLocationsToImage(locations({{0, 0, 0}, {0.016, 0, 0}}), mapCfg(0.01, {0, 0, 0}));
    EXPECT_EQ(map.xi_grid, rowOf({0, 0.01}));
}

// Two fill passes along x (snap 1.2 pitches) spread each row by two voxels on
// both sides; along the linear index, so row 2 at the start of line 2 reaches
// back into the end of line 1.
TEST(KnockKnockMap, NeighbourFillRunsAlongTheLinearIndex)
{
    const struct_Cfg Cfg = mapCfg(0.25, {0.3, 0, 0});
    const struct_data map =
        Knockknock_mapLocationsToImage(locations({{0, 0, 0}, {0, 0.25, 0}, {1.25, 0.25, 0}}), Cfg);
    ASSERT_EQ(map.xi_grid.size(), 8);
    ASSERT_EQ(map.yi_grid.size(), 2);
    EXPECT_EQ(voxels(map), (std::vector<double>{1, 1, 1, 1, 0, 0, 0, 2,   // line 1
                                                2, 2, 2, 2, 3, 3, 3, 3})); // line 2
    // Two locations two voxels apart split the gap, the larger row taking the middle.
    const struct_data gap =
        Knockknock_mapLocationsToImage(locations({{0, 0, 0}, {0.5, 0, 0}, {0, 0.25, 0}}), Cfg);
    ASSERT_EQ(gap.xi_grid.size(), 5);
    EXPECT_EQ(voxels(gap), (std::vector<double>{1, 1, 2, 2, 2, 3, 3, 3, 3, 0}));
}

TEST(KnockKnockMap, RefusalsAndLayers)
{
    // A line scan: no fill whatever the snap distance, the arena still widened.
    const struct_data line = Knockknock_mapLocationsToImage(locations({{0, 0, 0}}), mapCfg(0.25, {0.5, 0, 0}));
    EXPECT_EQ(voxels(line), (std::vector<double>{0, 0, 1, 0, 0}));
    // More than one z layer with a fill.
    EXPECT_EQ(ErrorOf([] {
                  Knockknock_mapLocationsToImage(locations({{0, 0, 0}, {0.25, 0.25, 0.25}}),
                                                 mapCfg(0.25, {0.25, 0, 0}));
              }),
              "reshape must preserve number of element!");
    struct Case {
        const char* want;
        XMat<double> L;
        struct_Cfg Cfg;
    };
    struct_Cfg shortRes = mapCfg(0.01, {0, 0, 0});
    shortRes.Knockknock.ImageResolution = rowOf({0.01, 0.01});
    for (const Case& c : {
             Case{"Expecting a positive Cfg.Knockknock.ImageResolution", locations({{0, 0, 0}}), mapCfg(0, {0, 0, 0})},
             Case{"Expecting a non-negative Cfg.Knockknock.SnapResolution", locations({{0, 0, 0}}),
                  mapCfg(0.01, {0, -0.01, 0})},
             Case{"Expecting Cfg.Knockknock.ImageResolution and SnapResolution of three values each",
                  locations({{0, 0, 0}}), shortRes},
             Case{"Expecting finite knock-knock locations", locations({{0, std::nan(""), 0}}), mapCfg(0.01, {0, 0, 0})},
         }) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(ErrorOf([&] { Knockknock_mapLocationsToImage(c.L, c.Cfg); }), c.want);
    }
}

} // namespace
