#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepDataParser.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"

// Chirp sweeps: each segment is one port's samples of one sub-band chirp.
// A complex base-band filter matched to the chirp's quadratic phase is
// designed once; each chirp is filtered, decimated by the host ratio and
// mixed, one phasor per frequency bin. The phasor list of a (group, column)
// holds chirp 0's bins, then chirp 1's, and so on.
class RecordingSweepChirpDataParser : public RecordingSweepDataParser {
public:
    static constexpr unsigned int NUM_TAPS = 17;

    // Refuses (code 0x12) a host decimation below 1 and guards that leave
    // fewer output samples in a window than bins per chirp.
    RecordingSweepChirpDataParser(const Korvat::Recording::SamplingParams& params, int numChips, uint64_t numGroups,
                                  uint64_t numChirps, const Korvat::Recording::IPortAntennaMapper& mapper);

    // Weighted least-squares fit of a numTaps complex FIR to the chirp's
    // phase over the band f0 +- bandWidth / 2, held at zero on the mirror
    // band and around DC; appends the taps. Frequencies in the unit of fs.
    void GenerateBaseBandFilter(double fs, double f0, double bandWidth, double chirpRate, unsigned int numTaps);
    // Points of the design's frequency grid.
    static uint32_t FilterGridSize(double fs, unsigned int numTaps);

    // Overwrites the bins of chirp `index`; fs and accumulate are not used
    // (a chirp page runs once). A segment with fewer output samples than
    // bins is refused.
    void ToPhasor(const int16_t* samples, int n, double fs, bool accumulate, int index,
                  PhasorList& out) const override;

    const std::vector<std::complex<double>>& GetMixer() const { return mixer; }
    const std::vector<std::complex<double>>& GetFilterTaps() const { return filterTaps; }

private:
    std::vector<std::complex<double>> mixer;
    std::vector<std::complex<double>> filterTaps;
    int hostDecimation;
    int binsPerChirp;
    uint32_t prefixGuard;
    int suffixGuard;
    uint32_t numChirps;
};
