#pragma once

#include <vector>

#include "Core/xCore/xCore.Shared/Model/CommandToken.h"
#include "Core/xCore/xCore.Shared/Modules/RxLineupModes.h"
#include "Libraries/sequencer_compiler/IILParam.h"

// The receive-lineup command's state for one sweep build, kept in the
// build's Context. A record takes the global address and the receive-memory
// sample rate from it.
class MedusanRxLineupParameters : public CommandToken {
public:
    MedusanRxLineupParameters() = default;
    MedusanRxLineupParameters(int globalAddress, double rxMemorySampleFrequency)
        : globalAddress(globalAddress), rxMemorySampleFrequency(rxMemorySampleFrequency)
    {
    }

    RECORDING_MODE recordingMode = RECORDING_MODE_DECIMATED;
    ADC_SELECT adcSelect = ADC_SELECT_ADC0;
    int decimationFactor = 0;
    // Guard samples included.
    int samplesPerPort = 0;
    // No operation of the command sets it; every record copies it.
    int globalAddress = 0;
    int pllClockMhz = 0;
    // Samples per microsecond.
    double rxMemorySampleFrequency = 0.0;
    int leadingGuardSamples = 0;
    // The running write position of the page, a compile-time label.
    ILVariable positionVariable;
    std::vector<int> lastRecordingPorts;
};
