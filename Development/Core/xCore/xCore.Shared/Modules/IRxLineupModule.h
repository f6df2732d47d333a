#pragma once

#include <vector>

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Core/xCore/xCore.Shared/Modules/RxLineupModes.h"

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
