#pragma once

#include <vector>

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"

// Shared with the receive-lineup command, which maps its own texts to them.
enum RECORDING_MODE : int {
    RECORDING_MODE_DECIMATED = 0,
    RECORDING_MODE_RAW = 1,
    RECORDING_MODE_ADCW = 2,
};

enum ADC_SELECT : int {
    ADC_SELECT_ADC0 = 0,
    ADC_SELECT_ADCW = 1,
};

enum RX_PAGE_OWNER : int {
    RX_PAGE_OWNER_RX = 0,
    RX_PAGE_OWNER_HOST = 1,
};

enum LINEUPS_SIGNEDNESS : int {
    LINEUPS_SIGNED = 0,
    LINEUPS_UNSIGNED = 1,
};

// A chip's receive lineup as the receive-lineup command drives it.
class IRxLineupModule : public IHWModule {
public:
    using IHWModule::IHWModule;

    // The lineup needs its recording parameters: this one only warns and
    // returns an empty function.
    PILFunc Initialize() override;

    virtual PILFunc Initialize(RECORDING_MODE mode, ADC_SELECT adc, int decimation, int miuShift) = 0;
    virtual PILFunc SetRxPorts(RECORDING_MODE mode, std::vector<int> ports) = 0;
    virtual PILFunc DoRecord(int nSamples_320MHz, ADC_SELECT adc, int addressOffset) = 0;
    virtual PILFunc DoRecordAndEnableTx(int nSamples_320MHz, ADC_SELECT adc, int addressOffset) = 0;
};
