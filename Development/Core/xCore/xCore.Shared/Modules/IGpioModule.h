#pragma once

#include "Core/xCore/xCore.Shared/Model/IHWModule.h"

// A pin's bit in Config.GPIO_dir.
enum GpioDirection : int {
    GPIO_DIRECTION_INPUT = 0,
    GPIO_DIRECTION_OUTPUT = 1,
};

// Accepted and ignored by the chip's GPIO block.
enum GpioMode : int {
    GPIO_MODE_DEFAULT = 0,
};

// The GPIO block as the SPI master, the RF switch, the external synthesizer
// and the device commands drive it from sequencer code.
class IGpioModule : public IHWModule {
public:
    using IHWModule::IHWModule;

    virtual PILFunc SetGpioValue(bool value, int pin) = 0;
    virtual PILFunc SetGpioDirection(GpioDirection direction, int pin) = 0;
    // May return an empty PILFunc: test it before adding it.
    virtual PILFunc SetGpioMode(GpioMode mode, int pin) = 0;
};
