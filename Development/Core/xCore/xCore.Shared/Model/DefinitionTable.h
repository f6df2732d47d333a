#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/DatabaseTable.h"

// A text-keyed table of an instrument database whose columns are all TEXT,
// the first being the key: the modules, the two command tables and the GPIO
// mapping. The table name is composed with the namespace checked and both
// parts quoted; keys are always bound, never pasted.
class DefinitionTable : public DatabaseTable {
public:
    // `ordered`: lookups and the full read come in ascending key order.
    DefinitionTable(const std::string& nameSpace, const std::string& tableWord, std::vector<std::string> columns,
                    bool ordered);

protected:
    // Every row through `read`, which reads the current row's columns; an
    // empty table raises 0x30001.
    void ForEachRow(const std::function<void(DbQueryResult&)>& read);
    // Runs `read` on the key's row, or returns false when there is none; the
    // statement is reset afterwards either way.
    bool WithRow(const std::string& key, const std::function<void(DbQueryResult&)>& read);

private:
    std::vector<std::string> columns_;
};
