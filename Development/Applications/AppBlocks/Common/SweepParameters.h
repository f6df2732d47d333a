#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"
#include "Libraries/RecordingUtils/Impl/SamplingParamsCalculator.h"

// The settings of one frequency sweep. Setters that change what the chips
// run mark the settings dirty; the recording block refuses to record while
// they are dirty and the sweep builder builds only then. The sampling
// parameters are computed once, by the first GetSamplingParams, and kept:
// no setter recomputes them, and copies carry them along.
class SweepParameters {
public:
    SweepParameters(Korvat::Interface::Services& services, const std::string& settingFolder);
    SweepParameters(const SweepParameters&) = default;
    SweepParameters& operator=(const SweepParameters&) = default;
    virtual ~SweepParameters();

    // count frequencies evenly from start to stop (GHz), used while the
    // frequency list is empty.
    void SetFrequencyRange(int count, double start, double stop);
    void SetFrequency(double frequency);
    // Keeps the count and the dirty flag.
    void SetFrequencyBounds(double start, double stop);
    void SetFrequencyVector(const std::vector<double>& frequencies);
    void SetRBW(double rbwKhz);
    void SetPower(double powerDbm);
    // Marks dirty on every call: the caller may change the list through it.
    Korvat::RFSourceList& RFSources();
    const Korvat::RFSourceList& ConstRFSources() const { return rfSources; }
    Korvat::SamplingPolicy GetSamplingPolicy() const { return samplingPolicy; }
    void SetSamplingPolicy(Korvat::SamplingPolicy policy) { samplingPolicy = policy; }
    void SetMaxSweepTime(unsigned int us) { maxSweepTime = us; }
    void SetMaxDelay(double us) { maxDelay = us; }
    void SetSamplingCalculator(const Korvat::Recording::SamplingParamsCalculator& calculator);
    // Null until one is set.
    const Korvat::Recording::SamplingParamsCalculator* GetSamplingCalculator() const
    {
        return samplingCalculator ? &*samplingCalculator : nullptr;
    }
    void SetFrameLockWaitTime(unsigned int wait);
    unsigned int GetFrameLockWaitTime() const { return frameLockWaitTime; }

    bool IsDirty() const { return settingsDirty; }
    void SetDirtyFlag() { settingsDirty = true; }
    void ClearDirtyFlag() { settingsDirty = false; }

    // 0xD0004 without a calculator; the calculator's failures pass through
    // and leave nothing cached.
    const Korvat::Recording::SamplingParams& GetSamplingParams();

    const std::string& GetSweepName() const { return sweepName; }
    double GetPower() const { return txPower; }
    double GetRBW() const { return resolutionBandwidth; }
    double GetStartFrequency() const { return startFrequency; }
    double GetStopFrequency() const { return stopFrequency; }
    int GetNumFrequencies() const { return numFrequencies; }
    const std::vector<double>& GetFrequencyList() const { return frequencyList; }
    unsigned int GetMaxSweepTime() const { return maxSweepTime; }
    double GetMaxDelay() const { return maxDelay; }
    const std::string& GetSettingFolder() const { return settingFolder; }
    const Korvat::Interface::Services& GetServices() const { return ownerServices; }

private:
    std::string sweepName;
    double txPower = 0;              // dBm
    double resolutionBandwidth = 0;  // kHz
    Korvat::Interface::Services ownerServices;
    std::optional<Korvat::Recording::SamplingParamsCalculator> samplingCalculator;
    Korvat::RFSourceList rfSources;
    Korvat::SamplingPolicy samplingPolicy = Korvat::FAST_STEP_CW;
    double startFrequency = 0;  // GHz
    double stopFrequency = 0;   // GHz
    unsigned int maxSweepTime = 0;  // us; only chirp profiles set it
    double maxDelay = 0;            // us; only chirp profiles set it
    unsigned int frameLockWaitTime = 0;
    int numFrequencies = 0;
    std::vector<double> frequencyList;  // GHz; wins over the range when not empty
    std::string settingFolder;
    std::optional<Korvat::Recording::SamplingParams> cachedSamplingParams;
    bool settingsDirty = true;
};
