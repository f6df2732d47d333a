// Whitening statistics and the time-domain whitening of buffered frames.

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

// A signal whose power at (pair, sample) is given, phase free.
XMat<Cx> withPower(const XMat<double>& power)
{
    // Checks the time-domain whitening statistics: WhiteningAccumulate blends power estimates into
    // a struct_TdWhiteningState kept across calls, with the mode setting their number and shape.
    // WhiteningGetNormalizer turns one estimate into scale factors. Whitening_TD runs both on a
    // buffer of frames. Since the state carries over, later calls blend with, restart or keep what
    // earlier calls left. The helpers check that the returned state and buffer are the very
    // objects passed in.
    XMat<Cx> s(power.rows(), power.cols());
    for (Eigen::Index k = 0; k < s.size(); ++k)
        s.data()[k] = std::polar(std::sqrt(power.data()[k]), 0.3 * static_cast<double>(k));
    return s;
}

CellArray<std::string> accumulate(struct_TdWhiteningState& w, const XMat<Cx>& S, const std::string& mode,
                                  const XMat<double>& bounds = {}, const XMat<double>& window = {}, double lr = 0.25)
{
    auto [types, state] = WhiteningAccumulate(w, S, mode, bounds, window, lr);
    EXPECT_EQ(&state, &w);
    return types;
}

// Full mode keeps two estimates: the power, 4 for |2i|², and a constant of 1. The second call
// blends with rate 0.25: 4 + 0.25 (16 − 4) = 7 and 1 + 0.25 (16 − 1) = 4.75 for the mean power.
// "FULL" also shows the mode is matched without case.
TEST(WhiteningAccumulate, FullModeBlendsPowerAndItsConstant)
{
    struct_TdWhiteningState w{EmptyMatrix()};
    const CellArray<std::string> types = accumulate(w, filled(2, 3, Cx(0, 2)), "full");
    EXPECT_EQ(types, (CellArray<std::string>{"input depend", "input independ"}));
    ASSERT_EQ(w.Pwr.size(), 2u);
    EXPECT_EQ(w.Pwr[0], XMat<double>(2, 3, 4.0));
    EXPECT_EQ(w.Pwr[1], XMat<double>(1.0));
    EXPECT_EQ(w.MeanSignalPower, 1);
    EXPECT_EQ(w.isInit, 1);

    accumulate(w, filled(2, 3, Cx(4, 0)), "FULL");
    EXPECT_EQ(w.Pwr[0], XMat<double>(2, 3, 7.0));
    EXPECT_EQ(w.Pwr[1], XMat<double>(1.0));
    EXPECT_EQ(w.MeanSignalPower, 4.75);
}

// OFF returns no types, empties the estimates and zeroes the mean power, yet still marks the state
// initialised.
TEST(WhiteningAccumulate, OffInitialisesOnly)
{
    struct_TdWhiteningState w{EmptyMatrix()};
    w.MeanSignalPower = 3;
    EXPECT_EQ(accumulate(w, filled(2, 3, Cx(1, 0)), "OFF").size(), 0u);
    EXPECT_EQ(w.Pwr.size(), 0u);
    EXPECT_EQ(w.Pwr.cols, 0u);
    EXPECT_EQ(w.MeanSignalPower, 0);
    EXPECT_EQ(w.isInit, 1);
    EXPECT_EQ(ErrorOf([&] { accumulate(w, filled(2, 3, Cx(1, 0)), "fullx"); }), "unknown whitening mode");
}

// Bounds 2.6 and 4.4 round to samples 3 and 4, so the pair means are (3 + 4) / 2 = 3.5 and 35.
// Bounds past either end are clamped, which gives the mean of 1 to 10, 5.5.
TEST(WhiteningAccumulate, PerPairMeansOverTheRoundedBounds)
{
    XMat<double> power(2, 10);
    for (Eigen::Index c = 0; c < 10; ++c) {
        power(0, c) = static_cast<double>(c + 1);
        power(1, c) = 10.0 * static_cast<double>(c + 1);
    }
    struct_TdWhiteningState w{EmptyMatrix()};
    accumulate(w, withPower(power), "PerPair", row({2.6, 4.4}));
    EXPECT_NEAR(w.Pwr[0](0, 0), 3.5, 1e-12);
    EXPECT_NEAR(w.Pwr[0](1, 0), 35, 1e-12);

    struct_TdWhiteningState all{EmptyMatrix()};
    accumulate(all, withPower(power), "perpair", row({-5, 1000}));
    EXPECT_NEAR(all.Pwr[0](0, 0), 5.5, 1e-12);
}

