/*
 * Loads a whole two-column table into an unordered map once, in the constructor, and answers every
 * later lookup from that map. Each getter goes through Find, which returns a pointer into the map
 * or null. On null, the plain getters raise NO_SUCH_VALUE and the OrDefault ones return the
 * default. The Select methods copy matching pairs into a new map, optionally cutting the matched
 * part off each key. The two subclasses only fix the table-name suffix and record the table and
 * column names.
 */
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"

#include <cstdlib>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/DbErrorCodes.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr const char* GENERAL_PARAMETERS_TABLE = "GeneralParametersTable";
constexpr const char* CONFIG_PARAMETERS_TABLE = "ConfigParameters";

}  // namespace

KeyValueTable::KeyValueTable(const std::string& nameSpace, const std::string& table, const std::string&,
                             const std::string&)
{
    Database* database = Database::GetInstance();
    // Attach must come first so that the namespace-qualified table name in the query resolves.
    database->Attach(nameSpace);
    passable_ptr<DbQueryResult> rows = database->ExecuteQuery("SELECT * FROM " + Database::QualifiedTable(nameSpace, table));
    while (!rows->EndOfTable()) {
        // The assignment overwrites, so a repeated key keeps the value of its last row.
        std::string value = rows->Column(1)->AsString();
        values[rows->Column(0)->AsString()] = std::move(value);
        rows->NextRow();
    }
}

const std::string* KeyValueTable::Find(const std::string& key) const
{
    auto found = values.find(key);
    // The pointer stays valid only while the map is unchanged, and the non-const SelectAll can
    // change it.
    return found == values.end() ? nullptr : &found->second;
}

bool KeyValueTable::Contains(const std::string& key) const
{
    return Find(key) != nullptr;
}

std::string KeyValueTable::GetValueAsString(const std::string& key) const
{
    const std::string* value = Find(key);
    if (!value)
        RAISE_XEXCEPTION(1, DbErrors::NO_SUCH_VALUE, 0, "");
    return *value;
}

std::string KeyValueTable::GetValueAsStringOrDefault(const std::string& key, const std::string& defaultValue) const
{
    const std::string* value = Find(key);
    return value ? *value : defaultValue;
}

double KeyValueTable::GetValueAsDouble(const std::string& key) const
{
    const std::string* value = Find(key);
    if (!value)
        RAISE_XEXCEPTION(1, DbErrors::NO_SUCH_VALUE, 0, "");
    // strtod stops at the first character that cannot continue a number, so "2.5mm" reads as 2.5.
    return std::strtod(value->c_str(), nullptr);
}

double KeyValueTable::GetValueAsDoubleOrDefault(const std::string& key, double defaultValue) const
{
    const std::string* value = Find(key);
    return value ? std::strtod(value->c_str(), nullptr) : defaultValue;
}

int KeyValueTable::GetValueAsInt(const std::string& key) const
{
    const std::string* value = Find(key);
    if (!value)
        RAISE_XEXCEPTION(1, DbErrors::NO_SUCH_VALUE, 0, "");
    return std::to_num<int>(*value);
}

unsigned int KeyValueTable::GetValueAsUnsignedInt(const std::string& key) const
{
    const std::string* value = Find(key);
    if (!value)
        RAISE_XEXCEPTION(1, DbErrors::NO_SUCH_VALUE, 0, "");
    return std::to_num<unsigned int>(*value);
}

unsigned int KeyValueTable::GetValueAsUnsignedIntOrDefault(const std::string& key, unsigned int defaultValue) const
{
    const std::string* value = Find(key);
    return value ? std::to_num<unsigned int>(*value) : defaultValue;
}

KeyValueTable::Map KeyValueTable::SelectByPrefix(const std::string& prefix, bool cut) const
{
    Map selected;
    // With cut, the prefix is removed: prefix "Gain" on key "GainCh1" gives "Ch1", and an exact
    // match becomes the empty key. Keys cannot collide after cutting, because every selected key
    // shares the same prefix.
    for (const auto& [key, value] : values)
        if (key.compare(0, prefix.size(), prefix) == 0 && key.size() >= prefix.size())
            selected[cut ? key.substr(prefix.size()) : key] = value;
    return selected;
}

KeyValueTable::Map KeyValueTable::SelectByPostfix(const std::string& postfix, bool cut) const
{
    Map selected;
    // For example, postfix "_min" on "Temp_min" with cut gives "Temp". The size test runs first,
    // so a key shorter than the postfix is skipped before the subtraction could underflow.
    for (const auto& [key, value] : values)
        if (key.size() >= postfix.size() && key.compare(key.size() - postfix.size(), postfix.size(), postfix) == 0)
            selected[cut ? key.substr(0, key.size() - postfix.size()) : key] = value;
    return selected;
}

KeyValueTable::Map KeyValueTable::SelectWhereContains(const std::string& text) const
{
    Map selected;
    // An empty text is found in every key, so it copies all pairs.
    for (const auto& [key, value] : values)
        if (key.find(text) != std::string::npos)
            selected[key] = value;
    return selected;
}

// tableName keeps the bare suffix without the prefix, while the query reads prefix plus suffix.
GeneralParametersTable::GeneralParametersTable(const std::string& nameSpace, const std::string& prefix)
    : KeyValueTable(nameSpace, prefix + GENERAL_PARAMETERS_TABLE, "ParamKey", "ParamValue"),
      tableName(GENERAL_PARAMETERS_TABLE),
      keyColumnName("ParamKey"),
      valueColumnName("ParamValue")
{
}

GeneralParametersTable::~GeneralParametersTable() = default;

ConfigParameters::ConfigParameters(const std::string& nameSpace, const std::string& prefix)
    : KeyValueTable(nameSpace, prefix + CONFIG_PARAMETERS_TABLE, "Parameter", "Value"),
      tableName(CONFIG_PARAMETERS_TABLE),
      keyColumnName("Parameter"),
      valueColumnName("Value")
{
}

ConfigParameters::~ConfigParameters() = default;
