#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Model/CommandInfo.h"
#include "Core/xCore/xCore.Shared/Model/Parameters.h"

class IInstrumentModel;
class IConnectedInstrument;

// Base of every command: its parsed "Params" and its chip prefix (the AppID's
// text before the first "_", then "_"). The row itself is not kept.
class ICommand {
public:
    // Parse errors propagate; the row stays the caller's.
    explicit ICommand(CommandInfo& info);
    virtual ~ICommand();
    ICommand(const ICommand&) = delete;
    ICommand& operator=(const ICommand&) = delete;

    virtual std::string ClassName() { return "unset"; }
    virtual void OnBuildSweepBegin() {}
    virtual void OnBuildSweepEnd() {}
    virtual void AcquireModelResources(IInstrumentModel& model) = 0;
    virtual void AcquireDeviceResources(IConnectedInstrument& instrument) = 0;

    const Parameters& GetParameters() const { return *parameters_; }
    const std::string& GetChipPrefix() const { return chipPrefix_; }
    // Unique among live commands: the key of the command's token in a Context.
    int32_t GetCommandKey() const { return key_; }

protected:
    std::unique_ptr<Parameters> parameters_;
    std::string chipPrefix_;

private:
    int32_t key_;
};
