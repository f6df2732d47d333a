#pragma once

#include <memory>

#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"

class IHWModule;

// A chip's init code: its chip module's, then its GPIO module's. The two
// modules are "<ChipPrefix>_Medusan" and "<ChipPrefix>_Gpio".
class MedusanInitCommand : public ISequencerCommand {
public:
    explicit MedusanInitCommand(CommandInfo& info);
    ~MedusanInitCommand() override;

    static std::unique_ptr<ICommand> BuildMedusanInitCommand(CommandInfo& info);

    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument&) override {}
    PILFunc Initialize() override;

    PILFunc InitializeMedusan();
    PILFunc InitializeGpio();

private:
    IHWModule* medusanModule_ = nullptr;
    IHWModule* gpioModule_ = nullptr;
};
