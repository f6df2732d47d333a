#pragma once

#include <string>

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"

// The instrument's "HWAddressAliasTable" (Alias, HWAddress): alias to board
// UID once the instrument builder has resolved the templated entries.
class HWAddressAliasTable : public KeyValueTable {
public:
    static constexpr const char* TABLE = "HWAddressAliasTable";
    static constexpr const char* KEY_COLUMN = "Alias";
    static constexpr const char* VALUE_COLUMN = "HWAddress";

    explicit HWAddressAliasTable(const std::string& nameSpace)
        : KeyValueTable(nameSpace, TABLE, KEY_COLUMN, VALUE_COLUMN)
    {
    }

    std::string tableName = TABLE;
    std::string keyColumnName = KEY_COLUMN;
    std::string valueColumnName = VALUE_COLUMN;
};
