/*
 * Implements the sweep settings: the constructor fills defaults (a single 3.0 frequency, -10 dBm,
 * RBW 0.001 kHz, one default RF source, fast step-CW policy), and the setters store values, most
 * of them marking the settings dirty. GetSamplingParams is the one place the settings are turned
 * into something else: it builds a chirp or step-CW recording profile from them, hands it to the
 * sampling calculator and keeps the result for every later call.
 */
#include "Applications/AppBlocks/Common/SweepParameters.h"

#include "Libraries/ProjectUtils/XException.h"

// The services are copied into the member, which holds a value rather than a reference.
SweepParameters::SweepParameters(Korvat::Interface::Services& services, const std::string& folder)
    : ownerServices(services), settingFolder(folder)
{
    SetFrequency(3.0);
    SetPower(-10);
    SetRBW(0.001);
    RFSources().SetDefaultRFSources(1);
    SetDirtyFlag();
    SetSamplingPolicy(Korvat::FAST_STEP_CW);
}

SweepParameters::~SweepParameters() = default;

void SweepParameters::SetFrequencyRange(int count, double start, double stop)
{
    numFrequencies = count;
    startFrequency = start;
    stopFrequency = stop;
    SetDirtyFlag();
}

void SweepParameters::SetFrequency(double frequency)
{
    // One frequency is a range of count 1 whose start and stop are equal, for example
    // SetFrequency(3.0) gives count 1 from 3.0 to 3.0.
    SetFrequencyRange(1, frequency, frequency);
}

void SweepParameters::SetFrequencyBounds(double start, double stop)
{
    // The count and the frequency list stay as they are, so with a non-empty list this changes
    // nothing that step-CW profiles use.
    startFrequency = start;
    stopFrequency = stop;
}

void SweepParameters::SetFrequencyVector(const std::vector<double>& frequencies)
{
    // A non-empty list wins over the range in GetSamplingParams; passing an empty vector makes the
    // range count again.
    frequencyList = frequencies;
    SetDirtyFlag();
}

void SweepParameters::SetRBW(double rbwKhz)
{
    resolutionBandwidth = rbwKhz;
    SetDirtyFlag();
}

void SweepParameters::SetPower(double powerDbm)
{
    txPower = powerDbm;
    SetDirtyFlag();
}

Korvat::RFSourceList& SweepParameters::RFSources()
{
    SetDirtyFlag();
    return rfSources;
}

void SweepParameters::SetSamplingCalculator(const Korvat::Recording::SamplingParamsCalculator& calculator)
{
    // An existing calculator is assigned over in place; otherwise the optional is constructed from
    // the argument.
    if (samplingCalculator)
        *samplingCalculator = calculator;
    else
        samplingCalculator.emplace(calculator);
}

void SweepParameters::SetFrameLockWaitTime(unsigned int wait)
{
    frameLockWaitTime = wait;
    SetDirtyFlag();
}

const Korvat::Recording::SamplingParams& SweepParameters::GetSamplingParams()
{
    // The calculator is checked before the cache, so a call without a calculator raises even if
    // parameters were cached earlier.
    if (!samplingCalculator)
        RaiseXException(1, 0xD0004, 0, "No sampling calculator set for sweep parameters", __FILE__,
                        "GetSamplingParams", __LINE__);
    if (cachedSamplingParams) return *cachedSamplingParams;

    Korvat::RecordingProfile profile;
    profile.samplingPolicy = samplingPolicy;
    // Chirp profiles take only the start and stop bounds, the sweep time, the delay and the power;
    // the RBW, the count and the list are ignored.
    if (samplingPolicy == Korvat::CHIRP) {
        Korvat::ChirpProfile chirp;
        chirp.frequencyRange.Set(startFrequency, stopFrequency);
        chirp.maxSweepTime_us = maxSweepTime;
        chirp.maxDelay_us = maxDelay;
        chirp.commonProfile.powerOut_Dbm = txPower;
        profile.sweepProfile = chirp;
    } else {
        // Step-CW profiles take the list if it has entries, else count frequencies from start to
        // stop, plus RBW and power.
        Korvat::StepCwProfile stepCw;
        if (!frequencyList.empty())
            stepCw.frequencyVector = frequencyList;
        else
            // A negative count gives no frequency rather than a huge list.
            stepCw.frequencyVector.Set(numFrequencies > 0 ? static_cast<unsigned long>(numFrequencies) : 0UL,
                                       startFrequency, stopFrequency);
        stepCw.rbw_Khz = resolutionBandwidth;
        stepCw.commonProfile.powerOut_Dbm = txPower;
        profile.sweepProfile = stepCw;
    }
    // The result is stored only after Calculate returns, so a throwing calculator leaves the cache
    // empty and the next call tries again.
    cachedSamplingParams = samplingCalculator->Calculate(profile);
    return *cachedSamplingParams;
}
