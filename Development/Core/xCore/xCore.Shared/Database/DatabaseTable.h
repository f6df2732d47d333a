#pragma once

#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/DbQueryResult.h"
#include "Libraries/Infra/passable_ptr.h"

class Database;

// Base of the tables whose rows are found by one text key (modules,
// commands, GPIO mapping). A derived constructor composes the seven texts
// from its table and column names, sizes `rowValues` to its column count and
// calls PrepareQueries. Reading: LookupImp(key), then the columns of the
// returned result, then Reset() on it.
//
// The constructor attaches the namespace by name, which Database allows only
// for "globals", an instrument database attached verified before, or one
// allowed unsigned.
class DatabaseTable {
public:
    explicit DatabaseTable(const std::string& nameSpace);
    virtual ~DatabaseTable();
    DatabaseTable(const DatabaseTable&) = delete;
    DatabaseTable& operator=(const DatabaseTable&) = delete;

    void PrepareQueries();

    virtual void Create();
    virtual void Drop();
    // Stands on the key's first row, or at the end when the key has none;
    // the result stays owned by the table.
    virtual DbQueryResult* LookupImp(const std::string& key);
    // `index` from 1.
    virtual void SetColumn(int index, const std::string& text);
    // Looks the key up only when it is not the row already current.
    virtual std::string GetColumnStr(int index, const std::string& key);

protected:
    Database* database = nullptr;
    std::string createSql;
    std::string dropSql;
    std::string lookupSql;
    std::string updateSql;
    std::string insertSql;
    std::string countSql;
    std::string selectAllSql;
    passable_ptr<DbQueryResult> lookupQuery;
    passable_ptr<DbQueryResult> updateQuery;
    passable_ptr<DbQueryResult> insertQuery;
    passable_ptr<DbQueryResult> selectAllQuery;
    DbQueryResult* currentResult = nullptr;
    std::string lastKey;
    bool lastKeyValid = false;
    std::vector<std::string> rowValues;
    bool rowLoaded = false;
    std::string namespaceName;
    std::string fullTableName;
};
