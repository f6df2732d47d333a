// The LO leakage calibration's numbers: grids, search, fit, sanity check,
// table keys, LO lists and the single-bin phasor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CalibrationBlockLib.h"
#include "recordingblock/RecordingBlockTestSupport.h"

namespace {

using Lib = CalibrationBlockLib;

// For n = 5 the coarse grid of width 1 steps by 0.25; the fine width 2/(n-1) = 0.5 reaches one
// coarse step either side of the centre, in steps of 0.125.
std::vector<double> Widths(int n)
{
    return {1.0, 2.0 / (n - 1)};
}

}  // namespace

TEST(CalibrationGrid, CoarseAndFineGridsRunDcIThenDcQ)
{
    std::vector<double> i, q;
    // The coarse pass (iteration 0) centres on zero: dcI changes every fifth point and dcQ changes
    // every point.
    Lib::SetDC_IandDC_Qvalues(i, q, 0, 0, 0, Widths(5), 5);
    ASSERT_EQ(i.size(), 25u);
    ASSERT_EQ(q.size(), 25u);
    const std::vector<double> axis{-0.5, -0.25, 0, 0.25, 0.5};
    for (int j = 0; j < 25; ++j) {
        EXPECT_DOUBLE_EQ(i[j], axis[j / 5]) << j;
        EXPECT_DOUBLE_EQ(q[j], axis[j % 5]) << j;
    }
    EXPECT_EQ(std::make_pair(i[1], q[1]), std::make_pair(-0.5, -0.25));
    EXPECT_EQ(std::make_pair(i[5], q[5]), std::make_pair(-0.25, -0.5));

    // The fine grid spans the coarse neighbours of its centre, and appends.
    Lib::SetDC_IandDC_Qvalues(i, q, 1, 0.25, -0.25, Widths(5), 5);
    // The fine pass around (0.25, -0.25) adds 25 points after the coarse ones, with dcI running
    // from 0 to 0.5 and dcQ from -0.5 to 0.
    ASSERT_EQ(i.size(), 50u);
    for (int j = 0; j < 25; ++j) {
        EXPECT_DOUBLE_EQ(i[25 + j], 0.125 * (j / 5)) << j;
        EXPECT_DOUBLE_EQ(q[25 + j], -0.5 + 0.125 * (j % 5)) << j;
    }

    std::vector<double> none, alsoNone;
    // A grid size of zero adds no points.
    Lib::SetDC_IandDC_Qvalues(none, alsoNone, 0, 0, 0, Widths(5), 0);
    EXPECT_TRUE(none.empty());
}

TEST(CalibrationSearch, SmallestPowerWinsAndTiesKeepTheEarlierPoint)
{
    // Points 2 and 4 share the smallest power (0.25); point 5 follows the
    // grid and is not searched.
    const std::vector<double> pi{1, 2, 0.3, 1, -0.5, 0.0};
    const std::vector<double> pq{1, 0, 0.4, 1, 0.0, 0.0};
    std::vector<double> power;
    // Only the first five points are searched, with power = I² + Q²: points 2 (0.09 + 0.16) and 4
    // both reach 0.25, and index 2 is returned.
    EXPECT_EQ(Lib::CoarseBest(pi, pq, 5, power), 2);
    ASSERT_EQ(power.size(), 5u);
    EXPECT_DOUBLE_EQ(power[0], 2);
    EXPECT_DOUBLE_EQ(power[2], 0.25);
    EXPECT_DOUBLE_EQ(power[4], 0.25);
}

TEST(CalibrationFit, ExactParaboloidGivesItsMinimum)
{
    std::vector<double> i, q;
    Lib::SetDC_IandDC_Qvalues(i, q, 1, 0.25, -0.25, Widths(5), 5);
    std::vector<double> power;
    for (std::size_t j = 0; j < i.size(); ++j)
        power.push_back((i[j] - 0.1) * (i[j] - 0.1) + 2 * (q[j] + 0.05) * (q[j] + 0.05) + 3);
    // The fit writes into results at the index given by its last argument, so one entry is added
    // first; no instrument is needed.
    Lib lib(nullptr);
    lib.results.emplace_back(6.0);
    lib.GetMin2DParabola(25, power, i, q, 0);
    EXPECT_NEAR(lib.results[0].dcI, 0.1, 1e-9);
    EXPECT_NEAR(lib.results[0].dcQ, -0.05, 1e-9);
}

