/*
 * Wraps one sqlite prepared statement: Prepare compiles text, Execute steps to the first row,
 * NextRow advances, and Column reads from the current row. endOfTable is the state these share: it
 * is true whenever no row is current and the statement has been reset, and Reset uses it to skip a
 * second reset. Before new values are bound, SetParameters clears the old bindings and resets the
 * statement. Every failure stores a message in lastError and raises an XException carrying the
 * sqlite result code.
 */
#include "Core/xCore/xCore.Shared/Database/DbQueryResult.h"

#include <sqlite3.h>

#include "Core/xCore/xCore.Shared/Database/DbErrorCodes.h"
#include "Libraries/ProjectUtils/XException.h"

DbQueryResult::DbQueryResult(sqlite3* connection) : connection(connection)
{
}

DbQueryResult::~DbQueryResult()
{
    Finalize();
}

void DbQueryResult::Finalize()
{
    if (!statement)
        return;
    // Reset leaves endOfTable true, so a destroyed or re-prepared statement never reports a
    // current row.
    Reset();
    sqlite3_finalize(statement);
    statement = nullptr;
}

void DbQueryResult::Prepare(const std::string& sql)
{
    Finalize();
    query = sql;
    if (!connection) {
        lastError = "The database is not open";
        RAISE_XEXCEPTION(1, DbErrors::PREPARE_FAILED, SQLITE_MISUSE, lastError);
    }
    // With -1, sqlite reads up to the terminating zero. The tail pointer is null, so any
    // statements after the first in the text are ignored.
    int rc = sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        lastError = sqlite3_errmsg(connection);
        // Clearing the pointer makes later calls such as NextRow raise NO_STATEMENT instead of
        // stepping a failed compile.
        sqlite3_finalize(statement);
        statement = nullptr;
        RAISE_XEXCEPTION(1, DbErrors::PREPARE_FAILED, rc, lastError);
    }
    // A text of blanks or comments compiles to no statement at all.
    if (!statement) {
        lastError = "The query text holds no statement";
        RAISE_XEXCEPTION(1, DbErrors::PREPARE_FAILED, SQLITE_MISUSE, lastError);
    }
}

void DbQueryResult::Execute()
{
    // Reruns the statement prepared earlier, typically after SetParameters and the binds. The flag
    // drops first so that the step's outcome decides the end state, not the old flag.
    endOfTable = false;
    NextRow();
}

void DbQueryResult::Execute(const std::string& sql)
{
    if (!endOfTable)
        Reset();
    Prepare(sql);
    endOfTable = false;
    int rc = sqlite3_step(statement);
    // sqlite compiles a text against the schema it read last: a table that
    // another connection dropped since fails the first step, and only the
    // next compile names the missing table. Compiled anew at once, the query
    // fails one way every time it is asked.
    if (rc == SQLITE_ERROR) {
        Prepare(sql);
        rc = sqlite3_step(statement);
    }
    Stepped(rc, __func__, __LINE__);
}

void DbQueryResult::NextRow()
{
    if (!statement)
        RAISE_XEXCEPTION(1, DbErrors::NO_STATEMENT, 0, "");
    Stepped(sqlite3_step(statement), __func__, __LINE__);
}

void DbQueryResult::Stepped(int rc, const char* function, int line)
{
    if (rc == SQLITE_ROW)
        return;
    if (rc == SQLITE_DONE) {
        // It is set false first because Reset acts only when endOfTable is false, and then leaves
        // it true. For example, with a query that returns no rows, the first step gives DONE,
        // endOfTable ends true, and a caller's while loop over EndOfTable never runs.
        endOfTable = false;
        Reset();
        return;
    }
    lastError = sqlite3_errmsg(connection);
    RaiseXException(1, DbErrors::STEP_FAILED, rc, lastError, __FILE__, function, line);
}

void DbQueryResult::Reset()
{
    if (endOfTable)
        return;
    endOfTable = true;
    sqlite3_reset(statement);
}

void DbQueryResult::SetParameters()
{
    if (!statement)
        RAISE_XEXCEPTION(1, DbErrors::NO_STATEMENT, 0, "");
    sqlite3_clear_bindings(statement);
    Reset();
}

void DbQueryResult::RaiseBindError(int rc, const char* function, int line)
{
    // Without a connection, the message comes from the result code alone.
    lastError = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
    RaiseXException(1, DbErrors::BIND_FAILED, rc, lastError, __FILE__, function, line);
}

void DbQueryResult::SetParameter(int index, int value)
{
    int rc = sqlite3_bind_int(statement, index, value);
    if (rc != SQLITE_OK)
        RaiseBindError(rc, __func__, __LINE__);
}

void DbQueryResult::SetParameter(int index, double value)
{
    int rc = sqlite3_bind_double(statement, index, value);
    if (rc != SQLITE_OK)
        RaiseBindError(rc, __func__, __LINE__);
}

void DbQueryResult::SetParameter(int index, const std::string& value)
{
    // SQLITE_TRANSIENT makes sqlite copy the bytes, since the string may be a temporary, as it is
    // with the const char* overload.
    int rc = sqlite3_bind_text(statement, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        RaiseBindError(rc, __func__, __LINE__);
}

void DbQueryResult::SetParameter(int index, int64_t value)
{
    int rc = sqlite3_bind_int64(statement, index, value);
    if (rc != SQLITE_OK)
        RaiseBindError(rc, __func__, __LINE__);
}

void DbQueryResult::SetParameter(int index, const std::vector<uint8_t>& value)
{
    int rc = sqlite3_bind_blob(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        RaiseBindError(rc, __func__, __LINE__);
}

void DbQueryResult::SetParameterNULL(int index)
{
    int rc = sqlite3_bind_null(statement, index);
    if (rc != SQLITE_OK)
        RaiseBindError(rc, __func__, __LINE__);
}

std::unique_ptr<DbColumn> DbQueryResult::Column(int index)
{
    if (!statement)
        RAISE_XEXCEPTION(1, DbErrors::NO_ROW, 0, "");
    return std::make_unique<DbColumn>(index, statement);
}
