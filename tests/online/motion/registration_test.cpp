// Registration building blocks: signal buffers and metrics, the Viterbi lag
// trackers, motion detection and its controller, keeping and row alignment.

#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "support/ErrorOf.h"

namespace {

using Complex = std::complex<double>;
using Row = XMat<Complex>;

// Builds a one-row double matrix holding the listed values in order; with a single row, copying
// straight into data() cannot scramble them whatever the storage order.
XMat<double> regRow(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

// Returns a 1 x M complex row whose real and imaginary parts are standard normal draws, so each
// test's rows follow from the seed it gives the generator.
Row randomRow(std::mt19937& gen, Eigen::Index M)
{
    std::normal_distribution<double> n;
    Row r(1, M);
    for (Eigen::Index j = 0; j < M; ++j)
        r(0, j) = Complex(n(gen), n(gen));
    return r;
}

// Tracker settings shared by the lag-tracker and controller tests: LLR gain 1 with a Dy threshold
// of 0.5, no acceleration weighting, at most 50 traced frames, a detection threshold of 1 and a
// frame rate of 20, which the velocity checks below multiply by.
struct_Cfg trackerCfg()
{
    struct_Cfg Cfg;
    auto& r = Cfg.InertialRegistration;
    r.DerivateDesiredDiffValue_dBc = NAN;
    r.LLR_gain = regRow({1, 0});
    r.LLR_Dy_Threshold = regRow({0.5, 0});
    r.AccelerationWeight_dB = 0;
    r.MaxTraceback = 50;
    r.DetectLlrThreshold = 1;
    Cfg.Common.AssumedFrameRate = 20;
    return Cfg;
}

// One buffer of 4-sample rows and 5 frames: the first push has nothing to compare with, the second
// gives the first derivative, and four more wrap the write pointer round.
TEST(SignalBuffers, FirstAndSecondPush)
{
    struct_Cfg Cfg;
    // -250 dBc is a change so small that any difference between frames meets it, so the preferred
    // derivative lag is the shortest, 1.
    Cfg.InertialRegistration.DerivateDesiredDiffValue_dBc = -250;
    std::mt19937 gen(7);
    struct_Buffers b = regiBuff_init(4, 5);
    const Row r1 = randomRow(gen, 4), r2 = randomRow(gen, 4);
    regiBuff_push(b, r1, 11, Cfg);
    EXPECT_EQ(b.pointer, 1);
    EXPECT_EQ(b.num_frames, 1);
    // After one push the lag-0 difference, the row against itself, is 0, while lags with no stored
    // frame read exactly 1.
    EXPECT_NEAR(b.diff_to_last(0, 0), 0, 1e-12);
    for (int k = 1; k < 5; ++k)
        EXPECT_EQ(b.diff_to_last(k, 0), 1);
    // With no earlier frame the derivative lag is NaN and its power 0.
    EXPECT_TRUE(std::isnan(b.derivate_lags(0, 0)));
    EXPECT_EQ(b.derivate_powers(0, 0), 0);
    EXPECT_EQ(b.last_frame_index, 11);
    regiBuff_push(b, r2, 12, Cfg);
    EXPECT_EQ(b.derivate_lags(1, 0), 1);
    // The expected derivative power is the summed squared magnitude of the change over the four
    // samples, and both columns of the second row must hold it.
    const double step = (r2 - r1).cwiseAbs2().sum();
    EXPECT_NEAR(b.derivate_powers(1, 0), step, 1e-12);
    EXPECT_NEAR(b.derivate_powers(1, 1), step, 1e-12);
    EXPECT_NEAR(regiBuff_getDiffToLast(b, 0), 0, 1e-12);
    // Two frames cover lags 0 and 1 only, so asking for lag 2 gives NaN.
    EXPECT_TRUE(std::isnan(regiBuff_getDiffToLast(b, 2)));
    for (int k = 0; k < 4; ++k)
        regiBuff_push(b, randomRow(gen, 4), 13 + k, Cfg);
    EXPECT_EQ(b.pointer, 1); // N + 1 pushes
    // num_frames stops at the buffer's 5 frames while the pointer keeps cycling.
    EXPECT_EQ(b.num_frames, 5);
}

TEST(SignalBuffers, PreferredLagWithoutQualifyingRowIsTheLongest)
{
    struct_Cfg Cfg;
    Cfg.InertialRegistration.DerivateDesiredDiffValue_dBc = 10; // a change of 10: never reached
    struct_Buffers b = regiBuff_init(2, 6);
    regiBuff_push(b, Row(1, 2, Complex(1, 0)), 1, Cfg);
    regiBuff_push(b, Row(1, 2, Complex(1, 1)), 2, Cfg);
    // With 6 frames the lags run 0 to 5; when no lag reaches the desired change the longest, 5, is
    // chosen even though only one earlier frame is stored.
    EXPECT_EQ(b.derivate_lags(1, 0), 5);
}

TEST(SignalBuffers, RefusedPushesLeaveTheBuffer)
{
    struct_Cfg Cfg;
    struct_Buffers b = regiBuff_init(3, 4);
    // A copy taken before the refused pushes; IsEqual with tolerance 0 then shows that none of the
    // three errors left a partial write.
    const struct_Buffers before = b;
    // Each refused signal passes the checks before its own: the second is a row of the wrong
    // length, the third a valid row refused only for the LS option.
    EXPECT_EQ(TestSupport::ErrorOf([&] { regiBuff_push(b, Row(2, 3, Complex(1, 0)), 1, Cfg); }),
              "signal_data must be a row vector");
    EXPECT_EQ(TestSupport::ErrorOf([&] { regiBuff_push(b, Row(1, 2, Complex(1, 0)), 1, Cfg); }),
              "Expecting a signal of the buffer's length!!!");
    Cfg.InertialRegistration.DiffDerivMetricUsingLsEnable = true;
    EXPECT_EQ(TestSupport::ErrorOf([&] { regiBuff_push(b, Row(1, 3, Complex(1, 0)), 1, Cfg); }),
              "DiffDerivMetricUsingLsEnable is not supported!!!");
    std::vector<std::string> report;
    EXPECT_TRUE(struct_Buffers::IsEqual(b, before, report, 0));
    // A 2 x 1 input cannot reduce to a scalar power and is refused with the conversion error.
    EXPECT_EQ(TestSupport::ErrorOf([&] { regiPwr(Row(2, 1)); }), "Converting matrix to scalar that is not 1x1");
}

// s against a copy of itself, a zero row and its negation pins the metric at exactly 0, 1 and 2,
// one value per row of B.
TEST(SignalBuffers, DiffMetricAgainstSameZeroAndOppositeRows)
{
    std::mt19937 gen(3);
    const Row s = randomRow(gen, 6);
    Row B(3, 6);
    B.row(0) = s;
    B.row(1).setZero();
    B.row(2) = -s;
    const double ps = regiPwr(s);
    // pB is a 3 x 1 column with one power per row of B: s and -s share power ps, the zero row has
    // 0.
    const XMat<double> pB = XMat<double>(regRow({ps, 0, ps})).transpose();
    const XMat<double> d = regiDiffMetric(s, B, ps, pB);
    EXPECT_NEAR(d(0, 0), 0, 1e-12);
    EXPECT_EQ(d(1, 0), 1);
    EXPECT_NEAR(d(2, 0), 2, 1e-12);
    EXPECT_EQ(d.rows(), 3);
    XMat<double> bad = pB;
    bad(0, 0) = ps / 4; // a power that does not match its row
    // The correlative metric throws when a given power does not match its row.
    EXPECT_THROW(regiCorrelativeDiffMetric(s, B, ps, bad), MatlabError);
    // A row of another length is refused, not read past its end.
    EXPECT_THROW(regiDiffMetric(randomRow(gen, 5), B, ps, pB), MatlabError);
}

// Three pushes into 8-frame buffers: the difference metric is defined only for lags 0 to 2 and the
// derivative metric, needing one frame more, only for lags 0 and 1; the rest are NaN but both
// results keep all 8 rows.
TEST(SignalBuffers, MetricsOnlyCoverLagsTheHistoryHolds)
{
    struct_Cfg Cfg;
    Cfg.InertialRegistration.DerivateDesiredDiffValue_dBc = -250;
    std::mt19937 gen(5);
    struct_Buffers A = regiBuff_init(4, 8), B = regiBuff_init(4, 8);
    for (int n = 0; n < 3; ++n) {
        regiBuff_push(A, randomRow(gen, 4), n, Cfg);
        regiBuff_push(B, randomRow(gen, 4), n, Cfg);
    }
    const auto [M, D] = regiBuff_getDiffMetrics(A, B, Cfg);
    ASSERT_EQ(M.rows(), 8);
    ASSERT_EQ(D.rows(), 8);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(std::isnan(M(k, 0)), k >= 3) << k;
        if (k >= 2)
            EXPECT_TRUE(std::isnan(D(k, 0))) << k;
        else
            EXPECT_FALSE(std::isnan(D(k, 0))) << k;
    }
    struct_Buffers fresh = regiBuff_init(4, 8);
    regiBuff_push(fresh, randomRow(gen, 4), 1, Cfg);
    // A buffer with a single frame has no derivative yet, so the derivative metric comes back
    // empty rather than all NaN.
    EXPECT_EQ(std::get<1>(regiBuff_getDiffMetrics(A, fresh, Cfg)).size(), 0);
}

// Group 2 sees what group 1 saw three frames earlier.
TEST(LagTracker, FindsTheDelayOfADelayedSignal)
{
    // A fixed seed makes the random rows, and so the traced lags, repeat on every run.
    const unsigned seed = 20261214;
    SCOPED_TRACE(seed);
    std::mt19937 gen(seed);
    const struct_Cfg Cfg = trackerCfg();
    std::vector<Row> r;
    for (int n = 0; n < 23; ++n)
        r.push_back(randomRow(gen, 8)); // r[n + 2] is r_n, from r_-2
    struct_Buffers buffers[2] = {regiBuff_init(8, 8), regiBuff_init(8, 8)};
    struct_Viterbi v[2];
    for (struct_Viterbi& t : v)
        regiViterbi_init(t, 1, 6, 0.02, 0, Cfg);
    for (int n = 1; n <= 20; ++n) {
        // At frame n group 0 gets r_n and group 1 gets r[n - 1] = r_{n-3}; at frame 4, for
        // example, group 1 gets r_1, the row group 0 got at frame 1.
        regiBuff_push(buffers[0], r[static_cast<std::size_t>(n + 2)], n, Cfg);
        regiBuff_push(buffers[1], r[static_cast<std::size_t>(n - 1)], n, Cfg);
        for (int k = 0; k < 2; ++k) {
            // For tracker k the other group's history is compared with group k's current row, so
            // row 3 of M scores a lag of three frames.
            const auto [M, D] = regiBuff_getDiffMetrics(buffers[1 - k], buffers[k], Cfg);
            // Group 0's history first reaches three frames back at frame 4, and from then on group
            // 1's current row matches it exactly.
            if (k == 1 && n >= 4) {
                EXPECT_NEAR(M(3, 0), 0, 1e-12) << n;
            }
            regiViterbi_accumulate(v[k], regiGetLLR(M, D, Cfg), Cfg);
        }
    }
    // framesBack 0 traces the whole section: one lag per frame, 20 in all.
    const auto [lags, valid] = regiViterbi_getEstimatedLags(v[1], 0, Cfg);
    ASSERT_EQ(lags.rows(), 20);
    for (int n = 1; n <= 20; ++n) {
        EXPECT_EQ(lags(n - 1, 0), 3) << n;
        // Frames 1 to 3, when the history did not yet reach three frames back, carry lag 3 but are
        // marked not valid.
        EXPECT_EQ(valid(n - 1, 0), n >= 4) << n;
    }
    EXPECT_NEAR(v[1].winner_state_LLR_per_frame(19, 0), 8, 1e-12);
    const auto [relative, velocity, lag] = regiViterbi_getRelativeVelocity(v[1], 0.02, Cfg);
    EXPECT_EQ(lag, 3);
    // Velocity is step times frame rate over lag: 0.02 * 20 / 3 ≈ 0.133.
    EXPECT_NEAR(velocity, 0.02 * 20 / 3, 1e-12);
    ASSERT_EQ(relative.size(), 1);
    EXPECT_NEAR(relative(0, 0), 1.0 / 6, 1e-12);
    const auto [llr, above] = regiViterbi_getAccumLLR(v[1], 0, 1, Cfg);
    EXPECT_NEAR(llr, 8, 1e-12);
    EXPECT_TRUE(above); // 8 > 1 * 0.5
    EXPECT_EQ(std::get<0>(regiViterbi_getAccumLLR(v[1], 19, 1, Cfg)), 0); // pointer - framesBack = 1
    // framesBack 20 reaches past all 20 frames, so no lags are returned.
    EXPECT_EQ(std::get<0>(regiViterbi_getEstimatedLags(v[1], 20, Cfg)).size(), 0);
}

TEST(LagTracker, LimitsTiesAndPastFrames)
{
    struct_Cfg Cfg = trackerCfg();
    // Only three frames may be traced, so the fourth accumulate must throw.
    Cfg.InertialRegistration.MaxTraceback = 3;
    struct_Viterbi v;
    regiViterbi_init(v, 1, 6, 0, 5, Cfg); // delta 0: no penalty, every candidate ties
    // Seven equal LLR columns for six states, so only the limits and the tie rule decide the
    // outcome.
    const XMat<double> ones(1, 7, 1.0);
    regiViterbi_accumulate(v, ones, Cfg);
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(v.state_metrics(0, s), s < 4 ? 1 : 0) << s; // lags up to 4 scored
    // With all candidates tied, state 0 traces back to state 0 and every other state is marked -1.
    EXPECT_EQ(v.traceback_array(0, 0), 0);
    for (int s = 1; s < 6; ++s)
        EXPECT_EQ(v.traceback_array(0, s), -1) << s;
    regiViterbi_accumulate(v, ones, Cfg);
    regiViterbi_accumulate(v, ones, Cfg);
    EXPECT_EQ(TestSupport::ErrorOf([&] { regiViterbi_accumulate(v, ones, Cfg); }), "traceback array size exceeded");
    // 256 states is refused and 255 accepted, so 255 is the largest tracker.
    EXPECT_EQ(TestSupport::ErrorOf([&] { regiViterbi_init(v, 1, 256, 0.02, 0, Cfg); }),
              "A lag tracker holds at most 255 states!!!");
    regiViterbi_init(v, 1, 255, 0.02, 0, Cfg);
    EXPECT_EQ(v.state_metrics.size(), 255);
    // A tracker never initialised gives an empty relative velocity and velocity 0 instead of
    // throwing.
    struct_Viterbi empty;
    const auto [rel, velocity, lag] = regiViterbi_getRelativeVelocity(empty, 0.02, Cfg);
    EXPECT_EQ(rel.size(), 0);
    EXPECT_EQ(velocity, 0);
    // The threshold reads LLR_gain as one scalar, so a 2 x 2 gain is refused.
    Cfg.InertialRegistration.LLR_gain = XMat<double>(2, 2, 1.0);
    EXPECT_EQ(TestSupport::ErrorOf([&] { regiViterbi_getThreshold(1, Cfg); }),
              "Converting matrix to scalar that is not 1x1");
}

// A buffer whose change over FrameLag = 1 frame is the given level.
struct_Buffers changing(double dB)
{
    // One sample and four frames, with pointer and num_frames set by hand instead of by pushes;
    // the dB level becomes a linear power, e.g. -5 dB gives 10^-0.5 ≈ 0.316.
    struct_Buffers b = regiBuff_init(1, 4);
    b.pointer = 2;
    b.num_frames = 4;
    b.diff_to_last(0, 0) = std::pow(10.0, dB / 10);
    return b;
}

// Start and end need different runs: two frames at -5 dBc start motion, three at -25 dBc end it,
// and a frame between the thresholds breaks a run.
TEST(MotionDetection, HysteresisAndDelays)
{
    struct_Cfg Cfg;
    auto& dm = Cfg.InertialRegistration.DetectMovement;
    dm.Threshold_dBc = regRow({-20, -10});
    dm.MinFramesForDetection = regRow({3, 2});
    dm.FrameLag = 1;
    struct_md_state md;
    // Each frame feeds the detector two group buffers at the same level; md carries the counters
    // from one call to the next.
    const auto frame = [&](double dB) {
        return intertialRegi_detectMotion(md, CellArray<struct_Buffers>{changing(dB), changing(dB)}, Cfg);
    };
    frame(-5);
    EXPECT_FALSE(md.isMotion);
    frame(-5);
    EXPECT_TRUE(md.isMotion && md.startMotion);
    EXPECT_EQ(md.detectionDelay, 2);
    // Below both thresholds from here, so the run towards the end begins.
    frame(-25);
    frame(-25);
    frame(-15); // between the thresholds: both counters restart
    EXPECT_EQ(md.cnt(1), 0);
    EXPECT_EQ(md.cnt(2), 0);
    frame(-25);
    frame(-25);
    EXPECT_TRUE(md.isMotion);
    frame(-25);
    EXPECT_TRUE(!md.isMotion && md.endMotion && !md.startMotion);
    EXPECT_EQ(md.detectionDelay, 4);
    // Too little history: nothing is measured.
    struct_md_state fresh;
    // A single buffer never pushed: diff_dB is left NaN rather than given a level.
    intertialRegi_detectMotion(fresh, CellArray<struct_Buffers>{regiBuff_init(1, 4)}, Cfg);
    EXPECT_TRUE(std::isnan(fresh.diff_dB));
}

TEST(MotionController, ModesAndTheirRefusal)
{
    struct_Cfg Cfg = trackerCfg();
    auto& dm = Cfg.InertialRegistration.DetectMovement;
    dm.Mode = "Internal"; // names are matched exactly
    dm.OverrideByUserEnable = true;
    struct_ExtMotionDetect ext;
    ext.direction = "up";
    ext.isMotion = true;
    struct_md_state md;
    md.isMotion = true;
    struct_GlobalMotionDetect gmd;
    // An idle tracker is enough here, since the checks concern only mode handling and the internal
    // detector's flags.
    const struct_Viterbi idle;
    // With the user override on, the mode string is checked and "Internal" is refused as an
    // unknown mode.
    EXPECT_EQ(TestSupport::ErrorOf([&] { intertialRegi_detectMotionController(gmd, md, ext, idle, 0.02, Cfg); }),
              "Un-supported detect movement mode!!!");
    // With override off the mode is not checked and the internal detector's motion and start pass
    // through to gmd.
    dm.OverrideByUserEnable = false;
    md.startMotion = true;
    intertialRegi_detectMotionController(gmd, md, ext, idle, 0.02, Cfg);
    EXPECT_TRUE(gmd.isMotion && gmd.startMotion);
}

// External motion with a still detector: one start, then the tracker runs on.
TEST(MotionController, BothIntAndExtKeepsMotionWhileTheTrackerWarmsUp)
{
    struct_Cfg Cfg = trackerCfg();
    auto& dm = Cfg.InertialRegistration.DetectMovement;
    dm.Mode = "both int and ext";
    dm.OverrideByUserEnable = true;
    struct_ExtMotionDetect ext;
    ext.direction = "up";
    ext.isMotion = true;
    struct_md_state md;
    // Zero counters and no motion flags: the internal detector reports stillness throughout, so
    // any motion comes from ext.
    md.cnt = regRow({0, 0});
    struct_GlobalMotionDetect gmd;
    struct_Viterbi tracker;
    // Nine LLR columns for the eight-state tracker, all zero but column 3, so the tracker always
    // favours the same state.
    XMat<double> LLR(1, 9, 0.0);
    LLR(0, 3) = 1;
    for (int n = 1; n <= 12; ++n) {
        // The controller sees the tracker as it stood after frame n - 1, before this frame's
        // accumulate.
        intertialRegi_detectMotionController(gmd, md, ext, tracker, 0.02, Cfg);
        EXPECT_EQ(gmd.startMotion, n == 1) << n;
        if (n <= 5) {
            // The relative velocity appears only once five frames have been accumulated.
            EXPECT_EQ(gmd.realtiveVelocity.size(), 0) << n;
        } else {
            ASSERT_EQ(gmd.realtiveVelocity.size(), 1) << n;
            EXPECT_NEAR(gmd.realtiveVelocity(0, 0), 2.0 / 9, 1e-12) << n;
        }
        // Initialising on start, with the detector's delay, is what makes tracker.pointer count
        // from frame 1.
        if (gmd.startMotion)
            regiViterbi_init(tracker, 1, 8, 0.02, md.detectionDelay, Cfg);
        if (gmd.isMotion)
            regiViterbi_accumulate(tracker, LLR, Cfg);
        // pointer equals n, so accumulate ran on every frame: motion stayed on for all 12 frames,
        // not just the start.
        EXPECT_EQ(tracker.pointer, n);
    }
}

// The keep recommendation against an anchored row, then the two-slot ring of hashed rows, and the
// one-axis case that leaves the ring unchanged.
TEST(KeepAndAlign, RecommendationAndRowRing)
{
    struct_Cfg Cfg;
    auto& r = Cfg.InertialRegistration;
    // At -200 dBc with empty buffers every call recommends keeping, yet sets no anchor.
    r.KeepSignalAccumulatedDiff_dBc = -200;
    // Two movement axes, so rows are pushed into the alignment ring; the one-axis case at the end
    // contrasts with this.
    r.movement_axes = XMat<double>(2, 3, 0.0);
    r.HashSize = 3;
    r.RowAlignmentBufferSize = 2;
    struct_regState rs;
    rs.Buffers = {regiBuff_init(2, 3), regiBuff_init(2, 3)};
    for (int n = 0; n < 3; ++n) {
        // Cleared before each call so the expectation shows the call itself set it.
        rs.recommendToKeep = false;
        intertialRegi_checkRecommendToKeep(rs, Cfg);
        EXPECT_TRUE(rs.recommendToKeep);
    }
    EXPECT_EQ(rs.AnchorPointers.size(), 0);

    // A high bar: the first frame anchors, the next one is not kept.
    r.KeepSignalAccumulatedDiff_dBc = 30;
    struct_Cfg plain;
    for (auto& b : rs.Buffers)
        regiBuff_push(b, Row(1, 2, Complex(1, 0)), 1, plain);
    // The first check after data arrives anchors one pointer per buffer and recommends keeping.
    intertialRegi_checkRecommendToKeep(rs, Cfg);
    EXPECT_TRUE(rs.recommendToKeep);
    EXPECT_EQ(rs.AnchorPointers.size(), 2);
    for (int n = 2; n <= 4; ++n) {
        for (auto& b : rs.Buffers)
            regiBuff_push(b, Row(1, 2, Complex(0, n)), n, plain);
        intertialRegi_checkRecommendToKeep(rs, Cfg);
        // Kept again only once the ring has come round to the anchored row.
        EXPECT_EQ(rs.recommendToKeep, n == 4) << n;
    }
    // Both anchors still point at slot 1.
    EXPECT_EQ(rs.AnchorPointers, XMat<double>(1, 2, 1.0));

    struct_GeneratedData gd;
    XMat<double> P(2, 2);
    P << 1, 2, 3, 4;
    // The first entry is empty and the second holds P, whose data in column order is 1, 3, 2, 4;
    // its first column lists pairs 1 and 3, the rows summed in group1 below.
    gd.inertialReg.PairSelect.pairs_to_compare = {CellArray<XMat<double>>{XMat<double>()},
                                                  CellArray<XMat<double>>{P}};
    Row S(4, 5);
    // Column-major fill: S(r, c) = (r + 4c) + i, so each row has a distinct sum.
    for (Eigen::Index k = 0; k < S.size(); ++k)
        S.data()[k] = Complex(static_cast<double>(k), 1);
    rs.recommendToKeep = true;
    // Three pushes into the two-slot ring at frames 11 to 13: the third wraps Ptr back to 1 and
    // overwrites that slot with frame 13.
    for (int n = 1; n <= 3; ++n)
        inertialRegi_AlignRows_PushSignals(rs, S, 10 + n, Cfg, gd, struct_C());
    EXPECT_EQ(rs.AlignRowsMem.Ptr, 1);
    EXPECT_EQ(rs.AlignRowsMem.FrameNum(1), 13);
    ASSERT_EQ(rs.AlignRowsMem.Buf.size(), 2u);
    // Each stored hashed row has HashSize = 3 columns.
    EXPECT_EQ(rs.AlignRowsMem.Buf(1).cols(), 3);
    // The hashed rows keep the group sums.
    const Complex group1 = S.row(0).sum() + S.row(2).sum(); // pairs 1 and 3
    // Hashing moves samples into buckets without dropping any, so the hashed row's sum equals the
    // sum of the rows it took; 1e-9 absorbs the rounding of reordered additions.
    EXPECT_NEAR(std::abs(rs.AlignRowsMem.Buf(1).row(0).sum() - group1), 0, 1e-9);

    // A single movement axis has no neighbouring rows, so the push must leave the ring as it was,
    // checked with tolerance 0.
    r.movement_axes = XMat<double>(1, 3, 0.0);
    const struct_AlignRowsMem before = rs.AlignRowsMem;
    inertialRegi_AlignRows_PushSignals(rs, S, 20, Cfg, gd, struct_C());
    std::vector<std::string> report;
    EXPECT_TRUE(struct_AlignRowsMem::IsEqual(rs.AlignRowsMem, before, report, 0));
}

// The bucket map of seed 8371: its first draws 2062741110, 2404258653,
// 2201091352, 2284346775, 1602543114, 3047175649, each modulo 4, plus one.
TEST(SignalHashing, KnownBucketMapAndRawRows)
{
    // Real parts are distinct powers of two and imaginary parts -k, so every subset of samples has
    // its own sum and exact comparisons pin which samples share a bucket.
    Row s(2, 3);
    for (Eigen::Index k = 0; k < s.size(); ++k)
        s.data()[k] = Complex(std::ldexp(1.0, static_cast<int>(k)), -static_cast<double>(k));
    XMat<double> map;
    const auto [h, sameMap] = hash_signal(s, 4, map);
    XMat<double> want(2, 3);
    // want gives each sample's bucket, 1 to 4, in the signal's own 2 x 3 layout.
    want << 3, 1, 3, 2, 4, 2;
    EXPECT_EQ(map, want);
    ASSERT_EQ(h.rows(), 1);
    ASSERT_EQ(h.cols(), 4);
    EXPECT_EQ(h(0, 0), s(0, 1));
    EXPECT_EQ(h(0, 1), s(1, 0) + s(1, 2));
    EXPECT_EQ(h(0, 2), s(0, 0) + s(0, 2));
    EXPECT_EQ(h(0, 3), s(1, 1));
    // A signal of another size rebuilds the map in the caller's variable.
    XMat<double> rebuilt = want;
    // A 3 x 3 signal does not fit the 2 x 3 map, so it is rebuilt in place; its first entry is 3,
    // like want's, so each rebuild starts the same draw sequence over.
    hash_signal(Row(3, 3, Complex(1, 0)), 4, rebuilt);
    EXPECT_EQ(rebuilt.rows(), 3);
    EXPECT_EQ(rebuilt.cols(), 3);
    EXPECT_EQ(rebuilt(0, 0), 3); // the same first draw
    // A stored map of the signal's size is used as it is.
    XMat<double> stored(2, 3, 1.0);
    // An all-ones map sends every sample to bucket 1, which then holds the whole sum, and the map
    // is not altered.
    EXPECT_EQ(std::get<0>(hash_signal(s, 4, stored))(0, 0), s.sum());
    EXPECT_EQ(stored, XMat<double>(2, 3, 1.0));
    // Six, seven, zero, -1 and NaN all skip hashing: the result is the six samples in column order
    // and the caller's map is left as it was.
    for (const double size : {6.0, 7.0, 0.0, -1.0, std::nan("")}) {
        SCOPED_TRACE(size);
        XMat<double> kept = want;
        const auto [raw, m] = hash_signal(s, size, kept);
        ASSERT_EQ(raw.rows(), 1);
        ASSERT_EQ(raw.cols(), 6);
        for (Eigen::Index k = 0; k < 6; ++k)
            EXPECT_EQ(raw(0, k), s.data()[k]);
        EXPECT_EQ(kept, want);
    }
}

// 3 x 4 samples (k + 1) - i hashed into 5 buckets with a map built from scratch; the checks are
// properties of the map, not its drawn values.
TEST(SignalHashing, FixedBucketsAndRawRows)
{
    Row s(3, 4);
    for (Eigen::Index k = 0; k < s.size(); ++k)
        s.data()[k] = Complex(static_cast<double>(k + 1), -1);
    XMat<double> map;
    const auto [h, sameMap] = hash_signal(s, 5, map);
    ASSERT_EQ(h.rows(), 1);
    ASSERT_EQ(h.cols(), 5);
    // The second result is a reference to the caller's map, not a copy.
    EXPECT_EQ(&sameMap, &map);
    ASSERT_EQ(map.rows(), 3);
    // Bucket sums add up to the signal's sum.
    EXPECT_NEAR(std::abs(h.sum() - s.sum()), 0, 1e-12);
    for (Eigen::Index k = 0; k < map.size(); ++k)
        EXPECT_TRUE(map.data()[k] >= 1 && map.data()[k] <= 5 && map.data()[k] == std::trunc(map.data()[k]));
    XMat<double> again;
    hash_signal(s, 5, again);
    // Building again from an empty map gives the same map.
    EXPECT_EQ(again, map);
    XMat<double> untouched;
    // 12 equals the sample count, so the raw samples come back in column order, raw(0, 4) being
    // s(1, 1), and the empty map is not built.
    const auto [raw, m2] = hash_signal(s, 12, untouched);
    EXPECT_EQ(raw.cols(), 12);
    EXPECT_EQ(raw(0, 4), s(1, 1));
    EXPECT_EQ(untouched.size(), 0);
    // A fractional hash size is refused.
    EXPECT_EQ(TestSupport::ErrorOf([&] { hash_signal(s, 2.5, map); }), "Expecting a whole number as hash size!!!");
}

} // namespace
