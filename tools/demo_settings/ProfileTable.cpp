/*
 * Keeps the demo device's scan profiles as rows of C strings and finds a row by name.
 * ProfileBandwidth_Hz parses a row's frequency strings to get its span in hertz.
 */
#include "demo_settings/ProfileTable.h"

#include "demo_settings/ImagingFiles.h"

#include <stdexcept>

namespace DemoSettings {

// Stepped CW rows fill numSamples and rbwKHz, and the chirp row fills sweepTimeUs and maxDelayUs
// instead. Fields a row leaves unset are nullptr.
const ProfileRow PROFILES[] = {
    {"Imaging", "SLOW_STEP_CW", "6.0", "8.0", "41", "80", nullptr, nullptr,
     "[{1,-1}{6,7,8,9,10,-1}][{2,-1}{12,13,14,15,16,-1}][{3,-1}{18,19,20,21,22,-1}][{4,-1}{7,11,13,17,19,-1}]",
     "1.5", nullptr},
    {"ImagingSmallPairs", "FAST_STEP_CW", "6.0", "8.0", "21", "80", nullptr, nullptr,
     "[{1,-1}{2,7,-1}][{4,-1}{3,10,-1}][{19,-1}{13,20,-1}][{22,-1}{16,21,-1}]", "1.5", nullptr},
    {"DorodEruvo", "FAST_STEP_CW", "6.5", "7.5", "11", "100", nullptr, nullptr, "[{7}{8,13,14}][{16}{15,10,9}]",
     nullptr, nullptr},
    {"Sensor", "FAST_STEP_CW", "6.0", "8.0", "101", "500", nullptr, nullptr, "[{2,-1}{8,9,-1}]", "0.04", "3"},
    {"SensorNarrow", "FAST_STEP_CW", "6.8", "7.2", "21", "100", nullptr, nullptr, "[{2,-1}{8,9,-1}]", "0.008", "3"},
    {"Tracker", "FAST_STEP_CW", "6.0", "8.0", "51", "200", nullptr, nullptr,
     "[{1,-1}{6,7,8,9,10,11,-1}][{22,-1}{12,13,14,15,16,17,-1}]", nullptr, nullptr},
    {"WideBand", "CHIRP", "6.0", "8.0", nullptr, nullptr, "20000", "0.5", "[{2,-1}{8,9,-1}]", nullptr, nullptr},
};

const ProfileRow& Profile(const std::string& name)
{
    // Linear scan over the fixed table; the first row whose name matches exactly is returned.
    for (const ProfileRow& p : PROFILES)
        if (name == p.name)
            return p;
    throw std::runtime_error("no demo profile " + name);
}

double ProfileBandwidth_Hz(const std::string& profile)
{
    const ProfileRow& p = Profile(profile);
    // Example: Imaging spans "6.0" to "8.0" GHz, so (8.0 - 6.0) * 1e9 = 2e9 Hz.
    return (std::stod(p.freqStopGHz) - std::stod(p.freqStartGHz)) * 1e9;
}

}  // namespace DemoSettings
