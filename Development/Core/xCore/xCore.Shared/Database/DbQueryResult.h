#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/DbColumn.h"

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement on the database connection and whether a row of it
// is current. Parameters are bound by sqlite's 1-based index; a named
// parameter such as "@k0" takes the index of its first appearance.
class DbQueryResult {
public:
    explicit DbQueryResult(sqlite3* connection);
    ~DbQueryResult();
    DbQueryResult(const DbQueryResult&) = delete;
    DbQueryResult& operator=(const DbQueryResult&) = delete;

    // Finalizes a statement held from before, then prepares the first
    // statement of the text.
    void Prepare(const std::string& sql);
    // Clears the end flag and steps to the first row.
    void Execute();
    void Execute(const std::string& sql);
    // At the end, marks the end and resets the statement.
    void NextRow();
    bool EndOfTable() const { return endOfTable; }
    // Returns a running statement to its start; bindings stay.
    void Reset();
    // Clears every binding and resets: needed before binding while a row is current.
    void SetParameters();

    void SetParameter(int index, int value);
    void SetParameter(int index, double value);
    void SetParameter(int index, const std::string& value);
    void SetParameter(int index, const char* value) { SetParameter(index, std::string(value)); }
    void SetParameter(int index, int64_t value);
    void SetParameter(int index, const std::vector<uint8_t>& value);
    void SetParameterNULL(int index);

    // A reader of column `index` (from 0) of the current row.
    std::unique_ptr<DbColumn> Column(int index);

    const std::string& GetQuery() const { return query; }
    const std::string& GetLastError() const { return lastError; }

private:
    void Finalize();
    [[noreturn]] void RaiseBindError(int rc, const char* function, int line);
    // The outcome of one step: a row, the end, or a failure raised under
    // the caller's name.
    void Stepped(int rc, const char* function, int line);

    std::string query;
    bool endOfTable = true;
    sqlite3* connection;
    sqlite3_stmt* statement = nullptr;
    std::string lastError;
};