TEST(WhiteningAccumulate, TimeAveragingOverAWindowOrARing)
{
    const XMat<double> abcd = row({1, 2, 4, 8});
    struct_TdWhiteningState w{EmptyMatrix()};
    // A half-width of 1 averages each sample with its neighbours, clipped at the ends: (1 + 2) /
    // 2, (1 + 2 + 4) / 3, (2 + 4 + 8) / 3 and (4 + 8) / 2.
    accumulate(w, withPower(abcd), "pertime", {}, row({1}));
    const V want = {1.5, 7.0 / 3, 14.0 / 3, 6};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(w.Pwr[0](0, k), want[static_cast<std::size_t>(k)], 1e-12) << k;

    const XMat<double> abcde = row({1, 2, 4, 8, 16});
    struct_TdWhiteningState ring{EmptyMatrix()};
    // Window {2, 1} keeps samples within 2 but not within 1. Sample 3 then averages samples 1 and
    // 5, (1 + 16) / 2, and sample 1 keeps only sample 3, that is 4.
    accumulate(ring, withPower(abcde), "pertime", {}, row({2, 1}));
    EXPECT_NEAR(ring.Pwr[0](0, 2), (1 + 16) / 2.0, 1e-12);
    EXPECT_NEAR(ring.Pwr[0](0, 0), 4, 1e-12);

    struct_TdWhiteningState none{EmptyMatrix()};
    // perfreq leaves each sample's power unaveraged, even with a window given.
    accumulate(none, withPower(abcde), "perfreq", {}, row({0, 3}));
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(none.Pwr[0](0, k), abcde(0, k), 1e-12);
}

TEST(WhiteningAccumulate, FewerEstimatesThanKeptFailAfterBlending)
{
    struct_TdWhiteningState w{EmptyMatrix()};
    // Cartesian leaves two estimates; pertime then yields one, a mismatch.
    accumulate(w, filled(2, 4, Cx(1, 0)), "cartesian", {}, {}, 1);
    const XMat<double> pairsBefore = w.Pwr[1];
    EXPECT_EQ(ErrorOf([&] { accumulate(w, filled(2, 4, Cx(3, 0)), "pertime", {}, {}, 1); }),
              "Expecting that length(output_types) matches the length of wState.Pwr !!!");
    // With rate 1 the blend has already replaced the first estimate by 3² = 9 before the count
    // check throws, while the second estimate is left as it was.
    EXPECT_EQ(w.Pwr[0], XMat<double>(1, 4, 9.0));
    EXPECT_EQ(w.Pwr[1], pairsBefore);
}

TEST(WhiteningAccumulate, ChangedShapesOrMoreEstimatesRestartTheStatistics)
{
    struct_TdWhiteningState w{EmptyMatrix()};
    // Going from 4 to 6 samples restarts rather than blends, so the second call yields a plain 2²
    // = 4 and the mean power is 1 again.
    accumulate(w, filled(2, 4, Cx(1, 0)), "pertime");
    accumulate(w, filled(2, 6, Cx(2, 0)), "pertime");
    EXPECT_EQ(w.Pwr[0], XMat<double>(1, 6, 4.0));
    EXPECT_EQ(w.MeanSignalPower, 1);
    // Cartesian asks for more estimates than pertime left, which restarts the state with a 2 x 1
    // per-pair estimate.
    accumulate(w, filled(2, 6, Cx(2, 0)), "cartesian");
    ASSERT_EQ(w.Pwr.size(), 2u);
    EXPECT_EQ(w.Pwr[1], XMat<double>(2, 1, 4.0));
}

