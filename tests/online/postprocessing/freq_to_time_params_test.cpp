// The transform length and sampling rate of the time signals, from the
// measured frequencies.

#include <gtest/gtest.h>

#include <cmath>

#include "Algorithms/Online/PostProcessing.h"
#include "support/ErrorOf.h"

namespace {

XMat<double> sweep(double first, double step, int points)
{
    // An evenly spaced row of `points` frequencies, starting at first and rising in steps of step.
    XMat<double> f(1, points);
    for (int k = 0; k < points; ++k)
        f.data()[k] = first + k * step;
    return f;
}

struct_Cfg cfg(double oversampling, bool useNfft = false, double Nfft = 0)
{
    struct_Cfg Cfg;
    Cfg.FreqToTime.Oversampling = oversampling;
    Cfg.FreqToTime.use_nfft = useNfft;
    Cfg.FreqToTime.Nfft = Nfft;
    return Cfg;
}

// For 11 points from 1 GHz in 0.1 GHz steps, fmax is 2 GHz, giving 2 * 2e9 / 1e8 = 40, rounded up
// to 64. Fs is the step times Nfft, 1e8 * 64. Seven points end at 1.6 GHz and give exactly 32.
TEST(OnlineFreqToTimeParams, SmallestPowerOfTwoHoldingTheBand)
{
    struct Case { int points; double oversampling; double Nfft; };
    // 2 * fmax / df * oversampling: 40 -> 64, 80 -> 128, 160 -> 256, 32 -> 32.
    for (const Case& c : {Case{11, 1, 64}, Case{11, 2, 128}, Case{11, 4, 256}, Case{7, 1, 32}}) {
        SCOPED_TRACE(c.points);
        const XMat<double> f = sweep(1.0e9, 1.0e8, c.points);
        const auto [Fs, Nfft] = setFreqToTimeParams(f, cfg(c.oversampling), true);
        EXPECT_EQ(Nfft, c.Nfft);
        EXPECT_DOUBLE_EQ(Fs, 1.0e8 * c.Nfft);
        // A column gives the same.
        const auto [Fs2, Nfft2] = setFreqToTimeParams(XMat<double>(f.transpose()), cfg(c.oversampling), false);
        EXPECT_EQ(Fs2, Fs);
        EXPECT_EQ(Nfft2, Nfft);
    }
}

TEST(OnlineFreqToTimeParams, ConfiguredLengthAndSingleFrequency)
{
    // use_nfft takes 100 as it is, not rounded to a power of two, and Fs = 1e8 * 100.
    const auto [Fs, Nfft] = setFreqToTimeParams(sweep(1.0e9, 1.0e8, 11), cfg(1, true, 100), false);
    EXPECT_EQ(Nfft, 100);
    EXPECT_DOUBLE_EQ(Fs, 1.0e10);

    // One frequency has no step, so Fs is NaN; Nfft is NaN too unless configured.
    const auto [Fs1, Nfft1] = setFreqToTimeParams(sweep(1.0e9, 0, 1), cfg(1), false);
    EXPECT_TRUE(std::isnan(Fs1));
    EXPECT_TRUE(std::isnan(Nfft1));
    const auto [Fs2, Nfft2] = setFreqToTimeParams(sweep(1.0e9, 0, 1), cfg(1, true, 64), false);
    EXPECT_TRUE(std::isnan(Fs2));
    EXPECT_EQ(Nfft2, 64);
}

TEST(OnlineFreqToTimeParams, RefusesAnEmptyList)
{
    EXPECT_EQ(TestSupport::ErrorOf([] { setFreqToTimeParams(XMat<double>(), cfg(1), false); }),
              "setFreqToTimeParams: the frequency list is empty");
}

} // namespace
