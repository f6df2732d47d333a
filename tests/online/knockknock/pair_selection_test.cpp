// Knock-knock pair sets: configured couples found in either orientation, and
// the automatic choice of the largest family of pairs repeated along y.

#include <array>

#include <gtest/gtest.h>

#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "online/knockknock/KnockKnockFixtures.h"
#include "online/support/RegistrationFixtures.h"
#include "support/ErrorOf.h"

namespace {

using namespace KnockKnockTest;
using RegistrationFixtures::pairList;
using RegistrationFixtures::setAntennas;
using TestSupport::ErrorOf;

// Eight antennas: 1..4 on the line x = 0 and 5..8 on x = 0.03, both every 2 cm along y.
struct_GeneratedData twoLines()
{
    struct_GeneratedData gd;
    std::vector<RegistrationFixtures::Antenna> antennas;
    for (const double x : {0.0, 0.03})
        for (int k = 0; k < 4; ++k)
            antennas.push_back({x, 0.02 * k, 0});
    setAntennas(gd, antennas);
    return gd;
}

TEST(KnockKnockPairs, ConfiguredCouplesAreFoundInEitherOrientation)
{
    struct_GeneratedData gd = twoLines();
    const XMat<double> pairs = pairList({{1, 2}, {3, 7}, {8, 4}, {3, 7}});
    struct_Cfg Cfg = knockCfg();
    Cfg.Knockknock.Pairs = rowOf({3, 7, 4, 8, 99});
    const struct_PairSelect ps = Knockknock_SelectPairs(pairs, Cfg, gd);
    // (8, 4) is measured reversed; (3, 7) listed twice takes the lower row; column 5 is not read.
    EXPECT_EQ(ps.PairIndexPerSet, rowOf({2, 3}));
    // Mean of the two midpoints (0.015, 0.04, 0) and (0.015, 0.06, 0).
    ASSERT_EQ(ps.SetLocation.size(), 3);
    EXPECT_NEAR(ps.SetLocation(0, 0), 0.015, 1e-15);
    EXPECT_NEAR(ps.SetLocation(0, 1), 0.05, 1e-15);
    EXPECT_EQ(ps.SetLocation(0, 2), 0);
    EXPECT_TRUE(ps.pairs_delta_values.empty());
    EXPECT_TRUE(ps.pairs_to_compare.empty());

    Cfg.Knockknock.Pairs = rowOf({3, 7, 5, 6});
    EXPECT_EQ(ErrorOf([&] { Knockknock_SelectPairs(pairs, Cfg, gd); }),
              "Knockknock: Pair [5 6] not found in data (check Cfg.Knockknock.Pairs)");
    // A measured couple of antennas the array does not have.
    Cfg.Knockknock.Pairs = rowOf({1, 2});
    gd.Ants_Locations = gd.Ants_Locations.topRows(1).eval();
    EXPECT_EQ(ErrorOf([&] { Knockknock_SelectPairs(pairs, Cfg, gd); }),
              "Expecting the antenna numbers of Cfg.Knockknock.Pairs to be rows of Ants_Locations");
}

TEST(KnockKnockPairs, AutomaticSelectionTakesTheLargestFamilyAlongY)
{
    const struct_GeneratedData gd = twoLines();
    // Across the lines (four copies along y) and along line 1 (three copies).
    const XMat<double> pairs = pairList({{1, 2}, {2, 3}, {1, 5}, {3, 4}, {2, 6}, {3, 7}, {4, 8}});
    const struct_PairSelect ps = Knockknock_SelectPairs(pairs, knockCfg(), gd);
    XMat<double> family(4, 1);
    family << 3, 5, 6, 7;
    EXPECT_EQ(ps.PairIndexPerSet, family);
    ASSERT_EQ(ps.SetLocation.rows(), 4);
    for (Eigen::Index k = 0; k < 4; ++k) {
        EXPECT_NEAR(ps.SetLocation(k, 0), 0.015, 1e-15);
        EXPECT_NEAR(ps.SetLocation(k, 1), 0.02 * static_cast<double>(k), 1e-15);
        EXPECT_EQ(ps.SetLocation(k, 2), 0);
    }
}

TEST(KnockKnockPairs, AutomaticTiesAndRefusals)
{
    struct Case {
        const char* what;
        std::vector<std::array<double, 2>> pairs;
        std::vector<double> want;
    };
    const struct_GeneratedData gd = twoLines();
    for (const Case& c : {
             // Equal size and y extent: the shorter transmit-receive distance.
             Case{"shorter", {{1, 6}, {2, 7}, {1, 5}, {2, 6}}, {3, 4}},
             // Equal distance too: the centre nearer the origin.
             Case{"nearer", {{3, 6}, {4, 7}, {1, 6}, {2, 7}}, {3, 4}},
             // Everything equal: the family of the lower pair number.
             Case{"first", {{1, 5}, {2, 6}, {5, 1}, {6, 2}}, {1, 2, 3, 4}},
         }) {
        SCOPED_TRACE(c.what);
        const XMat<double> got = Knockknock_AutoSelectPairs(pairList(c.pairs), knockCfg(), gd);
        EXPECT_EQ(std::vector<double>(got.data(), got.data() + got.size()), c.want);
    }
    EXPECT_EQ(ErrorOf([&] { Knockknock_AutoSelectPairs(pairList({{1, 5}, {1, 2}}), knockCfg(), gd); }),
              "No pairs for knockknock found !");
    EXPECT_EQ(ErrorOf([&] { Knockknock_AutoSelectPairs(XMat<double>(), knockCfg(), gd); }),
              "No pairs for knockknock found !");
    EXPECT_EQ(ErrorOf([&] { Knockknock_AutoSelectPairs(pairList({{1, 9}}), knockCfg(), gd); }),
              "Expecting the antenna numbers of GeneratedData.Ants_Tx_Rx_Pairs to be rows of Ants_Locations and of "
              "ants_array.xa_vecn, ya_vecn and za_vecn");
}

} // namespace
