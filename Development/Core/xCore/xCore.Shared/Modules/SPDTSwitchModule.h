#pragma once

#include <memory>

#include "Core/xCore/xCore.Shared/Modules/ISwitchModule.h"

class IGpioModule;

// A single-pole double-throw RF switch driven by one chip GPIO pin: route 0
// low, route 1 high, then a wait for the switch to settle. The pin belongs
// to the GPIO module "MeduGpioHWModule".
class SPDTSwitchModule : public ISwitchModule {
public:
    explicit SPDTSwitchModule(HWModuleInfo& info);
    ~SPDTSwitchModule() override;

    static std::unique_ptr<IHWModule> BuildSPDTSwitchModule(HWModuleInfo& info);

    // Reads the clock, the GPIO module (which must be one: 0xE004E
    // otherwise) and the pin and settling time of the Params.
    void AcquireModelResources(IInstrumentModel& model) override;
    // The pin an output, driven low. Before the model phase: 0xD0002.
    PILFunc Initialize() override;
    // Routes 0 and 1 only (0xE0030).
    PILFunc Select(int route) override;
    // Not supported: always 0xD0009.
    PILFunc SetRoute(int, int) override;

private:
    IGpioModule& Gpio(const char* function, int line) const;

    IGpioModule* gpioModule = nullptr;  // not owned
    int switchGpio = 0;
    int switchDelayUs = 100;
    int clockMHz = 0;
};
