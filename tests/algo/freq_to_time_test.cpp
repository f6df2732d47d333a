/*
 * Tests the frequency-to-time chain step by step and then as a whole. setFreqToTimeParams picks
 * the transform length and rate. ExtrapolateFrequencyDomain places a band and its conjugate mirror
 * on the grid, and TimeDomainFromS inverts it by one of three methods. Alongside come the ifft,
 * interpolation and calibration helpers. The last test rebuilds TimeDomainFromS from its parts and
 * requires bit-identical results from both of its overloads. Failures are checked through
 * EXPECT_XALGO_FAILS with the exact message the chain reports.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Algo/Source/SignalChain.h"
#include "algo/test_util.h"

namespace Xalgo {
namespace {

// Builds a 1-by-count row of equally spaced frequencies, the shape the chain expects for its
// frequency axis.
XMat<double> Band(double first, double step, int count)
{
    XMat<double> f(1, static_cast<std::uint64_t>(count));
    for (int k = 0; k < count; ++k)
        f(k) = first + k * step;
    return f;
}

struct_Cfg OversampledCfg(double oversampling)
{
    struct_Cfg cfg;
    cfg.FreqToTime.Oversampling = oversampling;
    return cfg;
}

TEST(FreqToTimeParams, LengthIsThePowerOfTwoAboveTwiceTheBandTop)
{
    // The band runs 5e9 to 5.99e9 in 1e7 steps. Twice the top over the step is about 1200 bins, so
    // the next power of two is 2048, and Fs is 2048 times 1e7, or 2.048e10.
    const auto [Fs, Nfft] = setFreqToTimeParams(Band(5.0e9, 1.0e7, 101), OversampledCfg(1), false);
    EXPECT_EQ(Nfft, 2048);
    EXPECT_DOUBLE_EQ(Fs, 2.048e10);
    struct_Cfg old = OversampledCfg(1);
    old.FreqToTime.use_nfft = true;
    EXPECT_XALGO_FAILS(setFreqToTimeParams(Band(5.0e9, 1.0e7, 101), old, false),
                       "Old mode - not supported in current Zevide2D implementation");
    // One frequency has no step; a missing oversampling gives no length.
    EXPECT_XALGO_FAILS(setFreqToTimeParams(Band(5.0e9, 1.0e7, 1), OversampledCfg(1), false),
                       "The frequency-to-time transform needs at least two rising, equally spaced frequencies");
    // Oversampling 0 is refused with a message rather than giving a zero length.
    EXPECT_XALGO_FAILS(setFreqToTimeParams(Band(5.0e9, 1.0e7, 10), OversampledCfg(0), false),
                       "The frequency-to-time transform length must be at least 2 (FreqToTime.Oversampling)");
}

TEST(Extrapolate, BandOnTheGridAndItsMirror)
{
    XMat<std::complex<double>> S(1, 100);
    for (int k = 0; k < 100; ++k)
        S(k) = {1.0 + k, 0.5};
    // 5e9 over 1e7 puts the first sample on bin 500, 1-based column 501. Its mirror sits at 2048
    // minus 500, column 1549, and runs backwards through column 1450, conjugated.
    const XMat<std::complex<double>> B = ExtrapolateFrequencyDomain(S, Band(5.0e9, 1.0e7, 100), 2048, 1, 0).second;
    ASSERT_EQ(B.cols(), 2048);
    for (int c = 1; c <= 2048; ++c) {
        SCOPED_TRACE(c);
        if (c >= 501 && c <= 600)
            EXPECT_EQ(B(c - 1), S(c - 501));
        else if (c >= 1450 && c <= 1549)
            EXPECT_EQ(B(c - 1), std::conj(S(1549 - c)));
        else
            EXPECT_EQ(B(c - 1), std::complex<double>(0, 0));
    }
    // The band reaches bin 599, so 1024 bins are refused while 2048 are accepted.
    EXPECT_XALGO_FAILS(ExtrapolateFrequencyDomain(S, Band(5.0e9, 1.0e7, 100), 1024, 1, 0), "Nfft too small!");
}

TEST(TimeDomain, TimeAxisAndMethods)
{
    struct_Window none;
    none.name = "none";
    XMat<std::complex<double>> S(2, 100);
    for (Eigen::Index k = 0; k < S.size(); ++k)
        S(k) = std::polar(1.0, 0.1 * static_cast<double>(k));
    const auto [t, x3] = TimeDomainFromS(S, Band(5.0e9, 1.0e7, 100), none, 2048, 3, false);
    ASSERT_EQ(t.cols(), 2048);
    // Samples are spaced by 1/Fs, here 1/(2048 times 1e7) seconds.
    EXPECT_NEAR(t(1), 1.0 / 2.048e10, 1e-24);
    // Method 3 is the plain inverse transform of the placed band: check one
    // sample against a direct sum.
    std::complex<double> direct = 0;
    const int n = 37;
    for (int k = 0; k < 100; ++k)
        direct += S(1, k) * std::polar(1.0, 2 * M_PI * (500 + k) * n / 2048.0);
    EXPECT_NEAR(std::abs(x3(1, n) - direct / 2048.0), 0.0, 1e-12);
    const auto x1 = TimeDomainFromS(S, Band(5.0e9, 1.0e7, 100), none, 2048, 1, false).second;
    const auto x2 = TimeDomainFromS(S, Band(5.0e9, 1.0e7, 100), none, 2048, 2, false).second;
    // Method 1 mirrors the band before taking twice the real part.
    EXPECT_NEAR(x1(1, n).real(), 4 * (direct / 2048.0).real(), 1e-12);
    EXPECT_EQ(x1(1, n).imag(), 0.0);
    // Method 2 gives the magnitude of the method-3 sample in the real part.
    EXPECT_NEAR(x2(1, n).real(), std::abs(x3(1, n)), 1e-12);
    // Only methods 1 to 3 are accepted.
    EXPECT_XALGO_FAILS(TimeDomainFromS(S, Band(5.0e9, 1.0e7, 100), none, 2048, 4, false),
                       "TimeDomainFromS: Method not supported!");
}

TEST(TimeDomain, OffGridStartTurnsTheRowsDirectly)
{
    struct_Window none;
    none.name = "none";
    XMat<std::complex<double>> S = XMat<std::complex<double>>::Ones(1, 10);
    const double f1 = 5.005e9, df = 1e7;
    // 5.005e9 is 500.5 steps of 1e7, so the band cannot sit on whole bins; the reference places it
    // from bin 0 and turns each sample by exp(2 pi i f1 t).
    const auto [t, x] = TimeDomainFromS(S, Band(f1, df, 10), none, 64, 3, false);
    ASSERT_EQ(x.cols(), 64);
    const int n = 5;
    std::complex<double> direct = 0;
    for (int k = 0; k < 10; ++k)
        direct += std::polar(1.0, 2 * M_PI * k * n / 64.0);
    direct = direct / 64.0 * std::polar(1.0, 2 * M_PI * f1 * t(n));
    // The tolerance is looser than on the grid because the phase is computed from f1 times t at
    // this magnitude.
    EXPECT_NEAR(std::abs(x(0, n) - direct), 0.0, 1e-9);
}

TEST(Ifft, DimensionFollowsTheShape)
{
    XMat<std::complex<double>> row = XMat<std::complex<double>>::Zero(1, 8), column = XMat<std::complex<double>>::Zero(8, 1);
    row(0) = column(0) = 8.0;
    // A NaN length keeps the input's length, and -1 transforms along the vector's own direction.
    // An impulse of 8 inverts to eight ones, which shows the 1/8 scaling.
    const auto a = ifft(row, std::nan(""), -1), b = ifft(column, std::nan(""), -1);
    EXPECT_TRUE(MatEq(a, XMat<std::complex<double>>::Ones(1, 8)));
    EXPECT_TRUE(MatEq(b, XMat<std::complex<double>>::Ones(8, 1)));
    // Padding to 16 and cutting to 4.
    EXPECT_EQ(ifft(row, 16, 2).cols(), 16);
    // The third argument 2 picks columns, so a length of 16 pads the row and a length of 4 cuts
    // it.
    EXPECT_EQ(ifft(row, 4, 2).cols(), 4);
}

TEST(Interp, UniformGrid)
{
    XMat<double> x(1, 3), Y(1, 3), xi(1, 4);
    x << 1, 2, 3;
    Y << 10, 20, 30;
    xi << 1.5, 3, 4, 0;
    XMat<double> want(1, 4);
    // Past the end the last value holds, before the start the first.
    want << 15, 30, 30, 10;
    // 1.5 falls halfway between 10 and 20, giving 15; 4 is clamped to 30 and 0 to 10.
    EXPECT_TRUE(MatEq(my_interp(x, Y, xi), want));
    XMat<double> twoD(2, 2);
    // A 2-by-2 query grid is refused with the scalar-conversion message.
    EXPECT_XALGO_FAILS(my_interp(x, Y, twoD), "Can't convert a matrix with more than one element to scalar");
}

TEST(PortsCalibration, FixedDelayTurnsThePhase)
{
    XMat<struct_Measurements> m(1, 1);
    m(0).S_mat = XMat<std::complex<double>>::Ones(1, 2);
    m(0).Freqs.resize(1, 2);
    m(0).Freqs << 1e9, 1.25e9;
    struct_Cfg cfg;
    cfg.Calib.fix_delay = 1e-9;
    Model_DoCalibration(m, cfg, struct_GeneratedData(), struct_C(), XMat<double>());
    // A delay of 1e-9 turns each sample by exp(-2 pi i f tau). At 1e9 that is one full turn,
    // leaving 1.
    EXPECT_NEAR(std::abs(m(0).S_mat(0) - std::complex<double>(1, 0)), 0, 1e-12);
    // At 1.25e9 the angle is minus 2.5 pi, equal to minus pi/2, giving -i.
    EXPECT_NEAR(std::abs(m(0).S_mat(1) - std::complex<double>(0, -1)), 0, 1e-12);
}

TEST(PortsCalibration, TransferFunctionRowsFollowThePairs)
{
    struct_GeneratedData data;
    struct_sw_routing& ports = data.Ports_Calibration.ports;
    ports.sw_freqs.resize(1, 4);
    ports.sw_freqs << 1e9, 2e9, 3e9, 4e9;
    ports.switches_shorted_used = XMat<double>::Ones(1, 4);
    ports.switches_calib_mat_tx.resize(5, 4);
    ports.switches_calib_mat_rx.resize(5, 4);
    for (int a = 0; a < 5; ++a)
        for (int c = 0; c < 4; ++c) {
            ports.switches_calib_mat_tx(a, c) = {a + 1.0, 0};
            ports.switches_calib_mat_rx(a, c) = {0, 10.0 * (a + 1) + c};
        }
    data.Ports_Calibration.S_shorted = XMat<double>::Ones(1, 4);
    data.Ports_Calibration.freqs_shorted = ports.sw_freqs;
    XMat<double> pairs(1, 2);
    // Pair (2, 5) picks 1-based row 2 of the transmit matrix, valued 2, and row 5 of the receive
    // matrix, valued i times (50 plus the column).
    pairs << 2, 5;
    // Every second switch frequency from the first measured one.
    XMat<double> freqs(1, 2);
    freqs << 1e9, 3e9;
    const XMat<std::complex<double>> H =
        Calib_CalcPortsTransferFunction("p", "", freqs, XMat<double>(), pairs, data).second;
    ASSERT_EQ(H.cols(), 2);
    // 1e9 and 3e9 are switch columns 0 and 2, so H is 2 times i50 and 2 times i52.
    EXPECT_EQ(H(0, 0), std::complex<double>(2, 0) * std::complex<double>(0, 50));
    EXPECT_EQ(H(0, 1), std::complex<double>(2, 0) * std::complex<double>(0, 52));
    // Off the grid by half a step: interpolated.
    freqs << 1.5e9, 2.5e9;
    const XMat<std::complex<double>> Hi =
        Calib_CalcPortsTransferFunction("p", "", freqs, XMat<double>(), pairs, data).second;
    // 1.5e9 lies halfway between columns 0 and 1, so the receive value 50.5i times 2 gives 101i.
    EXPECT_NEAR(std::abs(Hi(0, 0) - std::complex<double>(0, 101)), 0, 1e-9);
}

// The transform is the band extrapolated onto the N-point grid, inverted row
// by row, and the method's part of it: whatever path computes it, with kept
// buffers or without, the values are those bit for bit.
TEST(TimeDomainFromS, EqualsTheExtrapolatedBandInvertedRowByRowBitForBit)
{
    // f1 and df set the band, K is its number of frequencies, P the number of rows of S, and Nfft
    // the transform length.
    struct Case {
        double f1, df;
        int K, P;
        double Nfft;
    };
    FreqToTimeBuffers kept;
    std::uint32_t seed = 11;
    // A simple linear congruential generator gives reproducible values between -0.5 and 0.5.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed) / 4294967296.0 - 0.5;
    };
    // The cases cover a band starting at zero, a short 16-point grid and a repeated 2048-point
    // case with one more row, so the kept buffers see changing sizes.
    for (const Case& c : {Case{6e9, 50e6, 41, 3, 2048}, Case{0, 1e6, 9, 2, 64}, Case{2e6, 1e6, 5, 1, 16},
                          Case{6e9, 50e6, 41, 4, 2048}}) {
        XMat<double> freqs(1, static_cast<std::uint64_t>(c.K));
        for (int k = 0; k < c.K; ++k)
            freqs(k) = c.f1 + k * c.df;
        XMat<std::complex<double>> S(static_cast<std::uint64_t>(c.P), static_cast<std::uint64_t>(c.K));
        for (Eigen::Index k = 0; k < S.size(); ++k)
            S(k) = {next(), next()};
        struct_Window window;
        window.name = "bh";
        window.freq.resize(1, 2);
        // The window's edges are the band's first and last frequency, the two edges bh reads.
        window.freq << freqs(0), freqs(c.K - 1);
        for (double method : {1.0, 2.0, 3.0}) {
            SCOPED_TRACE(std::to_string(c.f1) + " " + std::to_string(c.P) + " method " + std::to_string(method));
            const XMat<double> W = CreateFreqWindow(freqs, window, c.P, true);
            const XMat<std::complex<double>> Sw = S.cwiseProduct(W.cast<std::complex<double>>());
            const XMat<std::complex<double>> E = ExtrapolateFrequencyDomain(Sw, freqs, c.Nfft, method, 0.0).second;
            XMat<std::complex<double>> X;
            // The reference applies the window, extrapolates and inverts along dimension 2, so
            // each row is transformed on its own.
            fft(E, X, true, 0, 2);
            XMat<std::complex<double>> want(X.rows(), X.cols());
            for (Eigen::Index k = 0; k < X.size(); ++k)
                want(k) = method == 1.0   ? std::complex<double>(2.0 * X(k).real(), 0.0)
                          : method == 2.0 ? std::complex<double>(std::abs(X(k)), 0.0)
                                          : X(k);
            const auto fresh = TimeDomainFromS(S, freqs, window, c.Nfft, method, false).second;
            XMat<double> t;
            XMat<std::complex<double>> again;
            // kept is shared by every case and method, so values left by an earlier size or method
            // must not show up in this result.
            TimeDomainFromS(S, freqs, window, c.Nfft, method, false, t, again, kept);
            ASSERT_EQ(fresh.rows(), want.rows());
            ASSERT_EQ(fresh.cols(), want.cols());
            // Equality is exact, not within a tolerance, for both the fresh call and the
            // kept-buffer call.
            EXPECT_TRUE(fresh == want);
            EXPECT_TRUE(again == want);
        }
    }
}

}  // namespace
}  // namespace Xalgo