TEST(CalibrationFit, SurfacesWithoutAMinimumFallBackToTheLowestPoint)
{
    std::vector<double> i, q;
    // Widths(3) gives a fine width of 1, so the grid is the nine points of -0.5, 0 and 0.5 on each
    // axis.
    Lib::SetDC_IandDC_Qvalues(i, q, 1, 0, 0, Widths(3), 3);
    struct Case {
        const char* name;
        double (*p)(double x, double y);
    };
    for (const Case& c : {
             // A maximum at (0.1, -0.05): its stationary point would worsen the leakage.
             Case{"maximum", [](double x, double y) { return 5 - (x - 0.1) * (x - 0.1) - 2 * (y + 0.05) * (y + 0.05); }},
             Case{"saddle", [](double x, double y) { return 5 + (x - 0.1) * (x - 0.1) - 2 * (y + 0.05) * (y + 0.05); }},
             // A plane: the quadratic part vanishes and the solve is singular.
             Case{"plane", [](double x, double y) { return 3 + x + 0.5 * y; }},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<double> power;
        std::size_t lowest = 0;
        for (std::size_t j = 0; j < i.size(); ++j) {
            power.push_back(c.p(i[j], q[j]));
            // The strict comparison keeps the first of equal powers, the point the fallback is
            // expected to pick.
            if (power[j] < power[lowest]) lowest = j;
        }
        Lib lib(nullptr);
        lib.results.emplace_back(6.0);
        lib.GetMin2DParabola(9, power, i, q, 0);
        // Exact equality: the fallback copies a grid point instead of computing one.
        EXPECT_EQ(lib.results[0].dcI, i[lowest]);
        EXPECT_EQ(lib.results[0].dcQ, q[lowest]);
    }
}

TEST(CalibrationFit, SanityCheckBoundsFollowTheTxMrValue)
{
    struct Case {
        double dcI, dcQ;
        bool passes;
    };
    // 0x6000 / 32767: both offsets must lie strictly inside (-1.75002, 0.24998).
    for (const Case& c : {Case{0.3, 0, false}, Case{0.2, -1.5, true}, Case{0.24, 0.24, true}, Case{0.2, 0.25, false},
                          Case{-1.76, 0, false}, Case{NAN, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.dcI << ", " << c.dcQ);
        // 0.25 lies above the upper bound 0.24998 and fails, and a NaN offset must also be
        // refused.
        EXPECT_EQ(Lib::CalibreationSenityCheck(0x6000, c.dcI, c.dcQ), c.passes);
    }
}

TEST(CalibrationRun, LoKeysRoundToWholeMHz)
{
    EXPECT_EQ(Lib::LoKey(8.03), 8030);
    // 6.08 GHz as single precision holds it.
    EXPECT_EQ(Lib::LoKey(static_cast<double>(6.08f)), 6080);
    // 6.08f times 1000 falls just below 6080, so the key must round rather than truncate.
    EXPECT_LT(static_cast<double>(6.08f) * 1000, 6080.0);
}

TEST(CalibrationRun, LoListCoversTheBandOnTwiceTheReferenceClock)
{
    for (double start : {6010.0, 6000.0}) {
        SCOPED_TRACE(start);
        // Starting at 6010 or at 6000, the list begins at 6000 on the 80 MHz step and goes one
        // step past the 6100 end; entries come back in GHz, as a float 6.08 shows.
        const std::vector<double> list = Lib::LoFrequencies(start, 6100, 80);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(Lib::LoKey(list[0]), 6000);
        EXPECT_EQ(Lib::LoKey(list[1]), 6080);
        EXPECT_EQ(Lib::LoKey(list[2]), 6160);
        EXPECT_EQ(list[1], static_cast<double>(6.08f));
    }
    // No band row: 0 to 18000 MHz.
    const std::vector<double> whole = Lib::LoFrequencies(0, 18000, 80);
    ASSERT_GT(whole.size(), 200u);
    EXPECT_EQ(whole.front(), 0);
    EXPECT_GE(Lib::LoKey(whole.back()), 18000);
}

TEST(CalibrationRun, RegisterPairsNeedAColon)
{
    const CalibrationRegisterPair pair = Lib::ParseRegisterPair("cal_txGain", "0x200C:0x6000");
    EXPECT_EQ(pair.address, 0x200C);
    EXPECT_EQ(pair.value, 0x6000);
    // CodeOf gives the thrown error code: 0x12 both for no colon and for two colons.
    EXPECT_EQ(RecordingBlockTest::CodeOf([] { Lib::ParseRegisterPair("cal_txGain", "0x200C"); }), 0x12);
    EXPECT_EQ(RecordingBlockTest::CodeOf([] { Lib::ParseRegisterPair("cal_txGain", "1:2:3"); }), 0x12);
}

TEST(CalibrationPhasor, SampleCountAndPureTone)
{
    EXPECT_NEAR(Lib::GetNumberOfSamples(640, 10, 8), 66.6667, 1e-4);

    // 96 samples, 12 whole periods: I = A / 2 cos(phi), Q = A / 2 sin(phi).
    const double a = 1000, phi = 0.7, fs = 6.4, fw = 0.8;
    std::vector<int16_t> x;
    for (int k = 0; k < 96; ++k)
        x.push_back(static_cast<int16_t>(std::lround(a * std::cos(2 * M_PI * fw / fs * k + phi))));
    double i = 0, q = 0;
    Lib::WaveformToPhasor_calibration(x.data(), 96, fw, fs, i, q);
    EXPECT_NEAR(i, a / 2 * std::cos(phi), 0.5);
    EXPECT_NEAR(q, a / 2 * std::sin(phi), 0.5);

    // The coefficient tables follow every change of n, fs or fw.
    double i2 = 0, q2 = 0;
    // 48 samples are still 6 whole periods, so the same phasor must come out once the tables are
    // rebuilt for the new length.
    Lib::WaveformToPhasor_calibration(x.data(), 48, fw, fs, i2, q2);
    EXPECT_NEAR(i2, a / 2 * std::cos(phi), 0.5);
    // At 1.6 MHz the 48 samples hold 12 periods of the probe, which makes the 0.8 MHz tone
    // orthogonal to it, so the result is near zero.
    Lib::WaveformToPhasor_calibration(x.data(), 48, 2 * fw, fs, i2, q2);
    EXPECT_NEAR(std::hypot(i2, q2), 0, 1);
    // Doubling fs as well brings the ratio back to 0.125, and with it the original phasor.
    Lib::WaveformToPhasor_calibration(x.data(), 48, 2 * fw, 2 * fs, i2, q2);
    EXPECT_NEAR(i2, a / 2 * std::cos(phi), 0.5);
}
