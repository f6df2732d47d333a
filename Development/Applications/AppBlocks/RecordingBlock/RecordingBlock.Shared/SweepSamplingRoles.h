#pragma once

#include <utility>
#include <vector>

#include "Libraries/RecordingUtils/Impl/SamplingParams.h"

// The sampling parameters by the role the sweep build gives them, mapped to
// the calculator's fields here and nowhere else.
namespace SweepSamplingRoles {

using Korvat::Recording::SamplingParams;

// The receive lineup decimates by twice this.
inline int CicDecimation(const SamplingParams& p) { return p.cicDecimationRatio; }
inline int WindowLength(const SamplingParams& p) { return static_cast<int>(p.N_window); }
inline int InternalAveraging(const SamplingParams& p) { return p.N_averaging_int; }
inline int ExternalAveraging(const SamplingParams& p) { return p.N_averaging_ext; }
inline double IfFrequencyMhz(const SamplingParams& p) { return p.ifFrequency_Mhz; }
inline unsigned LowSpectralSignatureMode(const SamplingParams& p) { return p.lowSpectralSignatureMode; }
inline double& DigitalLineupGain(SamplingParams& p) { return p.digitalLineupGain; }
inline std::pair<double, double> ChirpRates(const SamplingParams& p)
{
    return {p.chirpRate_MhzPerUs, p.chirpRate2_MhzPerUs};
}
// The NCO offset every chirp tuning keeps: where the chirp's NCO starts.
inline double ConstantNcoOffsetMhz(const SamplingParams& p) { return p.ncoStart_Mhz; }
// The frequencies the sweep tunes, in order: the steps of a stepped-CW sweep,
// the LOs of a chirp.
inline const std::vector<double>& SweepFrequenciesHz(const SamplingParams& p) { return p.tuneFrequencies_Hz; }

}  // namespace SweepSamplingRoles
