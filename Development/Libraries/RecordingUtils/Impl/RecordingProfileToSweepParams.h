#pragma once

#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/RecordingUtils/Impl/IPortAntennaMapper.h"
#include "Libraries/RecordingUtils/Impl/SamplingParamsCalculator.h"

class SweepParameters;

namespace Korvat::Recording {

// Fills the sweep settings from a recording profile and feeds its groups into
// the setter, which is committed last. The policy and the calculator are set
// first and stay set whatever fails after them; an unknown policy raises
// "Unsupported sampling policy" before any group is added.
void SetSweepParametersFromRecordingProfile(SweepParameters& sweep, IPortAntennaSetter& setter,
                                            const Korvat::RecordingProfile& profile,
                                            const SamplingParamsCalculator& calculator,
                                            Korvat::Interface::Services& services);

}  // namespace Korvat::Recording
