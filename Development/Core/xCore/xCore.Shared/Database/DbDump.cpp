/*
 * Dumps each table of an attached schema (its name, CREATE text, column names and rows as typed
 * values), then either rebuilds a new database file from that dump or renders it as SQL text.
 * Statement and Connection own raw sqlite handles and release them on every way out, thrown
 * exceptions included. Both the rebuild and the rendering handle user tables first and sqlite's
 * internal tables after them, so the kept internal rows replace whatever the replay produced.
 * DumpSchema raises when the schema lists no tables.
 */
#include "Core/xCore/xCore.Shared/Database/DbDump.h"

#include <sqlite3.h>

#include <cstdio>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/DbErrorCodes.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

// One statement on a raw connection, finalized on every path out.
class Statement {
public:
    Statement(sqlite3* connection, const std::string& sql) : connection(connection)
    {
        int rc = sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr);
        // Empty or comment-only SQL prepares with SQLITE_OK but no statement, and it is refused as
        // well; the message is read before finalize, and finalizing a null handle does nothing.
        if (rc != SQLITE_OK || !statement) {
            std::string message = sqlite3_errmsg(connection);
            sqlite3_finalize(statement);
            statement = nullptr;
            RAISE_XEXCEPTION(1, DbErrors::PREPARE_FAILED, rc, message);
        }
    }
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True on a row, false when done.
    bool Step()
    {
        int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Any other code (busy, constraint, I/O) raises with the connection's message.
        RAISE_XEXCEPTION(1, DbErrors::STEP_FAILED, rc, sqlite3_errmsg(connection));
    }
    // Reset lets the statement run again; the old bindings stay until rebound, and InsertRows
    // rebinds every column for each row.
    void Reset() { sqlite3_reset(statement); }
    void Bind(int index, const DbDumpValue& value)
    {
        int rc = SQLITE_OK;
        switch (value.type) {
        case SQLITE_INTEGER: rc = sqlite3_bind_int64(statement, index, value.integer); break;
        case SQLITE_FLOAT: rc = sqlite3_bind_double(statement, index, value.real); break;
        case SQLITE_TEXT:
            // SQLITE_TRANSIENT makes sqlite copy the bytes, and the explicit length keeps embedded
            // NUL bytes.
            rc = sqlite3_bind_text(statement, index, value.bytes.data(), static_cast<int>(value.bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        case SQLITE_BLOB:
            rc = sqlite3_bind_blob(statement, index, value.bytes.data(), static_cast<int>(value.bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        // SQLITE_NULL and any unknown type bind as NULL.
        default: rc = sqlite3_bind_null(statement, index); break;
        }
        if (rc != SQLITE_OK)
            RAISE_XEXCEPTION(1, DbErrors::BIND_FAILED, rc, sqlite3_errmsg(connection));
    }
    void BindText(int index, const std::string& text)
    {
        int rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            RAISE_XEXCEPTION(1, DbErrors::BIND_FAILED, rc, sqlite3_errmsg(connection));
    }
    std::string Text(int column) const
    {
        const unsigned char* text = sqlite3_column_text(statement, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                    : std::string();
    }
    DbDumpValue Value(int column) const
    {
        DbDumpValue value;
        // The storage class is read before any conversion, so a text '12' stays text and is not
        // turned into the integer 12.
        value.type = sqlite3_column_type(statement, column);
        switch (value.type) {
        case SQLITE_INTEGER: value.integer = sqlite3_column_int64(statement, column); break;
        case SQLITE_FLOAT: value.real = sqlite3_column_double(statement, column); break;
        case SQLITE_TEXT: value.bytes = Text(column); break;
        case SQLITE_BLOB: {
            const void* blob = sqlite3_column_blob(statement, column);
            int size = sqlite3_column_bytes(statement, column);
            // A zero-length blob gives a null pointer, so it stays a BLOB with no bytes and
            // renders as X''.
            if (blob && size > 0)
                value.bytes.assign(static_cast<const char*>(blob), static_cast<size_t>(size));
            break;
        }
        default: break;
        }
        return value;
    }
    int ColumnCount() const { return sqlite3_column_count(statement); }
    std::string ColumnName(int column) const
    {
        const char* name = sqlite3_column_name(statement, column);
        return name ? name : "";
    }

private:
    sqlite3* connection;
    sqlite3_stmt* statement = nullptr;
};

// Steps once, which completes every statement passed here (BEGIN, CREATE, DELETE, ANALYZE,
// COMMIT), none of them returning rows.
void Run(sqlite3* connection, const std::string& sql)
{
    Statement statement(connection, sql);
    statement.Step();
}

// Columns {"id", "name"} of table "t" give INSERT INTO "t" ("id", "name") VALUES (?1, ?2);
// parameter i+1 matches the index Bind uses.
std::string InsertSql(const std::string& table, const std::vector<std::string>& columns)
{
    std::string names;
    std::string parameters;
    for (size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + Database::QuoteIdentifier(columns[i]);
        parameters += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    return "INSERT INTO " + table + " (" + names + ") VALUES (" + parameters + ")";
}

void InsertRows(sqlite3* connection, const DbTableDump& table)
{
    // With no columns the text would read "() VALUES ()", which sqlite rejects, so nothing is run.
    if (table.rows.empty() || table.columns.empty())
        return;
    Statement insert(connection, InsertSql(Database::QuoteIdentifier(table.name), table.columns));
    for (const auto& row : table.rows) {
        // Each row holds one value per column, because DumpSchema filled both from the same
        // statement's column count.
        for (size_t i = 0; i < row.size(); ++i)
            insert.Bind(static_cast<int>(i + 1), row[i]);
        insert.Step();
        insert.Reset();
    }
}

bool TableExists(sqlite3* connection, const std::string& name)
{
    Statement query(connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    // The name is bound, not pasted into the SQL.
    query.BindText(1, name);
    return query.Step();
}

class Connection {
public:
    explicit Connection(const std::string& path)
    {
        // PlainFilePath stops a name beginning with "file:" from being read as a URI; the file is
        // created when missing.
        int rc = sqlite3_open_v2(Database::PlainFilePath(path).c_str(), &handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open can still hand back a handle that carries the message; it is closed
            // either way.
            std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
            sqlite3_close(handle);
            handle = nullptr;
            RAISE_XEXCEPTION(0, DbErrors::OPEN_FAILED, rc, message);
        }
    }
    // An open transaction left by an exception is rolled back when the connection closes.
    ~Connection() { sqlite3_close_v2(handle); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* get() const { return handle; }

private:
    sqlite3* handle = nullptr;
};

std::string RenderValue(const DbDumpValue& value)
{
    switch (value.type) {
    case SQLITE_INTEGER: return std::to_string(value.integer);
    case SQLITE_FLOAT: {
        char text[40];
        // 17 significant digits bring any double back unchanged, e.g. 0.1 is written as
        // 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.17g", value.real);
        return text;
    }
    case SQLITE_TEXT: {
        std::string quoted = "'";
        for (char c : value.bytes) {
            // Quotes are doubled: it's becomes 'it''s'.
            if (c == '\'')
                quoted += '\'';
            quoted += c;
        }
        return quoted + "'";
    }
    case SQLITE_BLOB: {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex = "X'";
        for (unsigned char c : value.bytes) {
            // Each byte becomes two upper-case hex digits, so the bytes 0x01 0xFF render as
            // X'01FF'.
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        return hex + "'";
    }
    default: return "NULL";
    }
}

}  // namespace

std::vector<DbTableDump> DumpSchema(sqlite3* connection, const std::string& schema)
{
    std::string quotedSchema = Database::QuoteIdentifier(schema);
    // sqlite's internal tables such as sqlite_sequence and sqlite_stat1 are also listed with type
    // 'table'.
    std::string listSql = "SELECT name, sql FROM " + quotedSchema + ".sqlite_master WHERE type='table'";
    Statement list(connection, listSql);
    std::vector<DbTableDump> dump;
    while (list.Step()) {
        DbTableDump table;
        table.name = list.Text(0);
        table.createSql = list.Text(1);
        // SELECT * gives the column names in declared order even for a table without rows.
        Statement rows(connection, "SELECT * FROM " + quotedSchema + "." + Database::QuoteIdentifier(table.name));
        for (int i = 0; i < rows.ColumnCount(); ++i)
            table.columns.push_back(rows.ColumnName(i));
        while (rows.Step()) {
            std::vector<DbDumpValue> row;
            for (int i = 0; i < rows.ColumnCount(); ++i)
                row.push_back(rows.Value(i));
            table.rows.push_back(std::move(row));
        }
        dump.push_back(std::move(table));
    }
    if (dump.empty())
        RAISE_XEXCEPTION(1, DbErrors::EMPTY_RESULT, 0, listSql);
    return dump;
}

void RebuildDatabaseFile(const std::string& path, const std::vector<DbTableDump>& dump)
{
    Connection connection(path);
    sqlite3* db = connection.get();
    // All tables are written in one transaction; a failure part-way commits nothing.
    Run(db, "BEGIN");
    for (const DbTableDump& table : dump) {
        if (table.IsInternal())
            continue;
        // The table's own CREATE text carries its constraints and AUTOINCREMENT over.
        Run(db, table.createSql);
        InsertRows(db, table);
    }
    // sqlite's own tables come last: replaying the user tables has already
    // filled sqlite_sequence, and the kept rows (which may count past rows
    // deleted long ago) replace what that wrote.
    bool analyzed = false;
    for (const DbTableDump& table : dump) {
        if (!table.IsInternal())
            continue;
        // The sqlite_stat tables exist only once ANALYZE has made them, so it runs once, before
        // the first such table is met.
        if (table.name.rfind("sqlite_stat", 0) == 0 && !analyzed) {
            Run(db, "ANALYZE");
            analyzed = true;
        }
        // A stat table this sqlite does not create (sqlite_stat4 in a build without it, for
        // example) cannot take its rows.
        if (!TableExists(db, table.name)) {
            TraceClass::__Trace__(2, __func__, "Rows of '%s' are not carried over: this sqlite keeps no such table",
                                  table.name.c_str());
            continue;
        }
        // Clears what the replay or ANALYZE wrote before the kept rows go in.
        Run(db, "DELETE FROM " + Database::QuoteIdentifier(table.name));
        InsertRows(db, table);
    }
    Run(db, "COMMIT");
}

std::vector<std::string> RenderDumpAsSql(const std::string& schema, const std::vector<DbTableDump>& dump,
                                         bool dropTables)
{
    std::string quotedSchema = Database::QuoteIdentifier(schema);
    std::vector<std::string> statements;
    // One multi-row INSERT per table: two rows give INSERT INTO "s"."t" ("a", "b") VALUES, a
    // newline, (1,'x'), a newline, (2,NULL) and ";".
    auto addRows = [&](const DbTableDump& table, const std::string& fullName) {
        if (table.rows.empty())
            return;
        std::string insert = "INSERT INTO " + fullName + " (";
        for (size_t i = 0; i < table.columns.size(); ++i)
            insert += (i ? ", " : "") + Database::QuoteIdentifier(table.columns[i]);
        insert += ") VALUES \n";
        for (size_t r = 0; r < table.rows.size(); ++r) {
            insert += r ? ",\n(" : "(";
            for (size_t i = 0; i < table.rows[r].size(); ++i)
                insert += (i ? "," : "") + RenderValue(table.rows[r][i]);
            insert += ")";
        }
        insert += ";\n";
        statements.push_back(insert);
    };

    for (const DbTableDump& table : dump) {
        if (table.IsInternal())
            continue;
        std::string fullName = quotedSchema + "." + Database::QuoteIdentifier(table.name);
        // Dropping first lets the script run against a schema that already holds the tables.
        if (dropTables)
            statements.push_back("DROP TABLE IF EXISTS " + fullName + ";");
        std::string create = table.createSql;
        // Only the first match is qualified: CREATE TABLE t(a) becomes CREATE TABLE "s".t(a); a
        // text without that exact spelling is left as it is.
        replaceStr(create, "CREATE TABLE ", "CREATE TABLE " + quotedSchema + ".");
        statements.push_back(create + ";");
        addRows(table, fullName);
    }
    // As in a rebuild: sqlite's own tables last, their rows replacing what
    // the inserts above wrote.
    bool analyzed = false;
    for (const DbTableDump& table : dump) {
        // Internal tables without rows are left out here, so their contents are not cleared.
        if (!table.IsInternal() || table.rows.empty())
            continue;
        if (table.name.rfind("sqlite_stat", 0) == 0 && !analyzed) {
            // ANALYZE of the schema creates its stat tables before their rows are deleted and
            // replaced.
            statements.push_back("ANALYZE " + quotedSchema + ";");
            analyzed = true;
        }
        std::string fullName = quotedSchema + "." + Database::QuoteIdentifier(table.name);
        statements.push_back("DELETE FROM " + fullName + ";");
        addRows(table, fullName);
    }
    return statements;
}
