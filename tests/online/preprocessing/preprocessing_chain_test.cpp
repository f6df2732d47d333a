// The preprocessing chain over the driver's buffer: its stages in order, the
// reset, and what reaches the time signals.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "online/preprocessing/PreprocessingFixtures.h"
#include "support/ErrorOf.h"

namespace {

using namespace PreprocessingTest;
using OnlineTest::row;
using OnlineTest::values;
using TestSupport::ErrorOf;
using V = std::vector<double>;
// Used for the exact phase in the expected values.
const double kPi = 3.141592653589793;
// An infinite far delay bound keeps every time sample.
const double kInf = std::numeric_limits<double>::infinity();

struct PreprocessingChain : ::testing::Test
{
    XMat<struct_avgMeasurements> buffer;
    struct_prepState prep{EmptyMatrix()};
    struct_Cfg Cfg;
    struct_GeneratedData gd;
    struct_indices_list_struct lists{EmptyMatrix()};

    void SetUp() override
    {
        Cfg.Calib.ReduceLeakage.alg_to_use = -1;
        struct_BPMWinStrcut none;
        none.name = "none";
        // The flat "none" window leaves the spectrum unscaled, so time-domain values can be worked
        // out by hand.
        Cfg.FreqToTime.Window = XMat<struct_BPMWinStrcut>(none);
        Cfg.FreqToTime.TimeDomainMethod = 3;
        gd.Prep.AntSimCalibFactor = XMat<Cx>(1, 1, Cx(1, 0));
        gd.FreqToTime.Nfft = 64;
        // Fs is 64 times the 1e8 frequency step of record(), so the 64 bins cover the step's whole
        // period.
        gd.FreqToTime.Fs = 64 * 1e8;
        gd.DelayBounds = row({0, kInf});
        // Starts every test from a reset chain.
        reset();
    }
    void reset()
    {
        XMat<struct_avgMeasurements> empty;
        // An empty buffer and position list make the chain reset rather than process.
        run(empty, XMat<double>());
    }
    void run(XMat<struct_avgMeasurements>& b, const XMat<double>& indices, const std::string& mode = "Imaging")
    {
        // Each returned reference must be the argument itself, so the chain works in place.
        auto [out, p, g, l] =
            MeasurementsPreprocessing(mode, b, prep, afterFrames(1), Cfg, gd, struct_C(), indices, lists);
        EXPECT_EQ(&out, &b);
        EXPECT_EQ(&p, &prep);
        EXPECT_EQ(&g, &gd);
        EXPECT_EQ(&l, &lists);
    }
    void frames(std::initializer_list<const char*> tags, Cx value = Cx(2, 0))
    {
        buffer = XMat<struct_avgMeasurements>(1, static_cast<Eigen::Index>(tags.size()));
        Eigen::Index k = 1;
        // Each record is 2 pairs x 8 frequencies from 1.0 to 1.7 GHz, all holding `value`.
        for (const char* tag : tags)
            buffer(k++) = record(tag, filled(2, 8, value));
    }
};

TEST_F(PreprocessingChain, AResetRestartsEveryStageAndTouchesNoBuffer)
{
    prep.TdWhiteningState.isInit = 1;
    prep.FdWhiteningState.isInit = 1;
    prep.tfState.avgMeasurementsInitialized = true;
    reset();
    EXPECT_EQ(prep.isInit, 1);
    EXPECT_EQ(prep.TdWhiteningState.isInit, 0);
    EXPECT_EQ(prep.FdWhiteningState.isInit, 0);
    EXPECT_EQ(prep.OnlineLeakage.isInit, 1);
    EXPECT_EQ(values(prep.OnlineLeakage.leakage_quality_metric_dB), V{0});
    EXPECT_FALSE(prep.tfState.avgMeasurementsInitialized);
    EXPECT_TRUE(isempty(lists));
}

TEST_F(PreprocessingChain, OnlyTheSelectedPositionIsProcessed)
{
    Cfg.Calib.fix_delay = 2.5e-9; // a quarter turn at 1.1 GHz and so on: changes every point
    Cfg.Calib.ReduceLeakage.alg_to_use = 0;
    gd.FreqToTime.TimeSignalsRequired = true;
    frames({"Measurement", "Measurement", "Measurement"});
    buffer(1).Tag = "Leakage";
    buffer(1).S_mat = filled(2, 8, Cx(0.5, 0));
    // Only position 2 is named, so slot 1 (the leakage) and slot 3 keep their values and get no
    // time signals.
    run(buffer, row({2}));
    EXPECT_EQ(buffer(1).S_mat, filled(2, 8, Cx(0.5, 0)));
    EXPECT_EQ(buffer(3).S_mat, filled(2, 8, Cx(2, 0)));
    EXPECT_EQ(buffer(1).S_mat_td.size(), 0);
    EXPECT_EQ(buffer(3).S_mat_td.size(), 0);
    // 64 columns: Nfft bins, all kept under the infinite bound.
    ASSERT_EQ(buffer(2).S_mat_td.cols(), 64);
    // Calibrated, then the leakage of position 1 subtracted.
    for (Eigen::Index f = 0; f < 8; ++f) {
        const double freq = buffer(2).Freqs(0, f);
        const Cx want = Cx(2, 0) * std::exp(Cx(0, -2 * kPi * freq * 2.5e-9)) - Cx(0.5, 0);
        EXPECT_NEAR(std::abs(buffer(2).S_mat(0, f) - want), 0, 1e-12) << f;
    }

    // Every position when none is named.
    frames({"Measurement", "Measurement", "Measurement"});
    // A list of zeros names no position, so all three are processed.
    run(buffer, row({0, 0}));
    for (Eigen::Index k = 1; k <= 3; ++k)
        EXPECT_EQ(buffer(k).S_mat_td.cols(), 64) << k;
}

TEST_F(PreprocessingChain, OfflineLeakageNeedsExactlyOneRecord)
{
    frames({"Leakage", "Leakage", "Measurement"});
    Cfg.Calib.ReduceLeakage.alg_to_use = 0;
    // Two Leakage records under the offline algorithm are rejected; with the offline algorithm
    // off, the count is not checked.
    EXPECT_EQ(ErrorOf([&] { run(buffer, row({3})); }), "Exactly one leakage measurement is expected.");
    Cfg.Calib.ReduceLeakage.alg_to_use = -1;
    EXPECT_EQ(ErrorOf([&] { run(buffer, row({3})); }), "no error");

    // No leakage record: a zero leakage; one of another size: the frame stays.
    frames({"Measurement"});
    Cfg.Calib.ReduceLeakage.alg_to_use = 0;
    run(buffer, row({1}));
    EXPECT_EQ(buffer(1).S_mat, filled(2, 8, Cx(2, 0)));
    frames({"Leakage", "Measurement"});
    buffer(1).S_mat = filled(3, 8, Cx(1, 0));
    run(buffer, row({2}));
    // A 3-row leakage against a 2-row frame is not subtracted, so the frame stays at 2.
    EXPECT_EQ(buffer(2).S_mat, filled(2, 8, Cx(2, 0)));
}

TEST_F(PreprocessingChain, OnlineAndOfflineLeakageTogetherFailAfterTheOfflineStep)
{
    frames({"Leakage", "Measurement"});
    buffer(1).S_mat = filled(2, 8, Cx(1, 0));
    Cfg.Calib.ReduceLeakage.alg_to_use = 0;
    Cfg.Calib.OnlineLeakageSubtract.Enable = true;
    EXPECT_EQ(ErrorOf([&] { run(buffer, row({2})); }),
              "When Cfg.Calib.OnlineLeakageSubtract.Enable = 1, set: Cfg.Calib.ReduceLeakage.alg_to_use = -1");
    // The offline subtraction 2 - 1 = 1 has already been written when the online check fails.
    EXPECT_EQ(buffer(2).S_mat, filled(2, 8, Cx(1, 0)));
}

TEST_F(PreprocessingChain, CopyBeforeLeakageSubtractionIsAppendedOnceThenReused)
{
    gd.Prep.storeMeasurementBeforeLkgSubtraction = true;
    Cfg.Calib.ReduceLeakage.alg_to_use = 0;
    frames({"Leakage", "Buffered", "Buffered", "Measurement"});
    buffer(1).S_mat = filled(2, 8, Cx(1, 0));
    // The index lists must describe the buffer so the chain can find and record the copy slot.
    lists = OnlineTest::listsOf(buffer);
    run(buffer, row({4}));
    ASSERT_EQ(buffer.cols(), 5);
    EXPECT_EQ(buffer(5).Tag, "MeasurementBeforeLkgSubtraction");
    // The copy holds the frame as it was before subtraction (2), while slot 4 drops to 2 - 1 = 1.
    EXPECT_EQ(buffer(5).S_mat, filled(2, 8, Cx(2, 0)));
    EXPECT_EQ(buffer(4).S_mat, filled(2, 8, Cx(1, 0)));
    EXPECT_EQ(values(lists.measurement_before_lkg_subtraction), V{5});

    buffer(4).S_mat = filled(2, 8, Cx(3, 0));
    run(buffer, row({4}));
    ASSERT_EQ(buffer.cols(), 5);
    // The second run overwrites slot 5 with the new pre-subtraction value instead of adding a
    // sixth slot.
    EXPECT_EQ(buffer(5).S_mat, filled(2, 8, Cx(3, 0)));

    // A leakage frame makes no copy.
    lists = struct_indices_list_struct(EmptyMatrix());
    frames({"Leakage", "Buffered"});
    // The lists are cleared and the mode is a leakage mode, so no copy slot is added.
    run(buffer, row({1}), "Leakage_offline");
    EXPECT_EQ(buffer.cols(), 2);
}

TEST_F(PreprocessingChain, WithoutTimeSignalsTheTimeFieldsAreEmptied)
{
    frames({"Measurement"});
    buffer(1).S_mat_td = filled(2, 3, Cx(1, 0));
    buffer(1).Time = row({0, 1, 2});
    run(buffer, row({1}));
    // TimeSignalsRequired is off, so time fields left from before are cleared rather than kept
    // stale.
    EXPECT_EQ(buffer(1).S_mat_td.rows(), 0);
    EXPECT_EQ(buffer(1).Time.rows(), 0);
}

TEST_F(PreprocessingChain, RefusesAntennaFactorsOfAnotherSize)
{
    gd.FreqToTime.TimeSignalsRequired = true;
    frames({"Measurement"});
    gd.Prep.AntSimCalibFactor = filled(2, 7, Cx(1, 0));
    // A 2 x 7 factor matches neither 1 x 1 nor the 2 x 8 record.
    EXPECT_EQ(ErrorOf([&] { run(buffer, row({1})); }),
              "MeasurementsPreprocessing: GeneratedData.Prep.AntSimCalibFactor must be 1 x 1 or pairs x frequencies");
    gd.Prep.AntSimCalibFactor = filled(1, 1, Cx(0, 1));
    run(buffer, row({1}));
    // The flat window keeps the scale: a constant spectrum of 2i over 8 of 64 bins.
    EXPECT_NEAR(std::abs(buffer(1).S_mat_td(0, 0) - Cx(0, 2) * 8.0 / 64.0), 0, 1e-15);
}

// A point reflector: S(p, k) = exp(-i 2 pi f_k tau_p), tau_p Fs whole.
TEST_F(PreprocessingChain, PointReflectorPeaksAtItsDelay)
{
    gd.FreqToTime.TimeSignalsRequired = true;
    const int F = 16, Nfft = 64;
    // Fs = 64 * 2.5e7 = 1.6e9, so a delay of n / Fs is a whole n samples.
    const double df = 2.5e7, Fs = Nfft * df;
    gd.FreqToTime.Nfft = Nfft;
    gd.FreqToTime.Fs = Fs;
    const double taps[2] = {5, 12};
    XMat<double> freqs(1, F);
    XMat<Cx> S(2, F);
    for (int k = 0; k < F; ++k) {
        freqs(0, k) = 2e9 + k * df;
        for (int p = 0; p < 2; ++p)
            S(p, k) = std::exp(Cx(0, -2 * kPi * freqs(0, k) * taps[p] / Fs));
    }
    buffer = XMat<struct_avgMeasurements>(1, 1);
    buffer(1) = record("Measurement", S, freqs);
    // The far bound is 20.5 samples, which keeps 23 samples (0 through 22).
    gd.DelayBounds = row({0, 20.5 / Fs});
    run(buffer, row({1}));

    const XMat<double>& t = buffer(1).Time;
    const XMat<Cx>& td = buffer(1).S_mat_td;
    // Kept: exactly the samples up to the bound plus two periods, 0 .. 22 / Fs.
    ASSERT_EQ(t.cols(), 23);
    ASSERT_EQ(td.cols(), 23);
    EXPECT_EQ(t(0, 0), 0);
    EXPECT_NEAR(t(0, 1), 1 / Fs, 1e-22);
    for (int p = 0; p < 2; ++p) {
        Eigen::Index peak = 0;
        td.row(p).cwiseAbs().maxCoeff(&peak);
        // Delays of 5 and 12 samples peak at 0-based indices 5 and 12.
        EXPECT_EQ(peak, static_cast<Eigen::Index>(taps[p])) << p; // sample tau Fs + 1, 1-based
        // The 16 unit-magnitude bins of 64 add in phase at the peak, giving 16/64 = 0.25.
        EXPECT_NEAR(std::abs(td(p, peak)), static_cast<double>(F) / Nfft, 1e-12);
    }

    // An infinite far bound keeps every sample.
    gd.DelayBounds = row({0, kInf});
    buffer(1) = record("Measurement", S, freqs);
    run(buffer, row({1}));
    // With no far bound, all Nfft = 64 samples are kept.
    EXPECT_EQ(buffer(1).Time.cols(), Nfft);
}

} // namespace
