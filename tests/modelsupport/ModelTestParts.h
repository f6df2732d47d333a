#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/DeviceInitCommand.h"
#include "Core/xCore/xCore.Shared/Model/CommandsBuilder.h"
#include "Core/xCore/xCore.Shared/Model/HWModulesBuilder.h"
#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"

class IDeviceCom;

// Modules and commands for tests of the instrument model and its builder.
// Each part appends what it does to one process-wide record, so a test sees
// the order of the phases across parts. Every gtest case runs in a process
// of its own; a fixture still calls Reset() first.
namespace ModelTest {

// "<AppID> <event>" lines, in order.
std::vector<std::string>& Events();
// The operations ("AcquireModelResources", "AcquireDeviceResources",
// "ExtResetAllMedusan", ...) that the parts fail with std::runtime_error.
std::set<std::string>& Failing();
void Reset();

// Replaces one class of a registry for the scope, restoring the entry (or
// its absence) afterwards.
template <typename Registry>
class ScopedClass {
public:
    ScopedClass(std::string className, typename Registry::BuildFunction builder) : className_(std::move(className))
    {
        auto& classes = Registry::Classes();
        auto found = classes.find(className_);
        if (found != classes.end())
            previous_ = found->second;
        classes[className_] = builder;
    }
    ~ScopedClass()
    {
        if (previous_)
            Registry::Classes()[className_] = previous_;
        else
            Registry::Classes().erase(className_);
    }
    ScopedClass(const ScopedClass&) = delete;
    ScopedClass& operator=(const ScopedClass&) = delete;

private:
    std::string className_;
    typename Registry::BuildFunction previous_ = nullptr;
};
using ScopedCommandClass = ScopedClass<CommandsBuilder>;
using ScopedModuleClass = ScopedClass<HWModulesBuilder>;

// A module on a chip address. Its device phase finds its board by the
// address's device UID (an alias or a board UID) and reads the register of
// its "Register" parameter (hex) through the request protocol.
class RegisterModule : public IHWModule {
public:
    explicit RegisterModule(HWModuleInfo& info);
    ~RegisterModule() override;
    static std::unique_ptr<IHWModule> Build(HWModuleInfo& info);

    PILFunc Initialize() override;
    void OnBuildSweepBegin() override;
    void OnBuildSweepEnd() override;
    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument& instrument) override;

    IDeviceCom* Board() const { return board_; }
    uint16_t RegisterValue() const { return value_; }

private:
    IDeviceCom* board_ = nullptr;
    uint16_t value_ = 0;
};

// A device-init command that records its calls and drives the chip reset pin
// (its "ResetPin" parameter, default 2) of every board low, then high,
// through the request protocol: a board that has left the bus makes the
// reset throw.
class RecordingInitCommand : public DeviceInitCommand {
public:
    explicit RecordingInitCommand(CommandInfo& info);
    ~RecordingInitCommand() override;
    static std::unique_ptr<ICommand> Build(CommandInfo& info);

    void OnBuildSweepBegin() override;
    void OnBuildSweepEnd() override;
    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument& instrument) override;
    void Initialize() override;
    void InitializeAllConnectedDevices() override;
    void InitializeAllConnectedMedusans() override;
    void ExtResetAllMedusan() override;

private:
    void Record(const std::string& operation);
    std::string appId_;
    std::vector<IDeviceCom*> boards_;
};

// A device command that is not a device-init command.
class PlainDeviceCommand : public IDeviceCommand {
public:
    explicit PlainDeviceCommand(CommandInfo& info);
    ~PlainDeviceCommand() override;
    static std::unique_ptr<ICommand> Build(CommandInfo& info);

    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument& instrument) override;
    void Initialize() override;

private:
    std::string appId_;
};

// A sequencer command; with tokens it makes a CountingToken per context.
class RecordingSequencerCommand : public ISequencerCommand {
public:
    RecordingSequencerCommand(CommandInfo& info, bool makesTokens);
    ~RecordingSequencerCommand() override;
    static std::unique_ptr<ICommand> BuildWithTokens(CommandInfo& info);
    static std::unique_ptr<ICommand> BuildWithoutTokens(CommandInfo& info);

    void OnBuildSweepBegin() override;
    void OnBuildSweepEnd() override;
    void AcquireModelResources(IInstrumentModel& model) override;
    void AcquireDeviceResources(IConnectedInstrument& instrument) override;
    PILFunc Initialize() override;
    CommandToken* CreateToken() override;

private:
    std::string appId_;
    bool makesTokens_;
};

// Counts the live tokens.
class CountingToken : public CommandToken {
public:
    CountingToken() { ++live; }
    ~CountingToken() override { --live; }
    static inline int live = 0;
};

}  // namespace ModelTest
