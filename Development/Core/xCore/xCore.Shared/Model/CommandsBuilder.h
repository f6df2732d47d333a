#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "Core/xCore/xCore.Shared/Model/CommandInfo.h"
#include "Core/xCore/xCore.Shared/Model/ICommand.h"

class IInstrumentModel;
class IConnectedInstrument;

// Command class text to the builder of that class, and the two resource
// phases over a model's commands.
class CommandsBuilder {
public:
    using BuildFunction = std::unique_ptr<ICommand> (*)(CommandInfo& info);
    using ClassTable = std::unordered_map<std::string, BuildFunction>;

    CommandsBuilder();

    // An unknown class raises 0xE0071 with the class text.
    BuildFunction TryGetCommandBuilder(const std::string& className) const;
    std::unique_ptr<ICommand> BuildCommand(CommandInfo& info) const;
    // Over GetAllCommands: device commands, then sequencer commands.
    void AcquireModelResources(IInstrumentModel& model) const;
    void AcquireDeviceResources(IConnectedInstrument& instrument) const;

    // The process-wide table every registry copies when it is made: filled
    // once with the database's command classes. Only tests replace entries,
    // before any build.
    static ClassTable& Classes();

private:
    ClassTable builders_;
};

// The builder of a class that is not built yet: raises 0xE0071 naming it.
std::unique_ptr<ICommand> NotBuiltCommand(CommandInfo& info);
