/*
 * Tests the radar imaging combiner along one range line. A call with init true builds the
 * interpolation tables, apodization window and other state in data.Radar, and a call with init
 * false images time signals using them. The tests check table entries at and beyond the sample
 * edges, compare fractional delays with linear interpolation, locate a synthetic point reflector,
 * check how apodization weights pairs that share a midpoint, and expect unsupported options and
 * short signals to be refused.
 */
#include <cmath>
#include <random>

#include "algo/pipeline_fixture.h"

namespace Xalgo {
namespace {

// One direction, ranges 1 .. 8 and unit velocity with Fs 0.5, so that the
// range delay of zi is zi samples; a single pair has no pair-mean offset.
struct RadarScene {
    struct_Cfg cfg;
    struct_GeneratedData data;
    struct_C constants;
    RadarScene()
    {
        constants.Vacuum_Velocity = 1;
        cfg.Common.InnerMediumEpsR = 1;
        cfg.Arena.axis = RowOf({0, 0, 0, 0, 1, 8});
        cfg.Arena.xi_res = cfg.Arena.yi_res = cfg.Arena.zi_res = 1;
        data.FreqToTime.Fs = 0.5;
        data.FreqToTime.Nfft = 8;
        data.Ants_Locations.resize(3, 3);
        // Three antennas on the x axis at 0, 0.1 and 0.3, with one pair (1, 2).
        data.Ants_Locations << 0, 0, 0, 0.1, 0, 0, 0.3, 0, 0;
        data.ants_array.locations = data.Ants_Locations;
        data.Ants_Tx_Rx_Pairs = RowOf({1, 2});
    }
    RadarImage Run(const XMat<struct_Measurements>& m, bool init)
    {
        return ImagingCombiner_Radar(m, 1, cfg, data, constants, init);
    }
};

TEST(RadarCombiner, TablesAtTheSampleEdges)
{
    RadarScene scene;
    // Ranges -1 .. 8: delays -1 and 8 lie outside the window of samples 0 .. 7.
    scene.cfg.Arena.axis = RowOf({0, 0, 0, 0, -1, 8});
    // The init call returns an empty image, empty xi and no numbers.
    const RadarImage none = scene.Run(XMat<struct_Measurements>(), true);
    EXPECT_EQ(std::get<0>(none).size(), 0u);
    EXPECT_EQ(std::get<2>(none).size(), 0);
    EXPECT_EQ(std::get<5>(none).size(), 0u);
    const struct_Interpolator& in = scene.data.Radar.Interpolator;
    // Ranges -1..8 at resolution 1 give 10 table entries.
    ASSERT_EQ(in.Slope.size(), 10);
    // Entries 0 and 9 are the ranges -1 and 8, whose delays fall outside the samples and are
    // marked by zero indices and slope.
    for (int e : {0, 9}) {
        EXPECT_EQ(in.Xq_floor(e), 0) << e;
        EXPECT_EQ(in.Xq_ceil(e), 0) << e;
        EXPECT_EQ(in.Slope(e), 0) << e;
    }
    // Delay 0 is the first sample.
    EXPECT_EQ(in.Xq_floor(1), 1);
    EXPECT_EQ(in.Xq_ceil(1), 2);
    EXPECT_EQ(in.Slope(1), 0);
    // Ranges 1..6 land exactly on samples d+1, so floor equals ceil and the slope is 0.
    for (int d = 1; d <= 6; ++d) {
        EXPECT_EQ(in.Xq_floor(d + 1), d + 1);
        EXPECT_EQ(in.Xq_ceil(d + 1), d + 1);
        EXPECT_EQ(in.Slope(d + 1), 0);
    }
    // Range 7 reads between samples 7 and 8 with a slope just under 1.
    EXPECT_EQ(in.Xq_floor(8), 7);
    EXPECT_EQ(in.Xq_ceil(8), 8);
    EXPECT_DOUBLE_EQ(in.Slope(8), 1 / (1 + 1e-6));
    EXPECT_EQ(scene.data.Radar.ArenaMask.size(), 0u);

    XMat<struct_Measurements> m(1, 1);
    m(0).S_mat_td.resize(1, 8);
    for (int n = 0; n < 8; ++n)
        m(0).S_mat_td(n) = Cplx(n + 1, -1);
    scene.cfg.Radar.spaceLossInversionFactor = 2;
    const auto [image, quality, xi, yi, zi, numbers] = scene.Run(m, false);
    ASSERT_EQ(image.d3, 10u);
    EXPECT_EQ(image(1, 1, 1), Cplx(0, 0));
    EXPECT_EQ(image(1, 1, 10), Cplx(0, 0));
    // With spaceLossInversionFactor 2, each sample is expected scaled by d*d for range d, so range
    // 0 gives 0.
    for (std::uint64_t d = 0; d <= 6; ++d)
        EXPECT_EQ(image(1, 1, d + 2), Cplx(d + 1, -1) * double(d * d)) << d;
    // Sample 7 is 7-i and sample 8 is 8-i. Interpolation adds a step of 1 times the slope, and
    // range 7 scales the result by 49.
    EXPECT_NEAR(std::abs(image(1, 1, 9) - (Cplx(7, -1) + Cplx(1, 0) / (1 + 1e-6)) * 49.0), 0, 1e-12);
    for (const Cplx& q : quality)
        EXPECT_EQ(q, Cplx(1, 0));
    EXPECT_TRUE(MatEq(zi, RowOf({-1, 0, 1, 2, 3, 4, 5, 6, 7, 8})));
    EXPECT_EQ(numbers.size(), 0u);

    scene.cfg.Radar.LimitImageToXYZ = RowOf({1});
    scene.data.Radar.Interpolator = struct_Interpolator();
    // The refusal is expected after the tables have been rebuilt, which the Slope size checked
    // next shows.
    EXPECT_XALGO_FAILS(scene.Run(XMat<struct_Measurements>(), true), "Not supported in current Zevide2D implementation");
    EXPECT_EQ(scene.data.Radar.Interpolator.Slope.size(), 10);
}

// Every range of a fine grid reads the signal at its delay, counted from the
// first sample, by linear interpolation; a delay outside the samples reads
// nothing rather than an extrapolation.
TEST(RadarCombiner, FractionalDelaysInterpolateInsideTheWindowOnly)
{
    const unsigned seed = 11;
    SCOPED_TRACE("seed " + std::to_string(seed));
    RadarScene scene;
    scene.cfg.Arena.axis = RowOf({0, 0, 0, 0, -2, 10});
    // Ranges -2..10 at 0.01 give 1201 points, of which about 701 fall in 0..7.
    scene.cfg.Arena.zi_res = 0.01;
    scene.Run(XMat<struct_Measurements>(), true);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise;
    XMat<struct_Measurements> m(1, 1);
    m(0).S_mat_td.resize(1, 8);
    for (int n = 0; n < 8; ++n)
        m(0).S_mat_td(n) = Cplx(noise(rng), noise(rng));
    const XMatC& S = m(0).S_mat_td;
    const auto [image, quality, xi, yi, zi, numbers] = scene.Run(m, false);
    ASSERT_EQ(static_cast<Eigen::Index>(image.size()), zi.size());
    int inside = 0;
    for (Eigen::Index k = 0; k < zi.size(); ++k) {
        const double d = zi(k);
        Cplx want = 0;
        if (d >= 0 && d <= 7) {
            const auto lo = static_cast<Eigen::Index>(std::floor(d));
            const double f = d - static_cast<double>(lo);
            // When f is 0 the next sample is not read, so delay 7 stays within S's 8 samples.
            want = S(lo) * (1 - f) + (f > 0 ? S(lo + 1) * f : Cplx(0));
            ++inside;
        }
        ASSERT_NEAR(std::abs(image[static_cast<std::size_t>(k)] - want), 0, 1e-5) << "delay " << d;
    }
    EXPECT_GT(inside, 600);
}

// A reflector in front of a pair of nearly coincident antennas, transformed
// to time signals by the library's own transform: the image along a 0.1 mm
// range grid peaks at the reflector.
TEST(RadarCombiner, PointReflectorPeaksAtItsRange)
{
    constexpr double kLight = 299792458.0;
    // df = 40 MHz and Nfft = 2048 give Fs = 81.92 GHz.
    const double df = 40e6, Nfft = 2048, Fs = Nfft * df;
    RadarScene scene;
    scene.constants.Vacuum_Velocity = kLight;
    scene.data.FreqToTime.Fs = Fs;
    scene.data.FreqToTime.Nfft = Nfft;
    // Antennas 1 mm apart, centred on the origin.
    const double a = 0.0005;
    scene.data.Ants_Locations.resize(2, 3);
    scene.data.Ants_Locations << -a, 0, 0, a, 0, 0;
    scene.data.ants_array.locations = scene.data.Ants_Locations;
    scene.cfg.Arena.axis = RowOf({0, 0, 0, 0, 0.02, 0.30});
    scene.cfg.Arena.zi_res = 0.0001;
    scene.Run(XMat<struct_Measurements>(), true);
    XMatD freqs(1, 176);
    for (Eigen::Index k = 0; k < freqs.size(); ++k)
        freqs(k) = 3e9 + df * static_cast<double>(k);
    struct_Window none;
    none.name = "none";
    // Ranges whose echo falls on a sample, so that the interpolation between
    // samples cannot pull the peak.
    for (const double samples : {25.0, 63.0, 140.0}) {
        // Half the echo path is samples/Fs*c/2. Each leg runs sqrt(R^2 + a^2), so R follows by
        // Pythagoras. For 25 samples, half is about 0.0457 m.
        const double half = samples / Fs * kLight / 2;
        const double R = std::sqrt(half * half - a * a);
        SCOPED_TRACE("reflector at " + std::to_string(R));
        XMatC S(1, freqs.size());
        for (Eigen::Index k = 0; k < freqs.size(); ++k)
            S(k) = std::polar(1.0, -2 * M_PI * freqs(k) * samples / Fs);
        XMat<struct_Measurements> m(1, 1);
        m(0).S_mat_td = TimeDomainFromS(S, freqs, none, Nfft, 3, false).second;
        const auto [image, quality, xi, yi, zi, numbers] = scene.Run(m, false);
        std::size_t best = 0;
        for (std::size_t v = 0; v < image.size(); ++v)
            if (std::abs(image[v]) > std::abs(image[best]))
                best = v;
        // The peak must fall within 0.5 mm, five grid steps, of R.
        EXPECT_NEAR(zi(static_cast<Eigen::Index>(best)), R, 0.0005);
    }
}

TEST(RadarCombiner, ApodizationHalvesPairsSharingAMidpoint)
{
    RadarScene scene;
    scene.data.Ants_Tx_Rx_Pairs.resize(3, 2);
    // Pairs (1,2) and (2,1) share the midpoint 0.05, while (1,3) has 0.15.
    scene.data.Ants_Tx_Rx_Pairs << 1, 2, 2, 1, 1, 3;
    scene.cfg.Radar.Apodization = 1;
    scene.Run(XMat<struct_Measurements>(), true);
    const XMatD& win = scene.data.Radar.win;
    ASSERT_EQ(win.size(), 3);
    EXPECT_DOUBLE_EQ(win(0), win(1));
    EXPECT_NEAR(win(2), 2 * win(0), 1e-12);
    // Weights w, w, 2w with mean square 1 mean 6w^2 = 3, so w = 1/sqrt(2).
    EXPECT_NEAR(win.squaredNorm() / 3, 1.0, 1e-12);
    scene.cfg.Radar.Apodization = 2;
    scene.Run(XMat<struct_Measurements>(), true);
    // Apodization 2 is expected to give unit weights as a 3 x 1 column.
    EXPECT_TRUE(MatEq(scene.data.Radar.win, XMatD::Ones(3, 1)));
}

TEST(RadarCombiner, SignalsShorterThanTheTablesAreRefused)
{
    RadarScene scene;
    scene.Run(XMat<struct_Measurements>(), true);
    XMat<struct_Measurements> m(1, 1);
    // Tables built for 8 samples meet a signal of only 4.
    m(0).S_mat_td = XMatC::Ones(1, 4);
    EXPECT_NE(ThrownText([&] { scene.Run(m, false); }).find("The radar tables address sample"), std::string::npos);
}

}  // namespace
}  // namespace Xalgo
