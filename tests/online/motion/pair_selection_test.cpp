// Pair sets displaced along a movement axis, found in the antenna geometry or
// named by the configuration.

#include <array>
#include <functional>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "online/support/RegistrationFixtures.h"
#include "support/ErrorOf.h"

namespace {

using namespace RegistrationFixtures;

// The x offset between the two antenna rows, which is also the delta value the pair selection
// should report for twin pairs.
constexpr double d = 0.02;

// Two rows of two antennas along y, the second row d further along x.
struct_GeneratedData twinRows()
{
    struct_GeneratedData gd;
    // Antennas 1 and 2 sit at x = 0, and antennas 3 and 4 sit at x = d, each pair 0.01 apart along
    // y. Pair (1,2) and pair (3,4) therefore have the same orientation and are displaced by d
    // along x. The diagonal pair (1,4) has a different orientation from both.
    setAntennas(gd, {{0, 0, 0}, {0, 0.01, 0}, {d, 0, 0}, {d, 0.01, 0}});
    return gd;
}

struct_Cfg alongX()
{
    struct_Cfg Cfg;
    // With a single movement axis, the selection yields exactly one delta value and one set of
    // pairs to compare.
    Cfg.InertialRegistration.movement_axes = rowOf({1, 0, 0});
    return Cfg;
}

TEST(PairSelection, TwinsAlongTheAxis)
{
    const struct_GeneratedData gd = twinRows();
    struct Case {
        const char* what;
        std::vector<std::array<double, 2>> pairs;
        // Held as a double because rowOf builds a row of doubles.
        double twin; // pair index of pair 1's twin
    };
    // The first case lists a diagonal third pair, which must not be picked. The second case lists
    // the twin with its antennas reversed as (4,3), and it is still matched as pair 2.
    for (const Case& c : {Case{"as measured", {{1, 2}, {3, 4}, {1, 4}}, 2},
                          Case{"twin measured backwards", {{1, 2}, {4, 3}}, 2}}) {
        SCOPED_TRACE(c.what);
        const struct_PairSelect ps = InertialRegistrationPairSelect(pairList(c.pairs), 1, alongX(), gd);
        ASSERT_EQ(ps.pairs_delta_values.size(), 1u);
        // The reported displacement of the twin is d, the distance between the two rows.
        EXPECT_EQ(ps.pairs_delta_values(1), XMat<double>(1, 1, d));
        ASSERT_EQ(ps.pairs_to_compare(1).size(), 1u);
        // The entries are indexes into the pair list, not antenna numbers.
        EXPECT_EQ(ps.pairs_to_compare(1)(1), rowOf({1, c.twin}));
    }
}

TEST(PairSelection, ModeThreeKeepsOneSlotForOneDistance)
{
    // Mode 3 is asked for here, but only one displacement (d) exists, so only one comparison slot
    // is filled.
    const struct_PairSelect ps = InertialRegistrationPairSelect(pairList({{1, 2}, {3, 4}}), 3, alongX(), twinRows());
    EXPECT_EQ(ps.pairs_to_compare(1).size(), 1u);
}

TEST(PairSelection, OrientationMustMatchToo)
{
    struct_GeneratedData gd = twinRows();
    // The expected refusal shows that a difference of 1e-8 in one antenna's orientation is enough
    // to stop (1,2) and (3,4) from matching.
    gd.ants_array.xa_vecn(2, 1) = 1e-8; // antenna 3 turned a hair
    EXPECT_EQ(TestSupport::ErrorOf(
                  [&] { InertialRegistrationPairSelect(pairList({{1, 2}, {3, 4}}), 1, alongX(), gd); }),
              "No pairs for registration found for movement direction [1 0 0]");
}

TEST(PairSelection, OverridesAndTheirRefusal)
{
    struct_Cfg Cfg = alongX();
    XMat<double> O(1, 4);
    // O holds two antenna pairs, (2,1) and (3,4). The selection still returns pair indexes 1 and
    // 2, so an override given in reverse order is accepted.
    O << 2, 1, 3, 4; // pair 1 named backwards
    // One override cell is given for the one configured movement axis.
    Cfg.InertialRegistration.OverrideSelectedPairs = {CellArray<XMat<double>>{O}};
    const XMat<double> pairs = pairList({{1, 2}, {3, 4}});
    const struct_PairSelect ps = InertialRegistrationPairSelect(pairs, 1, Cfg, twinRows());
    EXPECT_EQ(ps.pairs_to_compare(1)(1), rowOf({1, 2}));

    struct Refusal {
        const char* what;
        std::function<void(struct_Cfg&, XMat<double>&)> change;
        const char* text;
    };
    for (const Refusal& r : {
             Refusal{"unmeasured pair",
                     [](struct_Cfg& c, XMat<double>&) {
                         // Changes the override's first pair from (2,1) to (2,3), a pair that the
                         // measured list does not contain.
                         c.InertialRegistration.OverrideSelectedPairs(1)(1)(0, 1) = 3;
                     },
                     "OverrideSelectedPairs names a pair that is not measured!!!"},
             Refusal{"too few axes",
                     [](struct_Cfg& c, XMat<double>&) {
                         // Two movement axes, both along x, while only one override cell exists.
                         c.InertialRegistration.movement_axes = XMat<double>(2, 3, 0.0);
                         c.InertialRegistration.movement_axes(0, 0) = c.InertialRegistration.movement_axes(1, 0) = 1;
                     },
                     "Expecting OverrideSelectedPairs for every movement axis and pair set!!!"},
             Refusal{"antenna beyond the array", [](struct_Cfg&, XMat<double>& p) { p(1, 1) = 5; },
                     "Expecting antenna numbers that are rows of Ants_Locations and of ants_array.xa_vecn, ya_vecn "
                     "and za_vecn!!!"},
         }) {
        SCOPED_TRACE(r.what);
        // Each refusal starts from fresh copies, so one case's change does not carry into the
        // next.
        struct_Cfg c = Cfg;
        XMat<double> p = pairs;
        r.change(c, p);
        EXPECT_EQ(TestSupport::ErrorOf([&] { InertialRegistrationPairSelect(p, 1, c, twinRows()); }), r.text);
    }
}

} // namespace
