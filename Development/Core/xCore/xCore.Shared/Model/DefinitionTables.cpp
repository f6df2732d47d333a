/*
 * Reads the command tables and the module table into row structs. Each constructor passes
 * DefinitionTable a table word, the column list and ordered = true, so full reads and lookups come
 * in ascending AppID order. The readers below take columns by position, so the index of each field
 * must match its place in the constructor's list. Full reads go through ForEachRow. Lookups go
 * through WithRow and turn a missing key into a raised NO_ROW error carrying the AppID.
 */
#include "Core/xCore/xCore.Shared/Database/DbErrorCodes.h"
#include "Core/xCore/xCore.Shared/Model/CommandsTable.h"
#include "Core/xCore/xCore.Shared/Model/HWModulesTable.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

// Columns 0 to 4 follow CommandsTable's list: AppID, Class, Interface, Params, Comment. chipPrefix
// has no column of its own; it is derived from the AppID.
std::unique_ptr<CommandInfo> ReadCommand(DbQueryResult& row)
{
    auto info = std::make_unique<CommandInfo>();
    info->AppID = row.Column(0)->AsString();
    info->Class = row.Column(1)->AsString();
    info->Interface = row.Column(2)->AsString();
    info->Params = row.Column(3)->AsString();
    info->Comment = row.Column(4)->AsString();
    info->chipPrefix = ChipPrefixOf(info->AppID);
    return info;
}

// Columns 0 to 4 follow HWModulesTable's list: AppID, Class, Params, HWAddress, Comment. The order
// differs from the command row, so the two readers cannot be swapped.
std::unique_ptr<HWModuleInfo> ReadModule(DbQueryResult& row)
{
    auto info = std::make_unique<HWModuleInfo>();
    info->AppID = row.Column(0)->AsString();
    info->Class = row.Column(1)->AsString();
    info->Params = row.Column(2)->AsString();
    info->HWAddress = row.Column(3)->AsString();
    info->Comment = row.Column(4)->AsString();
    return info;
}

}  // namespace

// Only SequencerCommands selects the sequencer table; every other type value reads the device
// table.
CommandsTable::CommandsTable(const std::string& nameSpace, CommandType type)
    : DefinitionTable(nameSpace, type == SequencerCommands ? SEQUENCER_TABLE : DEVICE_TABLE,
                      {"AppID", "Class", "Interface", "Params", "Comment"}, true),
      type_(type)
{
}

std::vector<std::unique_ptr<CommandInfo>> CommandsTable::GetDatabaseCommands()
{
    std::vector<std::unique_ptr<CommandInfo>> rows;
    ForEachRow([&](DbQueryResult& row) { rows.push_back(ReadCommand(row)); });
    return rows;
}

std::unique_ptr<CommandInfo> CommandsTable::Lookup(const std::string& appId)
{
    std::unique_ptr<CommandInfo> info;
    // When there is no row, info stays null but the raise follows, so a returned pointer is never
    // null.
    if (!WithRow(appId, [&](DbQueryResult& row) { info = ReadCommand(row); }))
        RAISE_XEXCEPTION(1, DbErrors::NO_ROW, 0, appId);
    return info;
}

HWModulesTable::HWModulesTable(const std::string& nameSpace)
    : DefinitionTable(nameSpace, TABLE, {"AppID", "Class", "Params", "HWAddress", "Comment"}, true)
{
}

std::vector<std::unique_ptr<HWModuleInfo>> HWModulesTable::GetDatabaseHWModules()
{
    std::vector<std::unique_ptr<HWModuleInfo>> rows;
    ForEachRow([&](DbQueryResult& row) { rows.push_back(ReadModule(row)); });
    return rows;
}

std::unique_ptr<HWModuleInfo> HWModulesTable::Lookup(const std::string& appId)
{
    std::unique_ptr<HWModuleInfo> info;
    if (!WithRow(appId, [&](DbQueryResult& row) { info = ReadModule(row); }))
        RAISE_XEXCEPTION(1, DbErrors::NO_ROW, 0, appId);
    return info;
}
