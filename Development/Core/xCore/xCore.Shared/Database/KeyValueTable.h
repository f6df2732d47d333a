#pragma once

#include <string>
#include <unordered_map>

// A two-column table read once, at construction, into memory: the first
// column is the key, the second the value, both as text (NULL as empty
// text). Lookups never go back to the database, so rows changed later are
// not seen. A key held by several rows keeps the value of the last one.
class KeyValueTable {
public:
    using Map = std::unordered_map<std::string, std::string>;

    // Attaches the namespace by name (see Database::Attach) and reads
    // namespace.table. An empty table raises 0x30001. The column names are
    // not used to read: only the column order counts.
    KeyValueTable(const std::string& nameSpace, const std::string& table, const std::string& keyColumn,
                  const std::string& valueColumn);

    bool Contains(const std::string& key) const;
    const Map& SelectAll() const { return values; }
    Map& SelectAll() { return values; }

    // The plain getters raise 0x3000F for a missing key; the OrDefault ones
    // never raise.
    std::string GetValueAsString(const std::string& key) const;
    std::string GetValueAsStringOrDefault(const std::string& key, const std::string& defaultValue) const;
    // The leading number as strtod reads it; no number reads as 0.
    double GetValueAsDouble(const std::string& key) const;
    double GetValueAsDoubleOrDefault(const std::string& key, double defaultValue) const;
    // A stream-read int: no number reads as 0, out of range as the nearest limit.
    int GetValueAsInt(const std::string& key) const;
    unsigned int GetValueAsUnsignedInt(const std::string& key) const;
    unsigned int GetValueAsUnsignedIntOrDefault(const std::string& key, unsigned int defaultValue) const;

    Map SelectByPrefix(const std::string& prefix, bool cut) const;
    Map SelectByPostfix(const std::string& postfix, bool cut) const;
    Map SelectWhereContains(const std::string& text) const;

private:
    const std::string* Find(const std::string& key) const;

    Map values;
};

// The board's general parameters: prefix + "GeneralParametersTable",
// columns "ParamKey" and "ParamValue".
class GeneralParametersTable : public KeyValueTable {
public:
    GeneralParametersTable(const std::string& nameSpace, const std::string& prefix);
    ~GeneralParametersTable();

    std::string tableName;
    std::string keyColumnName;
    std::string valueColumnName;
};

// The recording and processing profiles' parameters: prefix +
// "ConfigParameters", columns "Parameter" and "Value".
class ConfigParameters : public KeyValueTable {
public:
    ConfigParameters(const std::string& nameSpace, const std::string& prefix);
    ~ConfigParameters();

    std::string tableName;
    std::string keyColumnName;
    std::string valueColumnName;
};
