// The knock-knock driver: disabled profile, the reset's one-time preparation,
// state initialisation, the early returns, and the stud fields that only a
// final call replaces.

#include <cmath>

#include <gtest/gtest.h>

#include "Algorithms/Online/KnockKnock.h"
#include "online/knockknock/KnockKnockFixtures.h"
#include "online/support/RegistrationFixtures.h"
#include "support/ErrorOf.h"

namespace {

using namespace KnockKnockTest;
using RegistrationFixtures::pairList;

// Three antennas in a row, two measured pairs; Cfg.Knockknock.Pairs picks (1, 2).
struct Engine {
    // Holds the state, generated data and config across runs, so successive run() calls see what
    // earlier calls left.
    struct_knockknockState state{EmptyMatrix()};
    struct_GeneratedData gd;
    struct_Cfg Cfg = knockCfg();

    Engine()
    {
        // Three antennas 2 cm apart along y, with measured pairs (1,2) and (2,3) and an engine
        // delay window of 1 ns to 5 ns.
        RegistrationFixtures::setAntennas(gd, {{0, 0, 0}, {0, 0.02, 0}, {0, 0.04, 0}});
        gd.Ants_Tx_Rx_Pairs = pairList({{1, 2}, {2, 3}});
        gd.DelayBounds = rowOf({1e-9, 5e-9});
        // Listed as (2, 1), yet this selects the measured pair (1,2).
        Cfg.Knockknock.Pairs = rowOf({2, 1});
        Cfg.Knockknock.Stud.Enable = false;
    }
    // Runs the driver and checks that the returned state and generated data are the fixture's own
    // objects.
    struct_data run(const XMat<struct_avgMeasurements>& buffer, bool final = false)
    {
        auto [image, s, g] =
            knockKnockImaging(state, buffer, Cfg, gd, constants(), struct_indices_list_struct(EmptyMatrix()), final);
        EXPECT_EQ(&s, &state);
        EXPECT_EQ(&g, &gd);
        return image;
    }
};

// Measurements along x at 1 cm steps, an echo of pair 1 at the fifth sample.
XMat<struct_avgMeasurements> sweep(int n, int firstFrame = 1)
{
    std::vector<struct_avgMeasurements> ms;
    for (int k = 0; k < n; ++k)
        ms.push_back(located(firstFrame + k, 0.01 * k, 0, 0, pairList({{1, 2}, {2, 3}}), timeAxis(40),
                             [k](Eigen::Index p, Eigen::Index s) { return Complex(p == 0 && s == 4 ? 1 + k : 0.1, 0); }));
    return bufferOf(ms);
}

bool same(const struct_knockknockState& a, const struct_knockknockState& b)
{
    std::vector<std::string> report;
    // Exact comparison with tolerance 0; the report of differences is discarded.
    return struct_knockknockState::IsEqual(a, b, report, 0);
}

TEST(KnockKnockDriver, DisabledChangesNothing)
{
    Engine e;
    e.Cfg.Knockknock.Enable = false;
    e.state.lastUsedFrameIndex = 4;
    const struct_knockknockState before = e.state;
    const struct_GeneratedData gdBefore = e.gd;
    // Even a full buffer returns an empty image with axis type 0 and touches neither the state nor
    // the generated data.
    const struct_data image = e.run(sweep(5));
    EXPECT_TRUE(isempty(image));
    EXPECT_EQ(image.axis_type, 0);
    EXPECT_TRUE(same(e.state, before));
    std::vector<std::string> report;
    EXPECT_TRUE(struct_GeneratedData::IsEqual(e.gd, gdBefore, report, 0));
    EXPECT_EQ(e.gd.Knockknock.isInit, 0);
}

TEST(KnockKnockDriver, ResetPreparesTheGeneratedDataOnce)
{
    struct Case {
        XMat<double> engineWindow, want;
    };
    // The knock-knock window is twice the optical depth over c: 2 × 0.05 m gives near, and 2 × 0.3
    // m gives far.
    const double near = 0.1 / 299792458, far = 0.6 / 299792458; // 3.3356e-10 and 2.0014e-9
    // The engine window widens to cover the knock-knock one. [1e-9, 5e-9] becomes [near, 5e-9],
    // [0, 1e-9] becomes [0, far], and an empty window becomes [near, far].
    for (const Case& c : {Case{rowOf({1e-9, 5e-9}), rowOf({near, 5e-9})}, Case{rowOf({0, 1e-9}), rowOf({0, far})},
                          Case{XMat<double>(), rowOf({near, far})}}) {
        SCOPED_TRACE(c.engineWindow.size());
        Engine e;
        e.gd.DelayBounds = c.engineWindow;
        const struct_data image = e.run(XMat<struct_avgMeasurements>());
        EXPECT_TRUE(isempty(image));
        EXPECT_EQ(e.gd.Knockknock.DelayBounds, rowOf({near, far}));
        EXPECT_NEAR(e.gd.Knockknock.DelayBounds(1), 3.3356e-10, 5e-15);
        EXPECT_NEAR(e.gd.Knockknock.DelayBounds(2), 2.0014e-9, 5e-14);
        EXPECT_EQ(e.gd.DelayBounds, c.want);
        EXPECT_TRUE(e.gd.FreqToTime.TimeSignalsRequired);
        EXPECT_EQ(e.gd.Knockknock.isInit, 1);
        // Pair (1,2) is row 1 of the measured pairs.
        EXPECT_EQ(e.gd.Knockknock.PairSelect.PairIndexPerSet, rowOf({1}));
        // An empty buffer prepares the generated data but leaves the state uninitialised.
        EXPECT_EQ(e.state.isInit, 0);

        // Prepared once: a later call keeps the selection and the windows.
        e.Cfg.Knockknock.Pairs = rowOf({2, 3});
        e.Cfg.Knockknock.depth_range_optical = rowOf({0, 1});
        e.run(XMat<struct_avgMeasurements>());
        EXPECT_EQ(e.gd.Knockknock.PairSelect.PairIndexPerSet, rowOf({1}));
        EXPECT_EQ(e.gd.DelayBounds, c.want);
    }
    Engine unset;
    unset.Cfg.Knockknock.depth_range_optical = XMat<double>();
    // Clearing the depth range makes the preparation refuse.
    EXPECT_EQ(TestSupport::ErrorOf([&] { unset.run(XMat<struct_avgMeasurements>()); }),
              "Expecting Cfg.Knockknock.depth_range_optical to hold the near and the far depth");
    // A failed selection leaves the generated data unprepared.
    Engine missing;
    missing.Cfg.Knockknock.Pairs = rowOf({1, 3});
    // Pair (1,3) is not among the measured pairs.
    EXPECT_EQ(TestSupport::ErrorOf([&] { missing.run(XMat<struct_avgMeasurements>()); }),
              "Knockknock: Pair [1 3] not found in data (check Cfg.Knockknock.Pairs)");
    EXPECT_EQ(missing.gd.Knockknock.isInit, 0);
    EXPECT_EQ(missing.gd.Knockknock.PairSelect.PairIndexPerSet.size(), 0);
}

TEST(KnockKnockDriver, FirstBufferInitialisesTheStateOnce)
{
    Engine e;
    e.run(XMat<struct_avgMeasurements>());
    // Values planted before the first non-empty buffer, to show which fields initialisation
    // resets.
    e.state.avg_factor = 0.125;
    e.state.studs_x_location = rowOf({9});
    e.state.stud_confidence = 0.5;
    e.state.whiteningNormalizer = {XMat<double>(1, 1, 2.0)};
    e.state.wState.isInit = 1;
    e.state.usedMeas = rowOf({3});
    // Two located measurements: no image, but the state is initialised and the frame raised.
    const struct_data image = e.run(sweep(2, 6));
    EXPECT_TRUE(isempty(image));
    EXPECT_EQ(e.state.isInit, 1);
    EXPECT_EQ(e.state.avg_factor, 1);
    // The two measurements are frames 6 and 7. They are too few for an image, but the state is
    // initialised and the frame index raised to 7.
    EXPECT_EQ(e.state.lastUsedFrameIndex, 7);
    EXPECT_EQ(e.state.studs_x_location.size(), 0);
    EXPECT_EQ(e.state.stud_confidence, 0);
    EXPECT_EQ(e.state.whiteningNormalizer.size(), 0u);
    EXPECT_EQ(e.state.whiteningNormalizer.cols, 0u);
    EXPECT_EQ(e.state.wState.isInit, 0);
    EXPECT_EQ(e.state.usedMeas, rowOf({3})); // not the driver's

    // Initialised once.
    e.state.avg_factor = 0.25;
    e.run(sweep(2, 6));
    // A second run leaves the planted factor alone, so initialisation does not repeat.
    EXPECT_EQ(e.state.avg_factor, 0.25);

    // No sample inside the window: an empty image as well.
    e.Cfg.Knockknock.Enable = true;
    // A window of 1 s to 2 s lies beyond every delay of the sweep, which runs from 1 ns to 4.9 ns.
    e.gd.Knockknock.DelayBounds = rowOf({1, 2});
    EXPECT_TRUE(isempty(e.run(sweep(4))));
}

TEST(KnockKnockDriver, OnlyAFinalCallReplacesTheStuds)
{
    Engine e;
    e.run(XMat<struct_avgMeasurements>());
    const XMat<struct_avgMeasurements> buffer = sweep(5);
    e.run(buffer);
    const XMat<double> sentinel = rowOf({123});
    e.state.studs_x_location = sentinel;
    e.state.stud_confidence = 0.25;

    const struct_data image = e.run(buffer);
    EXPECT_FALSE(isempty(image));
    // Five measurements 1 cm apart give an x grid of five points.
    EXPECT_EQ(image.xi_grid.size(), 5);
    // A non-final call keeps the planted studs and confidence.
    EXPECT_EQ(e.state.studs_x_location, sentinel);
    EXPECT_EQ(e.state.stud_confidence, 0.25);

    // Detection is off here: the final call's empty result replaces the studs.
    e.run(buffer, true);
    EXPECT_EQ(e.state.studs_x_location.size(), 0);
    EXPECT_EQ(e.state.stud_confidence, 0.0);
}

} // namespace
