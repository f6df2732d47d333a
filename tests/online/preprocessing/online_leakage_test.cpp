// Online leakage: symmetric pair groups, the running estimate per group, and
// the subtraction from the current frame.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "online/preprocessing/PreprocessingFixtures.h"
#include "support/ErrorOf.h"

namespace {

using namespace PreprocessingTest;
using OnlineTest::row;
using OnlineTest::values;
using TestSupport::ErrorOf;
using V = std::vector<double>;

TEST(SymmetricGroups, MapTheArrayGroupsOntoMeasuredRows)
{
    // Rows 1 and 2 hold the same antennas in opposite order.
    const XMat<double> measured = pairs({{1, 5}, {5, 1}, {2, 6}});
    // (5, 1) matches both rows 1 and 2, and (6, 2) matches row 3, so matching ignores pair order.
    // The key check below explains this: 3-12 and 12-3 both map to 12 * 1000 + 3 = 12003.
    const CellArray<struct_emp_sym_groups> out = onlineUpdateArraySymmetricGroups(
        measured, groups({pairs({{7, 8}}), pairs({{5, 1}, {6, 2}}), pairs({{6, 2}})}));
    // The unmeasured group drops out and the others move up.
    ASSERT_EQ(out.size(), 2u);
    // cols counts the groups that survived.
    EXPECT_EQ(out.cols, 2u);
    EXPECT_EQ(out[0].org_pairs_ind, XMat<double>(XMat<double>(row({1, 2, 3})).transpose()));
    EXPECT_EQ(out[0].pairs, measured);
    EXPECT_EQ(values(out[1].org_pairs_ind), V{3});

    EXPECT_EQ(onlineUpdateArraySymmetricGroups(measured, groups({pairs({{9, 9}})})).size(), 0u);
    EXPECT_EQ(onlineUpdateArraySymmetricGroups(measured, {}).cols, 0u);
    EXPECT_EQ(values(MapPairsToKey(pairs({{3, 12}, {12, 3}}))), (V{12003, 12003}));
    // Both an empty pair list and a list without two columns are rejected with the same message.
    for (const XMat<double>& bad : {XMat<double>(0, 2), XMat<double>(2, 3, 1.0)})
        EXPECT_EQ(ErrorOf([&] { onlineUpdateArraySymmetricGroups(bad, groups({measured})); }),
                  "Expecting at least one valid pair");
}

struct OnlineGroup : ::testing::Test
{
    struct_OnlineLeakage state{EmptyMatrix()};
    struct_Cfg Cfg;
    // One frequency over three pairs; SetUp fills it with [1; 3; 5i].
    XMat<Cx> X = XMat<Cx>(3, 1);
    void SetUp() override
    {
        Cfg.Calib.OnlineLeakageSubtract.combine_weights_method = "MRC_per_group";
        X << Cx(1, 0), Cx(3, 0), Cx(0, 5);
        state.num_measurements = 1;
    }
    XMat<Cx> estimate(const XMat<double>& idx, double r, double* t = nullptr)
    {
        // Returns the per-row estimate and, when t is given, passes out the quality value; the
        // state must come back as the same object.
        const auto [s, G, q] = onlineGroupLeakage(state, X, idx, r, Cfg);
        EXPECT_EQ(&s, &state);
        if (t)
            *t = q;
        return G;
    }
};

TEST_F(OnlineGroup, FirstStepOfOneTakesTheMeasurementAndTheGroupMean)
{
    // At rate 1 the first moments become this measurement for rows 1 and 2, row 3 stays 0 as it is
    // outside the group, and each member's estimate is the equal-weight group mean (1 + 3) / 2 =
    // 2.
    const XMat<Cx> G = estimate(XMat<double>(row({1, 2})).transpose(), 1);
    EXPECT_EQ(state.moment_1_per_pair_per_freq(0, 0), Cx(1, 0));
    EXPECT_EQ(state.moment_1_per_pair_per_freq(1, 0), Cx(3, 0));
    EXPECT_EQ(state.moment_2_per_pair_per_freq(1, 0), 9);
    EXPECT_EQ(state.moment_1_per_pair_per_freq(2, 0), Cx(0, 0));
    EXPECT_EQ(G(0, 0), Cx(2, 0));
    EXPECT_EQ(G(1, 0), Cx(2, 0));
    EXPECT_EQ(state.pair_weights, XMat<double>(2, 2, 0.5));

    // A group of one is its own estimate and leaves the weights alone.
    const XMat<Cx> single = estimate(XMat<double>(3.0), 1);
    EXPECT_EQ(single(0, 0), Cx(0, 5));
    EXPECT_EQ(state.pair_weights.rows(), 2);
}

TEST_F(OnlineGroup, MrcWeightsFollowTheNoiseAndTheQualityFromTenMeasurements)
{
    const XMat<double> idx = XMat<double>(row({1, 2})).transpose();
    double t = 1;
    state.num_measurements = 10;
    estimate(idx, 1, &t);
    // The quality comes out only from ten measurements on (see the end of this test), and -6.9897
    // equals 10 log10(0.2).
    EXPECT_NEAR(t, -6.9897000433601875, 1e-12);

    // Second step at r = 0.5 with [3; 5]: M1 = [2; 4], D = [1; 1], s = 1,
    // s2 = 11, w = 11 / (1/10 + 11).
    X(0, 0) = 3;
    X(1, 0) = 5;
    const XMat<Cx> G = estimate(idx, 0.5, &t);
    EXPECT_NEAR(G(0, 0).real(), 2.018018018018018, 1e-12);
    // The two estimates add up to 6, which is the sum of the first moments 2 + 4, since the two
    // weights in a row add up to 1.
    EXPECT_NEAR(G(1, 0).real(), 3.981981981981982, 1e-12);
    EXPECT_NEAR(state.pair_weights(0, 0), 0.990990990990991, 1e-12);
    EXPECT_NEAR(state.pair_weights(0, 1), 1 - 0.990990990990991, 1e-12);
    EXPECT_NEAR(t, -9.54115634042015, 1e-9);

    state.num_measurements = 9;
    estimate(idx, 0.5, &t);
    // Below ten measurements the quality is 0.
    EXPECT_EQ(t, 0);
}

TEST_F(OnlineGroup, EqualGainAndUnknownMethods)
{
    const XMat<double> idx = XMat<double>(row({1, 2, 3})).transpose();
    Cfg.Calib.OnlineLeakageSubtract.combine_weights_method = "equal_gain";
    // Equal gain gives every member of the three-pair group the same estimate.
    const XMat<Cx> G = estimate(idx, 0.5);
    EXPECT_EQ(G(0, 0), G(1, 0));
    EXPECT_EQ(G(1, 0), G(2, 0));
    // Matched exactly: another spelling has no weights, so no leakage.
    Cfg.Calib.OnlineLeakageSubtract.combine_weights_method = "mrc_per_group";
    // The method name must match exactly; a different case gives all-zero weights and no leakage.
    const XMat<Cx> none = estimate(idx, 0.5);
    EXPECT_EQ(none.cwiseAbs().maxCoeff(), 0);
    EXPECT_EQ(state.pair_weights, XMat<double>(3, 3, 0.0));
}

TEST_F(OnlineGroup, AsymmetryAboveZeroDecibelsIsRefused)
{
    const XMat<double> idx = XMat<double>(row({1, 2})).transpose();
    Cfg.Calib.OnlineLeakageSubtract.a_symmetric_var_dB = 0.1;
    EXPECT_EQ(ErrorOf([&] { estimate(idx, 1); }), "a_symmetric_var range: [0, 1]!!!");
    EXPECT_EQ(state.moment_1_per_pair_per_freq(1, 0), Cx(3, 0)); // written before the check
    // A one-pair group passes even with the bad setting, so the asymmetry check applies only to
    // groups of two or more.
    EXPECT_EQ(ErrorOf([&] { estimate(XMat<double>(1.0), 1); }), "no error");
    Cfg.Calib.OnlineLeakageSubtract.a_symmetric_var_dB = 0;
    EXPECT_EQ(ErrorOf([&] { estimate(idx, 1); }), "no error");
    // Group indices are 1-based rows into X, which has 3.
    EXPECT_EQ(ErrorOf([&] { estimate(XMat<double>(4.0), 1); }),
              "onlineGroupLeakage: group pair row 4 is outside the 3 measured pairs");
}

// A buffer of a leakage slot and one frame of two pairs, one group per pair.
struct OnlineSubtraction : ::testing::Test
{
    // Slot 1 is the leakage slot and slot 2 the frame.
    XMat<struct_avgMeasurements> buffer{1, 2};
    struct_OnlineLeakage state{EmptyMatrix()};
    struct_Cfg Cfg;
    struct_GeneratedData gd;
    const XMat<Cx> L = filled(2, 3, Cx(1, -1));

