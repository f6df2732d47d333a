#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/DefinitionTable.h"
#include "Core/xCore/xCore.Shared/Model/HWModuleInfo.h"

// "HWModulesTable" of an instrument database: AppID, Class, Params,
// HWAddress, Comment.
class HWModulesTable : public DefinitionTable {
public:
    static constexpr const char* TABLE = "HWModulesTable";

    explicit HWModulesTable(const std::string& nameSpace);

    // Ascending AppID; an empty table raises 0x30001.
    std::vector<std::unique_ptr<HWModuleInfo>> GetDatabaseHWModules();
    // An AppID without a row raises 0x3000B.
    std::unique_ptr<HWModuleInfo> Lookup(const std::string& appId);
};
