// The frequency windows and the transform of a frequency response into time
// signals.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>

#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "support/ErrorOf.h"

namespace {

using Cx = std::complex<double>;
using TestSupport::ErrorOf;
// Checks CreateFreqWindow, which shapes a window over a row of frequencies, and TimeDomainFromS,
// which windows a pairs-by-frequencies response and transforms it into time signals. A window is
// given by a name and corner frequencies, either relative to the band or absolute. Time methods 3,
// 1 and 2 give the complex tone, a real cosine and the envelope. Each test builds its frequencies
// with sweep and its windows with tdWindow, and compares error texts exactly through ErrorOf.
const double kTdPi = 3.141592653589793;

// Builds a 1 x points row whose element k, counted from 0, is first + k step; for example,
// sweep(6e9, 1e8, 21) runs from 6 GHz to 8 GHz.
XMat<double> sweep(double first, double step, int points)
{
    XMat<double> f(1, points);
    for (int k = 0; k < points; ++k)
        f.data()[k] = first + k * step;
    return f;
}

// The corners are copied in order into a 1 x N row, and an empty list gives a 1 x 0 row, as the
// flat "none" window uses.
struct_BPMWinStrcut tdWindow(const std::string& name, std::initializer_list<double> corners)
{
    struct_BPMWinStrcut w;
    w.name = name;
    w.freq = XMat<double>(1, static_cast<Eigen::Index>(corners.size()));
    Eigen::Index k = 0;
    for (double c : corners)
        w.freq.data()[k++] = c;
    return w;
}

// Compared verbatim, double spaces included, so any change to the thrown text must be copied here.
const char* const kUnknownWindow =
    "Unknown window type!  supported types are: 'trapeze' , 'rc' ('raised-cosine'),nt4c,htf116d or kaiser !";

// 6 to 8 GHz in 0.1 GHz steps: element k + 1 is at 6 + 0.1 k GHz.
const XMat<double> kBand = sweep(6e9, 1e8, 21);

// Relative corners are fractions of the 2 GHz span: 0.1 maps to 6 + 0.1 × 2 = 6.2 GHz, matching
// the absolute row. "rc" and "RC" must also agree, so names are matched without case.
TEST(OnlineFreqWindow, RaisedCosineCornersAreRelativeOrAbsolute)
{
    const XMat<double> relative = CreateFreqWindow(kBand, tdWindow("rc", {0.1, 0.2, 0.8, 0.9}), 1);
    const XMat<double> absolute = CreateFreqWindow(kBand, tdWindow("RC", {6.2e9, 6.4e9, 7.6e9, 7.8e9}), 1);
    ASSERT_EQ(relative.rows(), 1);
    ASSERT_EQ(relative.cols(), 21);
    for (int k = 0; k < 21; ++k)
        EXPECT_NEAR(relative(0, k), absolute(0, k), 1e-15) << k;

    // Corners 6.2, 6.4, 7.6 and 7.8 GHz sit at elements 3, 5, 17 and 19.
    const auto at = [&](double ghz) { return relative(0, static_cast<int>(std::lround((ghz - 6.0) * 10))); };
    // at converts GHz to a 0-based element: at(6.3) reads element round(3) = 3.
    EXPECT_EQ(at(6.0), 0);
    EXPECT_NEAR(at(6.2), 0, 1e-15);
    // 6.3 GHz is halfway up the rising edge from 6.2 to 6.4 GHz, where a raised cosine passes 0.5.
    EXPECT_NEAR(at(6.3), 0.5, 1e-12);
    EXPECT_NEAR(at(6.4), 1, 1e-15);
    // The 1e-9 slack keeps 7.6 inside the loop even after repeated sums of 0.1 drift, and lround
    // snaps g back onto its element.
    for (double g = 6.5; g <= 7.6 + 1e-9; g += 0.1)
        EXPECT_EQ(at(g), 1) << g;
    EXPECT_NEAR(at(7.7), 0.5, 1e-12);
    EXPECT_NEAR(at(7.8), 0, 1e-15);
    EXPECT_EQ(at(7.9), 0);
    EXPECT_EQ(at(8.0), 0);
}

// Corner 2 lies above 1, so both corners are read as absolute Hz, and no sample of the 6 to 8 GHz
// band falls inside them.
TEST(OnlineFreqWindow, OneCornerOutsideTheUnitMakesAllAbsolute)
{
    // [0.5 2] are frequencies in Hz, far below the band: the window is empty there.
    const XMat<double> absolute = CreateFreqWindow(kBand, tdWindow("bh", {0.5, 2}), 1);
    EXPECT_EQ(absolute.cwiseAbs().maxCoeff(), 0);
    // Both corners lie within [0, 1], so they are relative and the window runs from 7 to 8 GHz,
    // with its peak near element 15.
    const XMat<double> relative = CreateFreqWindow(kBand, tdWindow("bh", {0.5, 1}), 1);
    EXPECT_GT(relative.maxCoeff(), 0.5);
}

// Corners 0 and 1 cover the whole band, so every cosine-sum window must be zero at elements 0 and
// 20, symmetric about element 10 and largest there. For hft116d the peak is the sum of its
// coefficients, not 1.
TEST(OnlineFreqWindow, CosineSumsVanishAtTheCornersAndPeakAtTheirSum)
{
    struct Case { const char* name; double peak; };
    for (const Case& c : {Case{"bh", 1}, Case{"nt4c", 1}, Case{"NT4", 1}, Case{"hft116d", 5.2018188}, Case{"al4", 1}}) {
        SCOPED_TRACE(c.name);
        const XMat<double> w = CreateFreqWindow(kBand, tdWindow(c.name, {0, 1}), 1);
        EXPECT_EQ(w(0, 0), 0);
        EXPECT_EQ(w(0, 20), 0);
        EXPECT_NEAR(w(0, 10), c.peak, 1e-9);
        EXPECT_EQ(w.maxCoeff(), w(0, 10));
        for (int k = 1; k < 10; ++k)
            EXPECT_NEAR(w(0, k), w(0, 20 - k), 1e-9) << k;
    }
}

// A third argument of 3 repeats the window row once per pair; "none" is all ones.
TEST(OnlineFreqWindow, FlatWindowRepeatsForEveryPair)
{
    const XMat<double> w = CreateFreqWindow(kBand, tdWindow("none", {}), 3);
    ASSERT_EQ(w.rows(), 3);
    ASSERT_EQ(w.cols(), 21);
    EXPECT_EQ(w.minCoeff(), 1);
    EXPECT_EQ(w.maxCoeff(), 1);

    const XMat<double> rc = CreateFreqWindow(kBand, tdWindow("rc", {0.1, 0.2, 0.8, 0.9}), 2);
    ASSERT_EQ(rc.rows(), 2);
    EXPECT_TRUE(rc.row(0) == rc.row(1));
}

// "trapeze", "kaiser" and "raised-cosine" must be refused even though the message names them; rc
// needs exactly 4 corners and bh exactly 2.
TEST(OnlineFreqWindow, RefusesUnknownTypesAndMissingCorners)
{
    for (const char* name : {"trapeze", "kaiser", "raised-cosine", ""})
        EXPECT_EQ(ErrorOf([&] { CreateFreqWindow(kBand, tdWindow(name, {0, 1}), 1); }), kUnknownWindow) << name;
    EXPECT_EQ(ErrorOf([&] { CreateFreqWindow(kBand, tdWindow("rc", {0.1, 0.9}), 1); }),
              "Frequency window 'rc' needs 4 corner frequencies");
    EXPECT_EQ(ErrorOf([&] { CreateFreqWindow(kBand, tdWindow("bh", {0.1}), 1); }),
              "Frequency window 'bh' needs 2 corner frequencies");
}

// Row 1 of S holds value a at frequency point k; row 2 is empty.
struct OnePoint
{
    // 40 points from 1 GHz in 25 MHz steps.
    XMat<double> freqs = sweep(1.0e9, 2.5e7, 40);
    // k counts from 1, so S puts a in column 6, at 1 GHz + 6 × 25 MHz = 1.15 GHz.
    int k = 7;
    Cx a{0.6, -0.8};
    double Nfft = 128;
    XMat<Cx> S() const
    {
        // Row 2 stays zero so that any spill between rows shows up as a nonzero sample.
        XMat<Cx> s(2, freqs.cols(), Cx(0, 0));
        s(0, k - 1) = a;
        return s;
    }
};

// With a single point, each method has a closed form: a tone of amplitude w a / Nfft, a cosine of
// twice that magnitude with the phase of w a, or a flat envelope. The time step is 1 / (128 × 25
// MHz) = 0.3125 ns.
TEST(OnlineTimeDomain, OnePointGivesItsToneInEveryForm)
{
    const OnePoint p;
    const struct_BPMWinStrcut bh = tdWindow("bh", {0, 1});
    const double w = CreateFreqWindow(p.freqs, bh, 1)(0, p.k - 1);
    ASSERT_GT(w, 0);
    const double df = 2.5e7;
    const double f = 1.0e9 + (p.k - 1) * df;

    const auto [complexSignal, t] = TimeDomainFromS(p.S(), p.freqs, bh, p.Nfft, 3);
    const auto [realSignal, t1] = TimeDomainFromS(p.S(), p.freqs, bh, p.Nfft, 1);
    const auto [envelope, t2] = TimeDomainFromS(p.S(), p.freqs, bh, p.Nfft, 2);
    ASSERT_EQ(t.cols(), 128);
    ASSERT_EQ(complexSignal.cols(), 128);
    ASSERT_EQ(complexSignal.rows(), 2);
    EXPECT_TRUE(t == t1 && t == t2);
    const double dt = 1 / (p.Nfft * df);
    for (int m = 0; m < 128; ++m) {
        SCOPED_TRACE(m);
        EXPECT_NEAR(t(0, m), m * dt, 1e-20);
        const Cx tone = (w * p.a / p.Nfft) * std::exp(Cx(0, 2 * kTdPi * f * t(0, m)));
        EXPECT_NEAR(std::abs(complexSignal(0, m) - tone), 0, 1e-14);
        const double cosine = 2 * std::abs(w * p.a) / p.Nfft * std::cos(2 * kTdPi * f * t(0, m) + std::arg(w * p.a));
        EXPECT_NEAR(realSignal(0, m).real(), cosine, 1e-14);
        EXPECT_EQ(realSignal(0, m).imag(), 0);
        EXPECT_NEAR(envelope(0, m).real(), std::abs(w * p.a) / p.Nfft, 1e-14);
        EXPECT_EQ(envelope(0, m).imag(), 0);
        EXPECT_EQ(complexSignal(1, m), Cx(0, 0));
    }
}

// The carrier ramp has unit modulus, so moving the band from 1 GHz to 7 GHz may not change the
// envelope by even one bit.
TEST(OnlineTimeDomain, EnvelopeDoesNotDependOnTheFirstFrequency)
{
    std::mt19937 gen(7);
    std::normal_distribution<double> n;
    XMat<Cx> S(3, 16);
    for (Eigen::Index k = 0; k < S.size(); ++k)
        S.data()[k] = Cx(n(gen), n(gen));
    const auto [low, tl] = TimeDomainFromS(S, sweep(1e9, 1e7, 16), tdWindow("nt4", {0.1, 0.9}), 64, 2);
    const auto [high, th] = TimeDomainFromS(S, sweep(7e9, 1e7, 16), tdWindow("nt4", {0.1, 0.9}), 64, 2);
    EXPECT_TRUE(low == high);
    EXPECT_EQ(low.imag().cwiseAbs().maxCoeff(), 0);
    EXPECT_GE(low.real().minCoeff(), 0);
}

// A slow transform in long double: (1/N) sum over the first min(F, N) points,
// then the carrier ramp.
XMat<Cx> referenceAnalytic(const XMat<Cx>& X, const XMat<double>& freqs, int N)
{
    // long double keeps the reference's own rounding well below the 1e-12 tolerance of the test.
    const long double pi = 3.141592653589793238462643383279L;
    const long double df = freqs(0, 1) - freqs(0, 0);
    XMat<Cx> out(X.rows(), N);
    for (Eigen::Index r = 0; r < X.rows(); ++r)
        for (int m = 0; m < N; ++m) {
            std::complex<long double> acc = 0;
            // Only the first min(F, N) points are summed: fewer than N acts as zero padding, and
            // more are dropped.
            for (Eigen::Index k = 0; k < std::min<Eigen::Index>(X.cols(), N); ++k) {
                const long double phase = 2 * pi * static_cast<long double>(k) * m / N;
                acc += std::complex<long double>(X(r, k).real(), X(r, k).imag()) *
                       std::complex<long double>(std::cos(phase), std::sin(phase));
            }
            const long double t = m / (N * df);
            // The whole band is shifted up by the first frequency, as a phase ramp over the time
            // samples.
            const long double ramp = 2 * pi * static_cast<long double>(freqs(0, 0)) * t;
            acc *= std::complex<long double>(std::cos(ramp), std::sin(ramp));
            acc /= static_cast<long double>(N);
            out(r, m) = Cx(static_cast<double>(acc.real()), static_cast<double>(acc.imag()));
        }
    return out;
}

// F = 12 checks padding up to 32 points and F = 40 checks cutting down to 32. The seed goes into
// the trace so that a failure can be rerun.
TEST(OnlineTimeDomain, MatchesASlowTransformWhenPaddedOrCut)
{
    const unsigned seed = 20261214;
    std::mt19937 gen(seed);
    std::normal_distribution<double> n;
    for (int F : {12, 40}) {
        SCOPED_TRACE("F = " + std::to_string(F) + ", seed " + std::to_string(seed));
        XMat<Cx> S(3, F);
        for (Eigen::Index k = 0; k < S.size(); ++k)
            S.data()[k] = Cx(n(gen), n(gen));
        const XMat<double> freqs = sweep(2e9, 5e6, F);
        const auto [signal, t] = TimeDomainFromS(S, freqs, tdWindow("none", {}), 32, 3);
        const XMat<Cx> want = referenceAnalytic(S, freqs, 32);
        ASSERT_EQ(signal.cols(), 32);
        EXPECT_LT((signal - want).cwiseAbs().maxCoeff(), 1e-12);
    }
}

TEST(OnlineTimeDomain, RefusesUnknownMethodsAndMisshapedFrequencies)
{
    const OnePoint p;
    const struct_BPMWinStrcut none = tdWindow("none", {});
    // Only methods 1, 2 and 3 are known; NaN must fail too, although its message is not fixed.
    EXPECT_EQ(ErrorOf([&] { TimeDomainFromS(p.S(), p.freqs, none, 64, 4); }), "Unknown time_method = 4.");
    EXPECT_EQ(ErrorOf([&] { TimeDomainFromS(p.S(), p.freqs, none, 64, 0); }), "Unknown time_method = 0.");
    EXPECT_NE(ErrorOf([&] { TimeDomainFromS(p.S(), p.freqs, none, 64, std::nan("")); }), "no error");
    // An unknown window fails first, before any transform.
    EXPECT_EQ(ErrorOf([&] { TimeDomainFromS(p.S(), p.freqs, tdWindow("kaiser", {0, 1}), 64, 4); }), kUnknownWindow);

    // Each of the three calls below breaks one rule: a column instead of a row, 39 frequencies for
    // 40 columns, and a single point, which leaves no frequency step.
    const char* const misshaped =
        "TimeDomainFromS: the frequencies must be a row of at least two points, one per column of S";
    const XMat<double> column = p.freqs.transpose();
    const XMat<double> shorter = sweep(1e9, 2.5e7, 39);
    const XMat<Cx> onePoint(2, 1, Cx(1, 0));
    EXPECT_EQ(ErrorOf([&] { TimeDomainFromS(p.S(), column, none, 64, 3); }), misshaped);
    EXPECT_EQ(ErrorOf([&] { TimeDomainFromS(p.S(), shorter, none, 64, 3); }), misshaped);
    EXPECT_EQ(ErrorOf([&] { TimeDomainFromS(onePoint, sweep(1e9, 1, 1), none, 64, 3); }), misshaped);
}

} // namespace