    void SetUp() override
    {
        struct_OnlineLeakageSubtract& s = Cfg.Calib.OnlineLeakageSubtract;
        s.Enable = true;
        s.LearningWindow = window("frames", 10);
        s.use_measurement = "measurement";
        s.combine_weights_method = "MRC_per_group";
        Cfg.Calib.ReduceLeakage.alg_to_use = -1;
        buffer(1) = record("reserved for Leakage", XMat<Cx>());
        buffer(2) = record("Measurement", L);
        // One group per pair, matching the 1-10 and 2-11 pairs that record() writes.
        gd.ants_array.sym_groups = groups({pairs({{1, 10}}), pairs({{2, 11}})});
        // Running with an empty buffer resets the state (checked by the first test), so every test
        // begins with cleared leakage.
        run(XMat<struct_avgMeasurements>()); // the reset
    }
    XMat<Cx> run(XMat<struct_avgMeasurements>& b, const std::string& mode = "Imaging", int frames = 1)
    {
        auto [out, s, leakage] = onlineLeakageSubtraction(mode, b, state, afterFrames(frames), Cfg, gd, struct_C());
        EXPECT_EQ(&out, &b);
        EXPECT_EQ(&s, &state);
        return leakage;
    }
    // Lets a temporary buffer be passed, as the reset in SetUp does.
    XMat<Cx> run(XMat<struct_avgMeasurements>&& b) { return run(b); }
};

TEST_F(OnlineSubtraction, AResetClearsTheState)
{
    EXPECT_EQ(state.isInit, 1);
    EXPECT_EQ(values(state.leakage_quality_metric_dB), V{0});
    EXPECT_EQ(state.sym_groups.cols, 0u);
    EXPECT_EQ(state.num_measurements, 0);
}

TEST_F(OnlineSubtraction, LearnsIntoTheLeakageSlotAndCleansTheFrame)
{
    buffer(1).S_mat = filled(2, 3, Cx(9, 9)); // what an offline leakage left there
    const XMat<Cx> learnt = run(buffer);
    // One-pair groups after a reset take the measurement whole, so the estimate equals the frame.
    EXPECT_EQ(learnt, L);
    EXPECT_EQ(state.leakage, L);
    // Whatever was in the leakage slot is kept as the offline leakage before the slot is
    // overwritten.
    EXPECT_EQ(state.offline_leakage, filled(2, 3, Cx(9, 9)));
    EXPECT_EQ(state.num_measurements, 1);
    EXPECT_EQ(state.sym_groups.size(), 2u);
    EXPECT_EQ(values(state.leakage_quality_metric_dB), V{0});
    EXPECT_EQ(buffer(1).Tag, "Leakage");
    EXPECT_EQ(buffer(1).S_mat, L);
    EXPECT_EQ(buffer(1).Pairs, buffer(2).Pairs);
    // The frame minus an estimate equal to itself leaves zeros.
    EXPECT_EQ(buffer(2).S_mat, filled(2, 3, Cx(0, 0)));

    // "leakage" learns nothing while imaging: the frame is cleaned with the estimate kept.
    Cfg.Calib.OnlineLeakageSubtract.use_measurement = "leakage";
    buffer(2).S_mat = filled(2, 3, Cx(3, -1));
    EXPECT_EQ(run(buffer).size(), 0);
    EXPECT_EQ(state.num_measurements, 1);
    // The kept estimate 1 - i is subtracted from 3 - i, leaving 2.
    EXPECT_EQ(buffer(2).S_mat, filled(2, 3, Cx(2, 0)));
}

TEST_F(OnlineSubtraction, ReservedSlotComesBeforeALeakageRecord)
{
    XMat<struct_avgMeasurements> b(1, 3);
    b(1) = record("Leakage", filled(2, 3, Cx(5, 0)));
    b(2) = record("reserved for Leakage", XMat<Cx>());
    b(3) = record("Measurement", L);
    run(b);
    EXPECT_EQ(b(2).Tag, "Leakage");
    EXPECT_EQ(b(2).S_mat, L);
    // The reserved slot is preferred even though slot 1 already holds a Leakage record, which
    // stays at 5.
    EXPECT_EQ(b(1).S_mat, filled(2, 3, Cx(5, 0)));
}

TEST_F(OnlineSubtraction, LeakageOfflineModeLearnsFromTheLeakageRecordInAnyCase)
{
    Cfg.Calib.OnlineLeakageSubtract.use_measurement = "all";
    buffer(1) = record("Leakage", filled(2, 3, Cx(2, 0)));
    // The mode is matched case-insensitively here, and in this mode learning reads the Leakage
    // record instead of the frame.
    run(buffer, "LEAKAGE_OFFLINE", 1);
    EXPECT_EQ(state.accum_val, 1);
    EXPECT_EQ(state.leakage, filled(2, 3, Cx(2, 0)));
    EXPECT_EQ(state.leakage_estimation_measurements.S_mat, filled(2, 3, Cx(2, 0)));
}

TEST_F(OnlineSubtraction, NoMatchingGroupLeavesTheFrameAndHasNoQuality)
{
    gd.ants_array.sym_groups = groups({pairs({{7, 8}})});
    run(buffer);
    EXPECT_EQ(buffer(2).S_mat, L);
    // With no group measured, no estimate is formed: the quality is NaN and the leakage slot is
    // filled with zeros of the frame's size.
    EXPECT_TRUE(std::isnan(state.leakage_quality_metric_dB(0, 0)));
    EXPECT_EQ(buffer(1).S_mat, filled(2, 3, Cx(0, 0)));
}

TEST_F(OnlineSubtraction, DisabledOrConflictingConfigurations)
{
    Cfg.Calib.OnlineLeakageSubtract.Enable = false;
    run(buffer);
    EXPECT_EQ(buffer(2).S_mat, L);
    // When disabled, the stage neither learns nor subtracts.
    EXPECT_EQ(state.num_measurements, 0);

    Cfg.Calib.OnlineLeakageSubtract.Enable = true;
    Cfg.Calib.ReduceLeakage.alg_to_use = 0;
    EXPECT_EQ(ErrorOf([&] { run(buffer); }),
              "When Cfg.Calib.OnlineLeakageSubtract.Enable = 1, set: Cfg.Calib.ReduceLeakage.alg_to_use = -1");
    Cfg.Calib.ReduceLeakage.alg_to_use = std::nan("");
    // NaN does not count as a conflicting algorithm.
    EXPECT_EQ(ErrorOf([&] { run(buffer); }), "no error");
}

TEST(RemoveLeakage, SubtractsWhereTheSizesAgree)
{
    XMat<struct_avgMeasurements> b(1, 2);
    b(1) = record("Measurement", filled(2, 2, Cx(3, 0)));
    b(2) = record("Measurement", filled(2, 3, Cx(3, 0)));
    // Positions 1 and 2 are both named, but only the 2 x 2 record matches the 2 x 2 leakage.
    removeLeakage(b, row({1, 2}), filled(2, 2, Cx(1, 0)));
    EXPECT_EQ(b(1).S_mat, filled(2, 2, Cx(2, 0)));
    EXPECT_EQ(b(2).S_mat, filled(2, 3, Cx(3, 0)));
    // An empty leakage leaves every record as it was.
    removeLeakage(b, row({1, 2}), XMat<Cx>());
    EXPECT_EQ(b(1).S_mat, filled(2, 2, Cx(2, 0)));
}

} // namespace
