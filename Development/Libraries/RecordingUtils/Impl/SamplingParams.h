#pragma once

#include <vector>

#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"

namespace Korvat::Recording {

// How one sweep is sampled. Frequencies in MHz unless the name says otherwise.
// The chirp-only fields stay zero in a stepped-CW result.
struct SamplingParams {
    Korvat::SamplingPolicy samplingPolicy = Korvat::FAST_STEP_CW;
    int cicDecimationRatio = 0;  // the lineup decimates by twice this
    unsigned int N_window = 0;   // samples
    int N_averaging_int = 0;     // windows averaged on the chip
    int N_averaging_ext = 0;     // recordings averaged on the host
    double ifFrequency_Mhz = 0;
    int ifIndex = 0;
    double binSpacing_Mhz = 0;
    unsigned int ifIndexMin = 0;
    int ifIndexMax = 0;
    double decimatedSampleFreq_Mhz = 0;
    double effectiveRbw_Mhz = 0;
    double sampleFreq_Mhz = 0;
    unsigned int lowSpectralSignatureMode = 0;
    unsigned int parserConstant = 0;  // handed to the recording data parser
    double digitalLineupGain = 0;     // filled by the sweep builder
    double chirpRate_MhzPerUs = 0;
    double chirpRate2_MhzPerUs = 0;
    double ncoStart_Mhz = 0;
    double chirpRotationFreq_Mhz = 0;
    double chipOutputSampleFreq_Mhz = 0;
    double maxBeatFreq_Mhz = 0;
    unsigned int hostDecimationRatio = 0;
    unsigned int subBandSamples = 0;
    unsigned int prefixGuardSamples = 0;
    unsigned int suffixGuardSamples = 0;
    double gainIfFrequency_Mhz = 0;  // where the digital lineup gain is taken
    std::vector<double> tuneFrequencies_Hz;
    std::vector<double> outputFrequencies_Hz;  // the frequency of every phasor
};

}  // namespace Korvat::Recording
