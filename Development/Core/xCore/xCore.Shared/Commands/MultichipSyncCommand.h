#pragma once

#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"

class IGpioModule;

// One chip's end of the multi-chip sync line. At a sync point the master
// pulls the line low and releases it high; every slave pulls it low and
// waits on the line's status signal, so the chips' sequencers go on
// together. The line is the GPIO row "gpioPinName" (default "MC_SYNC"),
// driven by the GPIO module "gpioModule" (not the module the row names).
class MultichipSyncCommand : public ISequencerCommand {
public:
    static constexpr const char* DEFAULT_PIN_NAME = "MC_SYNC";

    explicit MultichipSyncCommand(CommandInfo& info);
    ~MultichipSyncCommand() override;

    static std::unique_ptr<ICommand> BuildMultichipSyncCommand(CommandInfo& info);

    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument&) override {}
    // The line as an output on the master, an input on a slave; low.
    PILFunc Initialize() override;

    PILFunc Reset();
    // Any pin of the module, not only the sync line.
    PILFunc SetDirection(int pin, bool direction);
    PILFunc SetValue(int pin, bool value);
    PILFunc Sync();

    bool IsMaster() const { return master_; }
    int GetPin() const { return pin_; }

private:
    std::string pinName_;
    int pin_ = 0;
    bool master_ = false;
    IGpioModule* gpioModule_ = nullptr;
};
