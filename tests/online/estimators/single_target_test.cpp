// The single-target estimator over a stored delay table, and the signal-based
// estimators that run it every frame.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/PostProcessing.h"
#include "support/ErrorOf.h"

namespace {

using C = std::complex<double>;
using TestSupport::ErrorOf;

// Tests the single-target estimator against a hand-built delay table and against one built by a
// reset call, then the per-frame wrapper that keeps a history. Helpers build a 120-pipe search
// configuration, a stored table whose hypotheses lie two samples apart, and echoes with unit
// samples around one hypothesis's delays. Each estimate is checked to land on that hypothesis's
// pipe parameters, amplitude and endpoints. A call with an empty buffer at index 0 builds or
// widens the table and delay window, and index 1 estimates. Errors come back as message strings
// through ErrorOf.
XMat<double> row(std::initializer_list<double> v)
{
    // The row is as long as the list, so an empty list gives a 1×0 matrix.
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

// 2 heights, 3 offsets, 4 angles, 5 tilts: 120 pipes, offset fastest.
struct_Cfg pipeCfg()
{
    struct_Cfg Cfg;
    Cfg.SingleTargetEst.Enable = true;
    // Type 1 runs the pipe search; below, 3 gives a point winner and 2 gives no hypothesis at all.
    Cfg.SingleTargetEst.TargetTypes = row({1});
    Cfg.SingleTargetEst.PipeSearchRegion = XMat<double>(4, 3);
    // Rows are start, step, end for height, offset, angle and tilt: 0.5..1 gives 2 heights,
    // -0.2..0.2 gives 3 offsets, 0..1.5 gives 4 angles and 0..0.4 gives 5 tilts, so 2·3·4·5 = 120
    // hypotheses.
    Cfg.SingleTargetEst.PipeSearchRegion << 0.5, 0.5, 1, -0.2, 0.2, 0.2, 0, 0.5, 1.5, 0, 0.1, 0.4;
    Cfg.SingleTargetEst.win_hypothesis_calc_method = "coherent_all";
    Cfg.Arena.axis = row({-1, 1, -1, 1, 0, 2});
    // Far above any estimate here, so only the test that lowers it reaches the memory guard.
    Cfg.Common.voxelPreCalculateMemoryKB = 1e6;
    return Cfg;
}

// Pair p of hypothesis h (1-based) at sample 5 + 2h + 0.5p: two samples apart
// from one hypothesis to the next. The table stands for pairs 2 and 1, in that order.
struct_GeneratedData storedTable(Eigen::Index hypotheses)
{
    // Two pairs, so the table has two rows.
    struct_GeneratedData g;
    g.Ants_Tx_Rx_Pairs = XMat<double>::Ones(2, 2);
    g.SingleTargetEst.isInit = 1;
    g.SingleTargetEst.PairRange = row({2, 1});
    g.SingleTargetEst.ts_mat = XMat<double>(2, hypotheses);
    for (Eigen::Index h = 0; h < hypotheses; ++h)
        for (Eigen::Index p = 0; p < 2; ++p)
            g.SingleTargetEst.ts_mat(p, h) = 5 + 2.0 * double(h + 1) + 0.5 * double(p + 1);
    // With Fs = 2 a delay of s samples is s/2 in time, so the table's smallest delay, 7.5, becomes
    // 3.75.
    g.FreqToTime.Fs = 2;
    // Already covers 3.75 to (246 + 2)/2 = 124 for 120 hypotheses, so the estimator has no reason
    // to widen it.
    g.DelayBounds = row({0, 1000});
    return g;
}

// Each pair's signal is 1 on both samples around hypothesis w's delay.
XMat<struct_avgMeasurements> echoOf(Eigen::Index w, Eigen::Index hypotheses)
{
    XMat<struct_avgMeasurements> buffer(1, 1);
    // 2·hypotheses + 20 columns keep the largest delay, 5 + 240 + 1 = 246, inside the signal when
    // hypotheses is 120.
    XMat<C> S = XMat<C>::Zero(2, 2 * hypotheses + 20);
    for (Eigen::Index tableRow = 0; tableRow < 2; ++tableRow) {
        // w is 1-based here, matching the h + 1 of storedTable.
        const double t = 5 + 2.0 * double(w) + 0.5 * double(tableRow + 1);
        const Eigen::Index pairRow = tableRow == 0 ? 1 : 0; // table row 1 is pair 2
        // Column j holds sample j + 1, so t = 13.5 (w = 4, first row) lights columns 12 and 13,
        // the samples on either side of it.
        S(pairRow, static_cast<Eigen::Index>(std::floor(t)) - 1) = 1;
        S(pairRow, static_cast<Eigen::Index>(std::floor(t))) = 1;
    }
    buffer(0, 0).S_mat_td = S;
    buffer(0, 0).Tag = "Measurement";
    return buffer;
}

TEST(SingleTargetEstimator, WinningPipeFromTheStoredTable)
{
    // With offset fastest, then height, angle and tilt, k - 1 = 3 gives offset 1 and height 2, and
    // k - 1 = 6 gives offset 1, height 1 and angle 2.
    struct Case { Eigen::Index w; double off, z, ang, rot; };
    // k = 4 is (iOff, iZ, iAng, iRot) = (1, 2, 1, 1), k = 7 is (1, 1, 2, 1).
    for (const Case& c : {Case{4, -0.2, 1, 0, 0}, Case{7, -0.2, 0.5, 0.5, 0}}) {
        SCOPED_TRACE(c.w);
        struct_GeneratedData g = storedTable(120);
        const struct_SingleTargetEstResult r = std::get<0>(SingleTargetEstimator(echoOf(c.w, 120), 1, pipeCfg(), g,
                                                                                 struct_C()));
        EXPECT_EQ(r.Type, "Pipe");
        // Each of the two pairs has 1 on both samples around its delay, and the expected amplitude
        // is their sum, 2.
        EXPECT_EQ(r.Amplitude, C(2, 0));
        EXPECT_DOUBLE_EQ(r.CoherentFactor, 1.0);
        EXPECT_DOUBLE_EQ(r.XY_DistFromCenter, c.off);
        EXPECT_DOUBLE_EQ(r.Z, c.z);
        EXPECT_DOUBLE_EQ(r.XY_Angle, c.ang);
        EXPECT_DOUBLE_EQ(r.Rotation_wrt_XY, c.rot);
        // With no tilt the pipe runs along (sin a, -cos a, 0) through the point at offset d and
        // angle a, at height z.
        const XMat<double> want =
            convertPipeTo2Points(row({c.off * std::cos(c.ang), c.off * std::sin(c.ang), c.z}),
                                 row({std::sin(c.ang), -std::cos(c.ang), 0}), pipeCfg().Arena.axis);
        EXPECT_EQ(r.points, want);
        // The bare estimator leaves state and coordinates blank; only SignalBasedEstimators stamps
        // them, into the history.
        EXPECT_EQ(r.state, "");
        EXPECT_TRUE(isempty(r.Coordinates));
        EXPECT_TRUE(g.FreqToTime.TimeSignalsRequired);
        EXPECT_EQ(g.DelayBounds, row({0, 1000})); // already wide enough
    }
}

TEST(SingleTargetEstimator, DelayWindowWidensAndGuards)
{
    struct_GeneratedData g = storedTable(120);
    g.DelayBounds = row({4, 10});
    // An empty buffer at index 0 only widens the window.
    SingleTargetEstimator(XMat<struct_avgMeasurements>(), 0, pipeCfg(), g, struct_C());
    // The lower bound falls from 4 to the smallest delay over Fs, 7.5/2, and the upper rises from
    // 10 to (largest delay + 2)/Fs, 248/2.
    EXPECT_EQ(g.DelayBounds, row({(5 + 2 + 0.5) / 2, (5 + 240 + 1 + 2) / 2.0}));

    // Disabled: the cleared result and nothing written.
    struct_Cfg off = pipeCfg();
    off.SingleTargetEst.Enable = false;
    struct_GeneratedData untouched = storedTable(120);
    const struct_SingleTargetEstResult r =
        std::get<0>(SingleTargetEstimator(echoOf(4, 120), 1, off, untouched, struct_C()));
    // Disabled gives the cleared result and does not even ask for time signals.
    EXPECT_TRUE(isempty(r));
    EXPECT_FALSE(untouched.FreqToTime.TimeSignalsRequired);

    // An estimate exactly at the limit is refused before anything is written.
    struct_Cfg tight = pipeCfg();
    // The limit equals the estimate for this 2-row, 120-hypothesis table, so equality alone is
    // refused.
    tight.Common.voxelPreCalculateMemoryKB = 2.0 * 120 / 90;
    struct_GeneratedData guarded = storedTable(120);
    EXPECT_EQ(ErrorOf([&] { SingleTargetEstimator(echoOf(4, 120), 1, tight, guarded, struct_C()); }),
              "Estimated memory for single-target estimator data preparations is too big. Consider changing the "
              "resolution or increase Cfg.Common.voxelPreCalculateMemoryKB.");
    // Still false, so the guard runs before the estimator marks time signals as needed.
    EXPECT_FALSE(guarded.FreqToTime.TimeSignalsRequired);

    // A point winner is an internal error; so is a table of another shape.
    struct_Cfg points = pipeCfg();
    points.SingleTargetEst.TargetTypes = row({3});
    // Unit steps over the arena's -1..1, -1..1, 0..2 give 3·3·3 = 27 points, the column count of
    // the table below.
    points.Arena.xi_res = points.Arena.yi_res = points.Arena.zi_res = 1;
    struct_GeneratedData grid = storedTable(27);
    EXPECT_EQ(ErrorOf([&] { SingleTargetEstimator(echoOf(3, 27), 1, points, grid, struct_C()); }), "internal error");
    // The pipe ranges give 120 hypotheses, but this table has 27 columns.
    EXPECT_EQ(ErrorOf([&] { SingleTargetEstimator(echoOf(3, 27), 1, pipeCfg(), grid, struct_C()); }),
              "SingleTargetEstimator: the delay table does not match the search ranges");
    struct_Cfg none = pipeCfg();
    none.SingleTargetEst.TargetTypes = row({2});
    EXPECT_EQ(ErrorOf([&] { SingleTargetEstimator(echoOf(3, 27), 1, none, grid, struct_C()); }),
              "SingleTargetEstimator: the search ranges give no hypothesis");
}

TEST(SingleTargetEstimator, DelaysOutsideTheSignalContributeNothing)
{
    struct_GeneratedData g = storedTable(120);
    XMat<struct_avgMeasurements> shortEcho = echoOf(4, 120);
    // Cut the signals after hypothesis 4's samples: every later delay falls outside.
    shortEcho(0, 0).S_mat_td = XMat<C>(shortEcho(0, 0).S_mat_td.leftCols(16));
    const struct_SingleTargetEstResult r =
        std::get<0>(SingleTargetEstimator(shortEcho, 1, pipeCfg(), g, struct_C()));
    // Still hypothesis 4 with amplitude 2, so delays past the signal neither raise an error nor
    // add anything.
    EXPECT_EQ(r.Amplitude, C(2, 0));
    EXPECT_DOUBLE_EQ(r.Z, 1.0);
}

// Four antennas about a 20 cm square, off its symmetries, all six pairs
// between them in two groups; samples of 10 ps, so neighbouring pipes lie
// samples apart.
struct_GeneratedData squareArray()
{
    struct_GeneratedData g;
    g.Ants_Locations = XMat<double>(4, 3);
    // Positions are off the square's symmetries, so distinct pipes get distinct delays.
    g.Ants_Locations << -0.1, -0.1, 0, 0.12, -0.08, 0, 0.09, 0.13, 0, -0.11, 0.07, 0.02;
    g.Ants_Tx_Rx_Pairs = XMat<double>(6, 2);
    g.Ants_Tx_Rx_Pairs << 1, 2, 1, 3, 1, 4, 2, 3, 2, 4, 3, 4;
    g.groups(1).Tag = "Pol11";
    // org_pairs_ind lists rows of Ants_Tx_Rx_Pairs, and the reset keeps this order, 5, 2, 6.
    g.groups(1).org_pairs_ind = row({5, 2, 6});
    g.groups(2).Tag = "Pol22";
    g.groups(2).org_pairs_ind = row({1, 3, 4});
    // At Fs = 1e11 one sample is 10 ps.
    g.FreqToTime.Fs = 1e11;
    // A zero window, so the reset has to widen it.
    g.DelayBounds = row({0, 0});
    return g;
}

struct_Cfg resetCfg(const std::string& tag = "")
{
    struct_Cfg Cfg = pipeCfg();
    Cfg.Common.InnerMediumEpsR = 1;
    // An empty tag keeps all six pairs; a tag keeps only that group's pairs.
    Cfg.SingleTargetEst.UseOnlyGroupTag = tag;
    return Cfg;
}

// The reset's call: an empty buffer at index 0 builds the table.
struct_GeneratedData afterReset(const struct_Cfg& Cfg)
{
    struct_GeneratedData g = squareArray();
    const struct_SingleTargetEstResult r =
        std::get<0>(SingleTargetEstimator(XMat<struct_avgMeasurements>(), 0, Cfg, g, ModelConstants()));
    EXPECT_TRUE(isempty(r));
    return g;
}

// Unit samples around hypothesis w's delay on every pair of the table.
XMat<struct_avgMeasurements> echoOfTable(const struct_GeneratedData& g, Eigen::Index w)
{
    const XMat<double>& ts = g.SingleTargetEst.ts_mat;
    // Three columns beyond the largest delay keep column floor(max) inside the signal.
    XMat<C> S = XMat<C>::Zero(g.Ants_Tx_Rx_Pairs.rows(), static_cast<Eigen::Index>(ts.maxCoeff()) + 3);
    for (Eigen::Index r = 0; r < ts.rows(); ++r) {
        // PairRange holds 1-based pair numbers, so pair p is signal row p - 1.
        const auto pair = static_cast<Eigen::Index>(g.SingleTargetEst.PairRange.data()[r]) - 1;
        const auto t = static_cast<Eigen::Index>(std::floor(ts(r, w - 1)));
        // Same convention as echoOf: columns t - 1 and t lie around the delay.
        S(pair, t - 1) = S(pair, t) = 1;
    }
    XMat<struct_avgMeasurements> buffer(1, 1);
    buffer(0, 0).S_mat_td = S;
    buffer(0, 0).Tag = "Measurement";
    return buffer;
}

// Every other hypothesis has a pair whose delay falls off w's two samples.
bool singledOut(const XMat<double>& ts, Eigen::Index w)
{
    // Each other hypothesis must differ from w on at least one row, or the echo could not tell
    // them apart.
    for (Eigen::Index h = 0; h < ts.cols(); ++h) {
        if (h == w - 1)
            continue;
        bool off = false;
        for (Eigen::Index r = 0; r < ts.rows() && !off; ++r) {
            const double lo = std::floor(ts(r, w - 1));
            // For w's delay 13.5, lo = 13, so only delays in [13, 14] stay on w's lit samples.
            off = ts(r, h) < lo || ts(r, h) > lo + 1;
        }
        if (!off)
            return false;
    }
    return true;
}

TEST(SingleTargetEstimator, ResetTableFromThePathEstimatorSinglesOutEachPipe)
{
    struct Case { const char* tag; std::vector<double> rows; };
    // Pairs of one group, found whatever the letter case, in the group's order.
    for (const Case& c : {Case{"", {1, 2, 3, 4, 5, 6}}, Case{"pOL11", {5, 2, 6}}}) {
        SCOPED_TRACE(c.tag);
        const struct_Cfg Cfg = resetCfg(c.tag);
        struct_GeneratedData g = afterReset(Cfg);
        const struct_SingleTargetEst& table = g.SingleTargetEst;
        EXPECT_EQ(table.isInit, 1);
        EXPECT_EQ(std::vector<double>(table.PairRange.data(), table.PairRange.data() + table.PairRange.size()),
                  c.rows);
        ASSERT_EQ(table.ts_mat.rows(), static_cast<Eigen::Index>(c.rows.size()));
        ASSERT_EQ(table.ts_mat.cols(), 120);
        EXPECT_TRUE(g.FreqToTime.TimeSignalsRequired);
        // Upper bound as in the stored case: (largest delay + 2)/Fs.
        EXPECT_DOUBLE_EQ(g.DelayBounds(0, 1), (table.ts_mat.maxCoeff() + 2) / 1e11);

        // Each row is the path estimator's delay of that pair: the pipe of
        // hypothesis 7 (offset -0.2, height 0.5, angle 0.5, no tilt) runs along
        // (sin 0.5, -cos 0.5, 0) through (-0.2 cos 0.5, -0.2 sin 0.5, 0.5).
        struct_TargetModel pipe;
        pipe.Type = "Pipe";
        pipe.PipeOrientation = row({std::sin(0.5), -std::cos(0.5), 0});
        const XMat<double> direct =
            PathEstimator(4, 1, row({-0.2 * std::cos(0.5)}), row({-0.2 * std::sin(0.5)}), row({0.5}), Cfg, g,
                          ModelConstants(), pipe)
                .Ts_pair_to_voxel;
        // Table column 6 is hypothesis 7, and each table row r is the path estimator's row for
        // pair c.rows[r] - 1.
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_DOUBLE_EQ(table.ts_mat(static_cast<Eigen::Index>(r), 6),
                             direct(static_cast<Eigen::Index>(c.rows[r]) - 1, 0));

        struct Want { Eigen::Index w; double off, z, ang, rot; };
        // Worked from offset fastest: 56 - 1 = 55 gives offset 0, height 0.5, angle 0.5, tilt 0.2;
        // 117 gives offset -0.2, height 1, angle 1.5, tilt 0.4.
        for (const Want& w : {Want{4, -0.2, 1, 0, 0}, Want{7, -0.2, 0.5, 0.5, 0}, Want{56, 0, 0.5, 0.5, 0.2}, Want{118, -0.2, 1, 1.5, 0.4}}) {
            SCOPED_TRACE(w.w);
            // Guards the expected winner: if another hypothesis matched the same lit samples, the
            // winner would be ambiguous.
            ASSERT_TRUE(singledOut(table.ts_mat, w.w));
            const struct_SingleTargetEstResult r =
                std::get<0>(SingleTargetEstimator(echoOfTable(g, w.w), 1, Cfg, g, ModelConstants()));
            EXPECT_EQ(r.Type, "Pipe");
            // Each pair in the table adds 1, so the amplitude equals the pair count, 6 or 3.
            EXPECT_NEAR(std::abs(r.Amplitude - C(double(c.rows.size()), 0)), 0, 1e-12);
            EXPECT_NEAR(r.CoherentFactor, 1.0, 1e-12);
            EXPECT_DOUBLE_EQ(r.XY_DistFromCenter, w.off);
            EXPECT_DOUBLE_EQ(r.Z, w.z);
            EXPECT_DOUBLE_EQ(r.XY_Angle, w.ang);
            EXPECT_DOUBLE_EQ(r.Rotation_wrt_XY, w.rot);
            const double d = w.off, a = w.ang, t = w.rot;
            // Tilt t lifts the direction out of the plane; at t = 0 this is the direction used in
            // the first test.
            EXPECT_EQ(r.points, convertPipeTo2Points(row({d * std::cos(a), d * std::sin(a), w.z}),
                                                     row({std::cos(t) * std::sin(a), -std::cos(t) * std::cos(a),
                                                          std::sin(t)}),
                                                     Cfg.Arena.axis));
        }
    }
}

TEST(SingleTargetEstimator, UnknownGroupTagLeavesTheStoredTable)
{
    const struct_GeneratedData built = afterReset(resetCfg());
    struct_GeneratedData g = built;
    // Cleared before the call so that any write by the failing reset would show.
    g.SingleTargetEst.isInit = 0;
    g.SingleTargetEst.pipe_angle_vect = XMat<double>();
    EXPECT_EQ(ErrorOf([&] {
                  SingleTargetEstimator(XMat<struct_avgMeasurements>(), 0, resetCfg("Pol12"), g, ModelConstants());
              }),
              "Group Cfg.SingleTargetEst.UseOnlyGroupTag=Pol12 not found");
    // The unknown tag stops the reset before isInit or any table field is written.
    EXPECT_EQ(g.SingleTargetEst.isInit, 0);
    EXPECT_EQ(g.SingleTargetEst.ts_mat, built.SingleTargetEst.ts_mat);
    EXPECT_EQ(g.SingleTargetEst.PairRange, built.SingleTargetEst.PairRange);
    EXPECT_EQ(g.SingleTargetEst.pipe_angle_vect, built.SingleTargetEst.pipe_angle_vect);
}

TEST(SignalBasedEstimators, HistoryInFrameOrderWithTheEngineCoordinates)
{
    struct_iState iState;
    iState.GeneratedData = storedTable(120);
    struct_Cfg Cfg = pipeCfg();
    Cfg.SingleTargetEst.KeepHistory = true;
    for (int frame = 1; frame <= 3; ++frame) {
        // Frame 2 echoes hypothesis 7 at height 0.5; frames 1 and 3 echo hypothesis 4 at height 1.
        iState.Measurements = echoOf(frame == 2 ? 7 : 4, 120);
        iState.Coordinates.Location = row({double(frame), 0, 0});
        iState.Coordinates.RotationAngle_XY = 0.1 * frame;
        SignalBasedEstimators(iState, iState.Measurements, Cfg);
    }
    ASSERT_EQ(iState.SingleTargetEstResultHist.size(), 3u);
    for (int frame = 1; frame <= 3; ++frame) {
        // The history is indexed from 1, in frame order.
        const struct_SingleTargetEstResult& e = iState.SingleTargetEstResultHist(frame);
        EXPECT_EQ(e.state, "KORVAT_DATA_STATE_NEW");
        // Each entry carries the coordinates iState held when its frame ran.
        EXPECT_EQ(e.Coordinates.Location, row({double(frame), 0, 0}));
        EXPECT_EQ(e.Coordinates.RotationAngle_XY, 0.1 * frame);
        EXPECT_DOUBLE_EQ(e.Z, frame == 2 ? 0.5 : 1.0);
    }
    // The stamping goes only into the history; the current result stays as the estimator left it.
    EXPECT_EQ(iState.SingleTargetEstResult.state, "");
    EXPECT_TRUE(isempty(iState.SingleTargetEstResult.Coordinates));
    EXPECT_EQ(iState.MediaEstRes.size(), 0);

    // No "Measurement" in the buffer: refused, nothing changed.
    const struct_iState before = iState;
    // No entry is tagged "Measurement" any more, so the lookup for it finds nothing.
    iState.Measurements(0, 0).Tag = "Calibration";
    EXPECT_EQ(ErrorOf([&] { SignalBasedEstimators(iState, iState.Measurements, Cfg); }),
              "Converting matrix to scalar that is not 1x1");
    // The failed frame adds nothing to the history.
    EXPECT_EQ(iState.SingleTargetEstResultHist.size(), 3u);
    std::vector<std::string> report;
    EXPECT_TRUE(struct_SingleTargetEstResult::IsEqual(before.SingleTargetEstResult, iState.SingleTargetEstResult,
                                                      report, 0));
}

} // namespace
