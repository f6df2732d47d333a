#pragma once

// The demo device's scan profiles, one row each, as its database holds them
// (the choices are documented at the top of DemoSettings.cpp).

#include <string>

namespace DemoSettings {

struct ProfileRow {
    const char* name;
    const char* samplingMode;
    const char* freqStartGHz;
    const char* freqStopGHz;
    const char* numSamples;   // stepped CW
    const char* rbwKHz;       // stepped CW
    const char* sweepTimeUs;  // chirp
    const char* maxDelayUs;   // chirp
    const char* antennaGroups;
    const char* thresholdFactor;   // optional
    const char* timeDomainMethod;  // optional
};

extern const ProfileRow PROFILES[7];

// The row of a profile; throws for a name the table lacks.
const ProfileRow& Profile(const std::string& name);

}  // namespace DemoSettings
