/*
 * Tests RateMonitor, which takes samples and their intervals through UpdateValue, and through
 * GetRate returns a rate found from the spectrum of the most recent samples, writing the peak
 * magnitude and its ratio to the band mean into output arguments. SineMonitor feeds a sampled
 * sine, and ReferenceSpectrum recomputes the expected spectrum by a direct DFT, so the peak and
 * ratio can be checked to 1e-9. Other tests cover refusals that return 0 with zeroed outputs,
 * all-zero input returning -1, a constant input, the minimum rate being truncated, and the FFT
 * length left cached by FftHandler.
 */
#include "Core/Algo/Source/RateMonitor.h"

#include "Core/Algo/Source/FftHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using Xalgo::FftHandler;
using Xalgo::RateMonitor;

namespace {

const double kPi = std::acos(-1.0);

// Sample i is sin(2*pi*rate*i*interval), and each sample is passed with the same interval.
RateMonitor SineMonitor(double rateHz, int count, double interval)
{
    RateMonitor m;
    for (int i = 0; i < count; ++i)
        m.UpdateValue(std::sin(2 * kPi * rateHz * i * interval), interval);
    return m;
}

// Magnitudes of the windowed, mean-removed last n samples, zero-padded to L,
// by a plain DFT in long double.
std::vector<double> ReferenceSpectrum(const std::vector<double>& samples, int L)
{
    const int n = static_cast<int>(samples.size());
    std::vector<long double> x(n);
    long double sum = 0;
    for (int i = 0; i < n; ++i) {
        // Applies the Hamming weights 0.54 - 0.46*cos(2*pi*i/(n-1)). The mean is removed after
        // windowing.
        x[i] = samples[i] * (0.54L - 0.46L * std::cos(2 * std::acos(-1.0L) * i / (n - 1)));
        sum += x[i];
    }
    for (long double& v : x)
        v -= sum / n;
    std::vector<double> mags(L);
    for (int k = 0; k < L; ++k) {
        std::complex<long double> acc = 0;
        for (int t = 0; t < n; ++t) {
            // Bin k of an L-point DFT, so the n samples are zero-padded to L.
            const long double a = -2 * std::acos(-1.0L) * k * t / L;
            acc += x[t] * std::complex<long double>(std::cos(a), std::sin(a));
        }
        mags[k] = static_cast<double>(std::abs(acc));
    }
    return mags;
}

}  // namespace

TEST(RateMonitor, FindsTheRateOfASine)
{
    RateMonitor m = SineMonitor(0.25, 2000, 0.1);
    // The exact double, slightly below 0.1, is pinned because fs and the bin spacing below are
    // derived from it.
    EXPECT_EQ(m.GetMeanInterval(), 0.09999999999999992);

    double ratio = -5, peak = -5;
    // The arguments are 40 s, a band of 0.1 to 1.0 Hz, and resolution 0.01 Hz.
    const double rate = m.GetRate(40, ratio, peak, 0.1, 1.0, 0.01);
    const double fs = 1.0 / 0.09999999999999992;
    const double d = fs / 1000;  // L = 1001
    // fs is about 10, so the bin spacing is fs/1000 and 0.25 Hz falls on bin 25.
    EXPECT_DOUBLE_EQ(rate, 25 * d);
    EXPECT_NEAR(rate, 0.25, 1e-12);
    EXPECT_EQ(FftHandler::CachedLengths(false).front(), 1001);

    // n = 400 most recent samples, bins 0..99 (0.1 is taken as 0; 1.0 / d = 99.99...).
    std::vector<double> last;
    // The last 400 samples, 40 s at 10 samples per second.
    for (int i = 1600; i < 2000; ++i)
        last.push_back(std::sin(2 * kPi * 0.25 * i * 0.1));
    const std::vector<double> mags = ReferenceSpectrum(last, 1001);
    double total = 0;
    for (int k = 0; k <= 99; ++k)
        total += mags[k];
    EXPECT_NEAR(peak, mags[25], 1e-9 * mags[25]);
    // Ratio is the peak over the mean of bins 0..99, the 100 bins in the band.
    EXPECT_NEAR(ratio, mags[25] / (total / 100), 1e-9 * ratio);
}

TEST(RateMonitor, RefusesTooFewOrTooManySamples)
{
    RateMonitor empty;
    double ratio = 1, peak = 1;
    EXPECT_EQ(empty.GetRate(10, ratio, peak, -1, -1, 0.01), 0.0);  // no sample yet: fs infinite
    EXPECT_EQ(ratio, 0.0);
    EXPECT_EQ(peak, 0.0);

    RateMonitor m = SineMonitor(0.25, 200, 0.1);  // mean interval settles at 0.1
    struct Case { double duration; };
    for (const Case& c : {Case{0.9}, Case{819.3}}) {  // n = 9 and n = 8193
        SCOPED_TRACE(c.duration);
        ratio = 1;
        peak = 1;
        EXPECT_EQ(m.GetRate(c.duration, ratio, peak, -1, -1, 0.01), 0.0);
        EXPECT_EQ(ratio, 0.0);
        EXPECT_EQ(peak, 0.0);
    }
}

TEST(RateMonitor, AllZeroInputHasNoPeak)
{
    RateMonitor m;
    for (int i = 0; i < 500; ++i)
        m.UpdateValue(0.0, 0.1);
    double ratio = 1, peak = 1;
    // All-zero input is expected to return -1, not 0, with both outputs zeroed.
    EXPECT_EQ(m.GetRate(20, ratio, peak, -1, 2.0, 0.01), -1.0);
    EXPECT_EQ(ratio, 0.0);
    EXPECT_EQ(peak, 0.0);
}

TEST(RateMonitor, ConstantInputPeaksInTheLowestBins)
{
    RateMonitor m;
    for (int i = 0; i < 500; ++i)
        m.UpdateValue(3.0, 0.1);
    double ratio = 0, peak = 0;
    const double rate = m.GetRate(20, ratio, peak, -1, 2.0, 0.01);
    EXPECT_GT(peak, 0.0);
    EXPECT_GE(rate, 0.0);
    EXPECT_LT(rate, 0.2);  // within the window's own main lobe
}

TEST(RateMonitor, MinimumRateIsTruncatedToAWholeNumber)
{
    RateMonitor m = SineMonitor(0.25, 600, 0.1);
    double r1 = 0, p1 = 0, r2 = 0, p2 = 0;
    const double a = m.GetRate(40, r1, p1, 0.9, 2.0, 0.01);
    const double b = m.GetRate(40, r2, p2, 0.0, 2.0, 0.01);
    // A minimum of 0.9 is expected to act as 0, giving identical rate, ratio and peak.
    EXPECT_EQ(a, b);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(p1, p2);
    EXPECT_NEAR(a, 0.25, 0.011);
}

TEST(RateMonitor, CoarseResolutionKeepsTheSampleCount)
{
    RateMonitor m = SineMonitor(0.25, 600, 0.1);
    double ratio = 0, peak = 0;
    m.GetRate(40, ratio, peak, -1, -1, 1.0);  // fs / 1 = 10 < n = 400
    EXPECT_EQ(FftHandler::CachedLengths(false).front(), 400);
}

TEST(RateMonitor, EmptyBandGivesZero)
{
    RateMonitor m = SineMonitor(0.25, 600, 0.1);
    double ratio = 1, peak = 1;
    EXPECT_EQ(m.GetRate(40, ratio, peak, 3.0, 1.0, 0.01), 0.0);  // kmin above kmax
    EXPECT_EQ(ratio, 0.0);
    EXPECT_EQ(peak, 0.0);
}
