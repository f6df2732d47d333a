/*
 * Builds the SQL for a text table whose first column is the primary key, prepares it, and reads
 * rows through callbacks. The constructor makes every column TEXT and, when asked, orders lookups
 * and full reads by the key. ForEachRow walks every row, and WithRow reads the row of one key;
 * both reset their statement afterwards.
 */
#include "Core/xCore/xCore.Shared/Model/DefinitionTable.h"

#include "Core/xCore/xCore.Shared/Database/Database.h"

DefinitionTable::DefinitionTable(const std::string& nameSpace, const std::string& tableWord,
                                 std::vector<std::string> columns, bool ordered)
    : DatabaseTable(nameSpace), columns_(std::move(columns))
{
    fullTableName = Database::QualifiedTable(nameSpace, tableWord);
    // front() needs a non-empty column list.
    const std::string& key = columns_.front();
    const std::string order = ordered ? " ORDER BY " + key : "";
    std::string declared, assigned, values;
    for (size_t i = 0; i < columns_.size(); ++i) {
        declared += columns_[i] + " TEXT, ";
        values += (i ? ", @v" : "@v") + std::to_string(i);
        if (i > 0)
            assigned += (i > 1 ? ", " : "") + columns_[i] + " = @c" + std::to_string(i - 1);
    }
    createSql = "CREATE TABLE IF NOT EXISTS " + fullTableName + " (" + declared + "PRIMARY KEY (" + key + "))";
    dropSql = "DROP TABLE IF EXISTS " + fullTableName;
    lookupSql = "SELECT * FROM " + fullTableName + " WHERE " + key + " = @k0" + order;
    updateSql = "UPDATE " + fullTableName + " SET " + assigned + " WHERE " + key + " = @k0";
    insertSql = "INSERT INTO " + fullTableName + " VALUES(" + values + ")";
    countSql = "SELECT COUNT(*) FROM " + fullTableName;
    selectAllSql = "SELECT * FROM " + fullTableName + order;
    // Runs at construction, so the database must already hold the namespace.
    PrepareQueries();
    rowValues.resize(columns_.size());
}

void DefinitionTable::ForEachRow(const std::function<void(DbQueryResult&)>& read)
{
    passable_ptr<DbQueryResult> rows = database->ExecuteQuery(selectAllSql);
    while (!rows->EndOfTable()) {
        read(*rows);
        rows->NextRow();
    }
    // Reset after the walk, so the statement does not keep reading the table.
    rows->Reset();
}

bool DefinitionTable::WithRow(const std::string& key, const std::function<void(DbQueryResult&)>& read)
{
    DbQueryResult* row = LookupImp(key);
    const bool found = !row->EndOfTable();
    if (found) {
        try {
            read(*row);
        } catch (...) {
            row->Reset();
            throw;
        }
    }
    row->Reset();
    return found;
}
