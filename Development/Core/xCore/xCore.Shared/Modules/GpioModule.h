#pragma once

#include <cstdint>
#include <memory>

#include "Core/xCore/xCore.Shared/Modules/IGpioModule.h"

// The chip's fifteen general-purpose pins (0 to 14). Keeps no device state;
// every operation returns a new IL function the caller owns. A negative pin
// raises XException 0xE; pins from 15 up are not reported: their output
// writes carry no pin bits and their direction writes a bit outside 0-14.
class GpioModule : public IGpioModule {
public:
    explicit GpioModule(HWModuleInfo& info);
    ~GpioModule() override;

    static std::unique_ptr<IHWModule> BuildGpioModule(HWModuleInfo& info);

    PILFunc Initialize() override;
    void AcquireModelResources(IInstrumentModel&) override {}

    PILFunc SetGpioValue(bool value, int pin) override;
    PILFunc SetGpioDirection(GpioDirection direction, int pin) override;
    PILFunc SetGpioMode(GpioMode mode, int pin) override;

private:
    // Bits 0-7 for the high output register, bits 16-23 for the low one.
    uint32_t initValue;
    uint32_t initDirection;
};
