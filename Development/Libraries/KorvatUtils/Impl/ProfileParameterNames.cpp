#include "Libraries/KorvatUtils/Impl/ProfileParameterNames.h"

namespace Korvat {

const ProfileParamNames& ProfileParameterNames()
{
    // A local static: readers built during static initialisation of another
    // unit still find the table complete.
    static const ProfileParamNames names = {
        {ProfileParamType::SamplingMode, "SamplingMode"},
        {ProfileParamType::AlgoMatFile, "algoMatFile"},
        {ProfileParamType::AntennaGroups, "antennaGroups"},
        {ProfileParamType::FreqStartGHz, "freqStartGHz"},
        {ProfileParamType::FreqStopGHz, "freqStopGHz"},
        {ProfileParamType::PowerDBm, "powerDBm"},
        {ProfileParamType::RbwKHz, "rbwKHz"},
        {ProfileParamType::NumSamples, "numSamples"},
        {ProfileParamType::SweepTimeUs, "sweepTimeUs"},
        {ProfileParamType::MaxDelayUs, "maxDelayUs"},
        {ProfileParamType::ThresholdFactor, "thresholdFactor"},
        {ProfileParamType::TimeDomainMethod, "timeDomainMethod"},
    };
    return names;
}

namespace {

// Build the table at load time, before any exported function runs.
[[maybe_unused]] const ProfileParamNames& g_builtAtLoad = ProfileParameterNames();

}  // namespace

}  // namespace Korvat
