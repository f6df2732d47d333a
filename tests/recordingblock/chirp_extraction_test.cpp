/*
 * Tests of the chirp parser built from SamplingParams: the constructor derives a mixer factor for
 * each output position and a set of complex filter taps, both checked here against their
 * definitions recomputed in long double. ToPhasor filters one chirp's samples and multiplies by
 * the mixer, filling the seven bins of that chirp in an output list of three chirps. Bad
 * parameters and bad segments are checked through the error code CodeOf returns, where -1 means
 * nothing was thrown. Each parser takes its mapper from the single-element fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepChirpDataParser.h"
#include "recordingblock/RecordingBlockTestSupport.h"

using Korvat::Recording::SamplingParams;
using RecordingBlockTest::CodeOf;
using RecordingBlockTest::MapperFixture;
using PhasorList = RecordingSweepDataParser::PhasorList;
using Complex = std::complex<long double>;

namespace {

constexpr long double PI_L = 3.14159265358979323846264338327950288L;
// These give a pass band of 0.5 to 2.5 MHz around F0, which the filter test uses to weight its
// grid.
constexpr double FS = 10;
constexpr double F0 = 1.5;
constexpr double BAND = 2;
constexpr double RATE = 0.8;

// Prefix guard 2, host decimation 4, suffix guard 1, 40 samples per chirp:
// output positions 8, 12, ..., 32. Gain 2 with normalisation 1: scale 1.
SamplingParams Params(unsigned prefix = 2, unsigned suffix = 1, unsigned decimation = 4, unsigned window = 40,
                      unsigned bins = 7)
{
    SamplingParams p;
    p.samplingPolicy = Korvat::CHIRP;
    p.ifFrequency_Mhz = -0.5;
    p.N_averaging_ext = 1;
    p.digitalLineupGain = 2;
    p.parserConstant = 1;
    p.N_window = window;
    p.hostDecimationRatio = decimation;
    p.subBandSamples = bins;
    p.prefixGuardSamples = prefix;
    p.suffixGuardSamples = suffix;
    p.chirpRotationFreq_Mhz = F0;
    p.chipOutputSampleFreq_Mhz = FS;
    p.maxBeatFreq_Mhz = BAND;
    p.chirpRate_MhzPerUs = RATE;
    return p;
}

struct ChirpTest : ::testing::Test {
    MapperFixture fixture{1};
};

TEST_F(ChirpTest, DesignGridSize)
{
    struct Case {
        double fs;
        unsigned taps;
        uint32_t rows;
    };
    // d = ceil(5 fs / (taps 0.03)), at least 100 per tap.
    for (const Case& c : {Case{10, 17, 1700}, Case{20, 17, 3349}, Case{1, 17, 1700}, Case{10, 5, 1670}}) {
        SCOPED_TRACE(::testing::Message() << c.fs << " " << c.taps);
        EXPECT_EQ(RecordingSweepChirpDataParser::FilterGridSize(c.fs, c.taps), c.rows);
    }
}

TEST_F(ChirpTest, MixerHoldsAFactorPerOutputPosition)
{
    const SamplingParams p = Params();
    RecordingSweepChirpDataParser parser(p, 1, 1, 3, fixture.mapper());
    const std::vector<std::complex<double>>& mixer = parser.GetMixer();
    ASSERT_EQ(mixer.size(), 7u);
    // Output i sits at input position 8 + 4i (prefix guard 2 times decimation 4, then steps of 4),
    // and the mixer rotates by omega per input sample.
    const long double omega = 2 * PI_L * F0 / FS;
    for (size_t i = 0; i < mixer.size(); ++i) {
        const long double k = 8 + 4 * i;
        SCOPED_TRACE(k);
        EXPECT_NEAR(mixer[i].real(), std::cos(omega * k), 1e-12);
        EXPECT_NEAR(mixer[i].imag(), std::sin(omega * k), 1e-12);
    }
}

TEST_F(ChirpTest, ParametersLeavingTooFewOutputsAreRefused)
{
    struct Case {
        const char* what;
        unsigned prefix, suffix, decimation, window, bins;
        int code;
    };
    // 40 samples decimated by 4 give 10 positions; guards 2 and 1 leave 7 outputs, so 7 bins fit
    // and 8 do not.
    const Case cases[] = {
        {"suffix guard beyond the window", 2, 100, 4, 40, 7, 0x12},
        {"prefix guard beyond the window", 100, 1, 4, 40, 7, 0x12},
        {"no host decimation", 2, 1, 0, 40, 7, 0x12},
        {"one bin more than outputs", 2, 1, 4, 40, 8, 0x12},
        {"as many bins as outputs", 2, 1, 4, 40, 7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SamplingParams p = Params(c.prefix, c.suffix, c.decimation, c.window, c.bins);
        EXPECT_EQ(CodeOf([&] { RecordingSweepChirpDataParser(p, 1, 1, 3, fixture.mapper()); }), c.code);
    }
}

// The taps, conjugated back, solve the weighted normal equations built here
// by their definition in long double.
TEST_F(ChirpTest, FilterSolvesTheWeightedNormalEquations)
{
    RecordingSweepChirpDataParser parser(Params(), 1, 1, 3, fixture.mapper());
    const std::vector<std::complex<double>>& taps = parser.GetFilterTaps();
    const int t = 17;
    ASSERT_EQ(taps.size(), static_cast<size_t>(t));
    // The grid size FilterGridSize gives for fs 10 and 17 taps.
    const int rows = 1700;
    const long double lower = F0 - BAND / 2;
    const long double upper = F0 + BAND / 2;
    std::vector<std::vector<Complex>> normal(t, std::vector<Complex>(t));
    std::vector<Complex> rhs(t);
    for (int m = 0; m < rows; ++m) {
        // The grid sweeps from -FS/2 to FS/2.
        const long double x = m * FS / (rows - 1.0L) - FS / 2;
        Complex d = 0;
        long double w = 1;
        // In the pass band the target is the chirp phase, weighted 100000. The mirrored band and a
        // region within 0.03 of DC aim at zero with weight 10000. Everywhere else the weight is 1
        // and the target is zero.
        if (lower < x && x < upper) {
            const long double o = x - F0 + BAND / 2;
            d = std::polar(1.0L, -PI_L * o * o / RATE);
            w = 100000;
        } else if ((-upper < x && x < -lower) || std::fabs(x) < 0.03L) {
            w = 10000;
        }
        std::vector<Complex> a(t);
        // Each tap is steered by its offset from the centre tap 8.
        for (int j = 0; j < t; ++j) a[j] = std::polar(1.0L, -2 * PI_L * (x / FS) * (j - t / 2));
        for (int r = 0; r < t; ++r) {
            for (int c = 0; c < t; ++c) normal[r][c] += a[r] * w * a[c];
            rhs[r] += a[r] * w * d;
        }
    }
    long double residual = 0;
    long double scale = 0;
    long double hNorm = 0;
    for (int r = 0; r < t; ++r) hNorm += std::norm(Complex(taps[r]));
    for (int r = 0; r < t; ++r) {
        Complex sum = -rhs[r];
        long double rowNorm = 0;
        for (int c = 0; c < t; ++c) {
            sum += normal[r][c] * std::conj(Complex(taps[c]));
            rowNorm += std::norm(normal[r][c]);
        }
        residual += std::norm(sum);
        scale = std::max(scale, rowNorm);
    }
    // The residual is measured relative to the size of the system, and the norm bound rules out
    // the all-zero taps.
    EXPECT_LT(std::sqrt(residual), 1e-10L * std::sqrt(scale * hNorm * t));
    EXPECT_GT(hNorm, 0.01L);
}

// y_k by its definition, tap t against sample k + 8 - t where it exists.
TEST_F(ChirpTest, PhasorsOfAChirpAreFilteredSamplesTimesTheMixer)
{
    struct Case {
        const char* what;
        unsigned prefix, suffix;
        int chirp;
    };
    // A fixed seed makes a failure repeat, and the trace reports it.
    const unsigned seed = 1214;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const Case& c : {Case{"guards 2 and 1", 2, 1, 1}, Case{"first output at sample 0", 0, 0, 0},
                          Case{"last chirp", 2, 1, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.what << " seed " << seed);
        RecordingSweepChirpDataParser parser(Params(c.prefix, c.suffix), 1, 1, 3, fixture.mapper());
        std::vector<int16_t> x(40);
        for (int16_t& v : x) v = static_cast<int16_t>(sample(random));
        const std::complex<double> untouched(99, -99);
        // Three chirps of seven bins each; slots of other chirps must keep the sentinel.
        PhasorList out(21, untouched);
        parser.ToPhasor(x.data(), 40, FS, true, c.chirp, out);

        const auto& taps = parser.GetFilterTaps();
        for (int b = 0; b < 21; ++b) {
            SCOPED_TRACE(b);
            if (b / 7 != c.chirp) {
                EXPECT_EQ(out[b], untouched);
                continue;
            }
            // Input position of the bin's output; taps that reach past either end of the segment
            // are dropped rather than wrapped.
            const int k = 4 * c.prefix + 4 * (b % 7);
            Complex y = 0;
            for (int tap = 0; tap < 17; ++tap) {
                const int i = k + 8 - tap;
                if (i >= 0 && i < 40) y += Complex(taps[tap]) * static_cast<long double>(x[i]);
            }
            const Complex want = y * Complex(parser.GetMixer()[b % 7]);
            EXPECT_NEAR(out[b].real(), static_cast<double>(want.real()), 1e-9 * (1 + std::abs(want)));
            EXPECT_NEAR(out[b].imag(), static_cast<double>(want.imag()), 1e-9 * (1 + std::abs(want)));
        }
    }
}

TEST_F(ChirpTest, SegmentsAndIndexesOutsideTheListAreRefused)
{
    RecordingSweepChirpDataParser parser(Params(), 1, 1, 3, fixture.mapper());
    struct Case {
        const char* what;
        int n;
        int chirp;
        int code;
    };
    const Case cases[] = {
        {"two outputs for seven bins", 20, 0, 0x12},
        {"guards wider than the segment", 4, 0, 0x12},
        {"no samples", 0, 0, 0x12},
        {"chirp = chirp count", 40, 3, 0xE},
        {"chirp -1", 40, -1, 0xE},
        {"full segment", 40, 2, -1},
    };
    const std::vector<int16_t> x(40, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhasorList out(21);
        EXPECT_EQ(CodeOf([&] { parser.ToPhasor(x.data(), c.n, FS, false, c.chirp, out); }), c.code);
    }
}

}  // namespace
