/*
 * Turns each chirp's raw 16-bit samples into a fixed number of complex bins per chirp. The
 * constructor precomputes one mixer phasor for each decimated output position inside the guards.
 * It also fits a complex FIR filter by weighted least squares, so that the passband follows the
 * chirp's quadratic phase while the mirrored band and the band around DC are pushed toward zero.
 * ToPhasor filters the samples at each of the first binsPerChirp output positions and multiplies
 * each result by the matching mixer phasor. It writes one chirp's bins as a contiguous run of the
 * phasor list. Both steps use Positions for the same guard and decimation arithmetic.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepChirpDataParser.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double PI = TWO_PI / 2;
constexpr ErrorsList INVALID_PARAMETER = 0x12;
constexpr ErrorsList OUT_OF_RANGE = 0xE;

// Least-squares weights: passband errors count 100000, mirror-band and DC errors 10000, and
// everything else 1, so the fit favours the passband shape.
constexpr double PASS_WEIGHT = 100000;
constexpr double STOP_WEIGHT = 10000;
constexpr double OTHER_WEIGHT = 1;
// Half-width of the band held at zero around DC, and the grid density
// relative to it.
constexpr double DC_HALF_WIDTH = 0.03;

// The output positions k = first, first + step, ... below end, counted
// signed: guards wider than the segment leave none.
struct OutputPositions {
    int64_t first;
    int64_t step;
    int64_t end;

    // Ceiling division: first 4, step 2 and end 11 give (7 + 1) / 2 = 4 positions, namely 4, 6, 8
    // and 10.
    int64_t Count() const { return end > first ? (end - first + step - 1) / step : 0; }
};

// Guards are counted in decimated samples. Prefix 2, decimation 4 and suffix 1 over 64 samples
// give first 8 and end 60, so the positions run 8, 12, ... 56.
OutputPositions Positions(uint32_t prefixGuard, int suffixGuard, int hostDecimation, int64_t samples)
{
    return {int64_t{prefixGuard} * hostDecimation, hostDecimation,
            samples - int64_t{hostDecimation} * suffixGuard};
}

}  // namespace

RecordingSweepChirpDataParser::RecordingSweepChirpDataParser(const Korvat::Recording::SamplingParams& params,
                                                             int numChips, uint64_t numGroups, uint64_t numChirps,
                                                             const Korvat::Recording::IPortAntennaMapper& mapper)
    : RecordingSweepDataParser(params.ifFrequency_Mhz, params.N_averaging_ext, params.digitalLineupGain,
                               static_cast<int>(params.parserConstant), numChips, numGroups, mapper),
      hostDecimation(static_cast<int>(params.hostDecimationRatio)),
      binsPerChirp(static_cast<int>(params.subBandSamples)),
      prefixGuard(params.prefixGuardSamples),
      suffixGuard(static_cast<int>(params.suffixGuardSamples)),
      numChirps(static_cast<uint32_t>(numChirps))
{
    const char* function = "RecordingSweepChirpDataParser";
    // Bins per chirp times the chirp count.
    phasorsPerPair = static_cast<int>(static_cast<uint32_t>(binsPerChirp) * this->numChirps);
    // A zero step would never leave the mixer loop.
    if (hostDecimation < 1) Raise(INVALID_PARAMETER, function, "Chirp host decimation ratio below 1");

    const double f0 = params.chirpRotationFreq_Mhz;
    const double fs = params.chipOutputSampleFreq_Mhz;
    // The mixer phase advances omega radians per raw sample. Position k gets phasorScale times
    // e^(i·omega·k), taken at the positions Positions yields for N_window.
    const double omega = TWO_PI * f0 / fs;
    const OutputPositions positions = Positions(prefixGuard, suffixGuard, hostDecimation, params.N_window);
    for (int64_t k = positions.first; k < positions.end; k += positions.step)
        mixer.push_back(phasorScale * std::complex<double>(std::cos(omega * k), std::sin(omega * k)));
    // ToPhasor reads mixer[b] for each bin b, so the mixer needs at least binsPerChirp entries.
    if (binsPerChirp < 0 || mixer.size() < static_cast<size_t>(binsPerChirp))
        Raise(INVALID_PARAMETER, function, "Chirp guards leave fewer samples than bins per chirp");

    GenerateBaseBandFilter(fs, f0, params.maxBeatFreq_Mhz, params.chirpRate_MhzPerUs, NUM_TAPS);
}

uint32_t RecordingSweepChirpDataParser::FilterGridSize(double fs, unsigned int numTaps)
{
    // At least 100 grid points per tap, and more when fs is large next to the DC band. With fs 100
    // and 64 taps, ceil(500 / 1.92) = 261, giving 16704 rows.
    const double d = std::ceil(5 * fs / (numTaps * DC_HALF_WIDTH));
    return numTaps * static_cast<uint32_t>(std::max(100.0, d));
}

void RecordingSweepChirpDataParser::GenerateBaseBandFilter(double fs, double f0, double bandWidth, double chirpRate,
                                                           unsigned int numTaps)
{
    const uint32_t rows = FilterGridSize(fs, numTaps);
    const int taps = static_cast<int>(numTaps);
    // min and max keep the band ordered even for a negative bandWidth.
    const double lower = std::min(f0 - bandWidth / 2, f0 + bandWidth / 2);
    const double upper = std::max(f0 - bandWidth / 2, f0 + bandWidth / 2);
    const int centre = taps / 2;

    Eigen::MatrixXcd a(rows, taps);
    Eigen::VectorXcd desired(rows);
    Eigen::VectorXd weight(rows);
    for (uint32_t m = 0; m < rows; ++m) {
        // The grid runs evenly from -fs/2 at m = 0 to fs/2 at the last row.
        const double x = m * fs / (rows - 1) - fs / 2;
        if (lower < x && x < upper) {
            // The chirp's quadratic phase, measured from the band's low edge.
            const double offset = x - f0 + bandWidth / 2;
            desired(m) = std::polar(1.0, -PI * (offset * offset) / chirpRate);
            weight(m) = PASS_WEIGHT;
        } else {
            desired(m) = 0;
            // The band's mirror image at negative frequency, and everything within DC_HALF_WIDTH
            // of zero, are weighted as stop bands.
            const bool mirror = -upper < x && x < -lower;
            weight(m) = mirror || std::fabs(x) < DC_HALF_WIDTH ? STOP_WEIGHT : OTHER_WEIGHT;
        }
        // Row m holds each tap's response at x, with the phase measured from the centre tap, taps
        // / 2.
        for (int t = 0; t < taps; ++t) a(m, t) = std::polar(1.0, -TWO_PI * (x / fs) * (t - centre));
    }
    // The weights scale the columns of the transpose: no rows x rows matrix.
    const Eigen::MatrixXcd p = a.transpose() * weight.asDiagonal();
    const Eigen::MatrixXcd normal = p * a;
    const Eigen::VectorXcd rhs = p * desired;
    // Solves the weighted normal equations for the taps by column-pivoting QR. The conjugates of
    // the solution are stored as filterTaps.
    const Eigen::VectorXcd h = normal.colPivHouseholderQr().solve(rhs);
    for (int t = 0; t < taps; ++t) filterTaps.push_back(std::conj(h(t)));
}

void RecordingSweepChirpDataParser::ToPhasor(const int16_t* samples, int n, double /*fs*/, bool /*accumulate*/,
                                             int index, PhasorList& out) const
{
    const char* function = "ToPhasor";
    const int64_t bins = binsPerChirp;
    // Chirp index's bins fill out[index × bins] through out[index × bins + bins - 1], and all of
    // them must lie inside out.
    if (index < 0 || (int64_t{index} + 1) * bins > static_cast<int64_t>(out.size()))
        Raise(OUT_OF_RANGE, function, "Chirp index outside the phasor list");
    const OutputPositions positions = Positions(prefixGuard, suffixGuard, hostDecimation, n);
    // A segment whose guards leave fewer positions than bins raises here instead of reading past
    // the segment.
    if (positions.Count() < bins) Raise(INVALID_PARAMETER, function, "Chirp segment shorter than its bins");

    const int64_t taps = static_cast<int64_t>(filterTaps.size());
    // With 5 taps, half is 3. At k = 10, samples 8 to 12 are summed with taps 4 down to 0, so the
    // middle tap 2 meets sample k.
    const int64_t half = (taps + 1) / 2;
    for (int64_t b = 0; b < bins; ++b) {
        const int64_t k = positions.first + b * positions.step;
        // Tap t meets sample k + half - 1 - t; samples outside the segment
        // are left out.
        std::complex<double> y = 0;
        const int64_t last = std::min<int64_t>(n, k + half);
        for (int64_t i = std::max<int64_t>(0, k + half - taps); i < last; ++i)
            y += filterTaps[k + half - 1 - i] * static_cast<double>(samples[i]);
        // Bin b takes mixer[b], the phasor computed for the b-th position after the first.
        out[index * bins + b] = y * mixer[b];
    }
}
