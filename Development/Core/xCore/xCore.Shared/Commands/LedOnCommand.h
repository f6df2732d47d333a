#pragma once

#include <memory>

#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"

class IGpioModule;

// Drives an LED's GPIO line, found by its functional name ("GpioFunctionalName")
// in the instrument's GPIO table. The row's module must be a GPIO module and
// its pin one of the block's pins 0-14.
class LedOnCommand : public ISequencerCommand {
public:
    explicit LedOnCommand(CommandInfo& info);
    ~LedOnCommand() override;

    static std::unique_ptr<ICommand> BuildLedOnCommand(CommandInfo& info);

    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument&) override {}
    // Sets the line up as an output, off.
    PILFunc Initialize() override;

    PILFunc ChangeState(bool on);

private:
    IGpioModule* gpioModule_ = nullptr;
    int pin_ = 0;
};