TEST(WhiteningAccumulate, RefusesWhatItCannotAverage)
{
    struct Case { const char* mode; XMat<Cx> S; XMat<double> bounds, window; const char* error; };
    const XMat<Cx> S = filled(2, 6, Cx(1, 0));
    const char* const windows =
        "WhiteningAccumulate: averaging windows must be whole numbers of samples, the first above the second";
    // Every case must throw before it writes any estimate: one bound, reversed bounds, bounds past
    // the 6 samples, an empty signal, and windows that are equal, fractional, negative or not
    // decreasing.
    for (const Case& c : {Case{"perpair", S, row({3}), {}, "WhiteningAccumulate: bounds must hold the first and the last sample"},
                          Case{"perpair", S, row({5, 2}), {}, "WhiteningAccumulate: no time sample lies within the bounds"},
                          Case{"cartesian", S, row({8, 9}), {}, "WhiteningAccumulate: no time sample lies within the bounds"},
                          Case{"full", XMat<Cx>(2, 0), {}, {}, "WhiteningAccumulate: the signal is empty"},
                          Case{"pertime", S, {}, row({2, 2}), windows}, Case{"pertime", S, {}, row({1.5}), windows},
                          Case{"pertime", S, {}, row({2, -1}), windows}, Case{"pertime", S, {}, row({1, 3}), windows}}) {
        SCOPED_TRACE(c.error);
        struct_TdWhiteningState w{EmptyMatrix()};
        EXPECT_EQ(ErrorOf([&] { accumulate(w, c.S, c.mode, c.bounds, c.window); }), c.error);
        EXPECT_EQ(w.Pwr.size(), 0u);
    }
}

TEST(WhiteningNormalizer, SecondEstimateHasUnitSum)
{
    struct_TdWhiteningState w{EmptyMatrix()};
    w.Pwr(1) = row({1, 3});
    w.Pwr(2) = XMat<double>(XMat<double>(row({2, 6})).transpose());
    // With loading 2 the first estimate gives 1/sqrt(1 + 2 × 2) and 1/sqrt(3 + 2 × 2).
    const XMat<double> first = WhiteningGetNormalizer(w, 1, 2);
    EXPECT_NEAR(first(0, 0), 1 / std::sqrt(1 + 2 * 2.0), 1e-15);
    EXPECT_NEAR(first(0, 1), 1 / std::sqrt(3 + 2 * 2.0), 1e-15);
    // k = 2.9 still selects estimate 2, so k is cut down, not rounded. That estimate, [2; 6], is
    // scaled to unit sum, 0.25 and 0.75, before the inverse square root.
    const XMat<double> second = WhiteningGetNormalizer(w, 2.9, 0);
    EXPECT_EQ(second.rows(), 2);
    EXPECT_NEAR(second(0, 0), 1 / std::sqrt(0.25), 1e-15);
    EXPECT_NEAR(second(1, 0), 1 / std::sqrt(0.75), 1e-15);

    // The second estimate must be a column of one value per pair, so a 2 x 2 matrix fails on its
    // scalar conversion.
    w.Pwr(2) = XMat<double>(2, 2, 1.0);
    EXPECT_EQ(ErrorOf([&] { WhiteningGetNormalizer(w, 2, 0); }), "Converting matrix to scalar that is not 1x1");
    EXPECT_EQ(ErrorOf([&] { WhiteningGetNormalizer(w, 3, 0); }),
              "WhiteningGetNormalizer: k = 3 is outside the 2 whitening estimates");
    EXPECT_EQ(ErrorOf([&] { WhiteningGetNormalizer(w, 0, 0); }),
              "WhiteningGetNormalizer: k = 0 is outside the 2 whitening estimates");
    w.Pwr(1) = XMat<double>();
    EXPECT_EQ(ErrorOf([&] { WhiteningGetNormalizer(w, 1, 0); }),
              "WhiteningGetNormalizer: whitening estimate 1 is empty");
}

// Frames of 2 pairs over 1 GHz of band with time samples every 0.5 ns.
struct WhiteningTD : ::testing::Test
{
    // Slot 1 holds the leakage frame and slot 2 the measurement; run passes both positions, {1,
    // 2}.
    XMat<struct_avgMeasurements> buffer{1, 2};
    struct_TdWhiteningState w{EmptyMatrix()};
    struct_Cfg Cfg;
    struct_GeneratedData gd;

    void SetUp() override
    {
        Cfg.PreProcess.TDWhitening.Mode = "full";
        Cfg.PreProcess.TDWhitening.AvgWindow = window("frames", 4);
        buffer(1) = frame("Leakage", filled(2, 64, Cx(3, 0)));
        buffer(2) = frame("Measurement", filled(2, 64, Cx(0, 3)));
    }
    static struct_avgMeasurements frame(const std::string& tag, const XMat<Cx>& S)
    {
        // Only S_mat_td and Time matter here: 64 samples every 0.5 ns over a 6 to 7 GHz band.
        struct_avgMeasurements m = record(tag, filled(2, 2, Cx(0, 0)), row({6e9, 7e9}));
        m.S_mat_td = S;
        m.Time = XMat<double>(1, S.cols());
        for (Eigen::Index k = 0; k < S.cols(); ++k)
            m.Time(0, k) = 0.5e-9 * static_cast<double>(k);
        return m;
    }
    void run(const struct_learningAccumulators& acc = afterFrames(1))
    {
        auto [b, s] = Whitening_TD(buffer, row({1, 2}), w, acc, Cfg, gd, struct_C());
        EXPECT_EQ(&b, &buffer);
        EXPECT_EQ(&s, &w);
    }
};

