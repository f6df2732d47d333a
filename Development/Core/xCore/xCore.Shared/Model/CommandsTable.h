#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/CommandInfo.h"
#include "Core/xCore/xCore.Shared/Model/DefinitionTable.h"

// 0 selects the sequencer commands, any other value the device commands.
enum CommandType { SequencerCommands = 0, DeviceCommands = 1 };

// "SequencerCommandsTable" or "DeviceCommandsTable" of an instrument
// database: AppID, Class, Interface, Params, Comment.
class CommandsTable : public DefinitionTable {
public:
    static constexpr const char* SEQUENCER_TABLE = "SequencerCommandsTable";
    static constexpr const char* DEVICE_TABLE = "DeviceCommandsTable";

    CommandsTable(const std::string& nameSpace, CommandType type);

    // Ascending AppID; an empty table raises 0x30001.
    std::vector<std::unique_ptr<CommandInfo>> GetDatabaseCommands();
    // An AppID without a row raises 0x3000B.
    std::unique_ptr<CommandInfo> Lookup(const std::string& appId);

    CommandType GetType() const { return type_; }

private:
    CommandType type_;
};
