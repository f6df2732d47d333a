#pragma once

#include <string>
#include <unordered_map>

#include "Libraries/KorvatUtils/Impl/EnumClassHash.h"

namespace Korvat {

// The parameters a recording profile can have. The profile reader takes its
// ParamType from here (ParameterLookupProfileReader::ParamType).
enum class ProfileParamType : int {
    SamplingMode = 0,
    AlgoMatFile = 1,
    AntennaGroups = 2,
    FreqStartGHz = 3,
    FreqStopGHz = 4,
    PowerDBm = 5,
    RbwKHz = 6,
    NumSamples = 7,
    SweepTimeUs = 8,
    MaxDelayUs = 9,
    ThresholdFactor = 10,
    TimeDomainMethod = 11,
};

using ProfileParamNames = std::unordered_map<ProfileParamType, std::string, EnumClassHash>;

// The name under which a profile stores each parameter (the profile's rows are
// "<profile>_<name>"). Names are case-sensitive; only "SamplingMode" starts
// with a capital. The reader's PARAM_NAMES refers to this table. Built when
// the library is loaded and never changed.
const ProfileParamNames& ProfileParameterNames();

}  // namespace Korvat