TEST_F(WhiteningTD, FullModeScalesByPowerThenByTheLoadedConstant)
{
    run();
    // Power 9 everywhere, no loading: 1/sqrt(9 + 9), then 1/sqrt(1 + 1).
    const Cx want = Cx(0, 3) / std::sqrt(18.0) / std::sqrt(2.0);
    EXPECT_LT((buffer(2).S_mat_td - filled(2, 64, want)).cwiseAbs().maxCoeff(), 1e-15);
    // The leakage frame must come out untouched, even though its position is passed.
    EXPECT_EQ(buffer(1).S_mat_td, filled(2, 64, Cx(3, 0)));
}

TEST_F(WhiteningTD, WindowsAndBoundsComeFromTheBandAndTimeStep)
{
    // Factor 8 over 1 GHz at 0.5 ns: a half-width of round(8 / 1) = 8 samples.
    Cfg.PreProcess.TDWhitening.Mode = "pertime";
    Cfg.PreProcess.TDWhitening.TimeAveragingWindowFactor = row({8});
    XMat<double> spike(2, 64, 0.0);
    spike(0, 29) = 1;
    buffer(2).S_mat_td = withPower(spike);
    // The spike at sample 29 spreads exactly over 29 ± 8, from 21 to 37.
    run();
    for (Eigen::Index c = 0; c < 64; ++c)
        EXPECT_EQ(w.Pwr[0](0, c) > 0, c >= 21 && c <= 37) << c;

    // Delays of 2 ns and 10 ns at 0.5 ns are samples 5 and 21.
    Cfg.PreProcess.TDWhitening.Mode = "perpair";
    gd.DelayBounds = row({2e-9, 10e-9});
    XMat<double> squares(2, 64);
    for (Eigen::Index c = 0; c < 64; ++c)
        squares(0, c) = squares(1, c) = static_cast<double>((c + 1) * (c + 1));
    buffer(2).S_mat_td = withPower(squares);
    // Clearing isInit makes the perpair run start fresh statistics rather than blend with the
    // pertime ones.
    w.isInit = 0;
    run();
    // By the sum of squares, (3311 − 30) / 17 = 193.
    EXPECT_NEAR(w.Pwr[0](0, 0), 193, 1e-9); // (5^2 + ... + 21^2) / 17
}

TEST_F(WhiteningTD, OffOrWithoutAccumulationLeavesTheFrames)
{
    // With an empty or OFF mode nothing is accumulated, so isInit stays 0 and the frame is
    // unchanged.
    for (const char* mode : {"", "OFF"}) {
        Cfg.PreProcess.TDWhitening.Mode = mode;
        run();
        EXPECT_EQ(w.isInit, 0);
        EXPECT_EQ(buffer(2).S_mat_td, filled(2, 64, Cx(0, 3)));
    }
    Cfg.PreProcess.TDWhitening.Mode = "full";
    // Empty accumulators skip whitening altogether, and no estimate is built.
    run(struct_learningAccumulators(EmptyMatrix()));
    EXPECT_EQ(buffer(2).S_mat_td, filled(2, 64, Cx(0, 3)));
    EXPECT_EQ(w.Pwr.size(), 0u);
}

TEST_F(WhiteningTD, SkipsFramesWithoutTimeStepAndRefusesForeignStatistics)
{
    // A single time sample gives no time step, so this frame is passed over.
    buffer(2).Time = XMat<double>(1, 1, 0.0);
    run();
    EXPECT_EQ(buffer(2).S_mat_td, filled(2, 64, Cx(0, 3)));

    buffer(2) = frame("Measurement", filled(2, 64, Cx(0, 3)));
    run();
    buffer(2) = frame("Measurement", filled(3, 64, Cx(0, 3)));
    // With empty accumulators, the stored 2 x 64 normaliser is applied as is, and a frame of 3
    // pairs must be refused.
    EXPECT_EQ(ErrorOf([&] { run(struct_learningAccumulators(EmptyMatrix())); }),
              "Whitening_TD: a whitening normaliser of 2x64 does not fit a signal of 3x64");
}

} // namespace
