#pragma once

#include <cstdint>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepDataParser.h"

// Stepped-CW sweeps: each segment is one port's samples of one transmitted
// frequency, a tone at the IF after down-conversion. Its phasor is the
// segment's correlation with that tone, unwindowed.
class RecordingSweepStepCWDataParser : public RecordingSweepDataParser {
public:
    RecordingSweepStepCWDataParser(double ifFrequencyMhz, int numAveragingExt, double digitalGain, int normalization,
                                   int numChips, uint64_t numGroups, uint64_t numFrequencies,
                                   const Korvat::Recording::IPortAntennaMapper& mapper);

    // fs in the unit of the IF frequency. With accumulate the phasor is added
    // to the stored one (averaging repetitions), else it replaces it.
    void ToPhasor(const int16_t* samples, int n, double fs, bool accumulate, int index,
                  PhasorList& out) const override;
};
