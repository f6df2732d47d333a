/*
 * Keeps one process-wide SQLite connection whose main schema is in memory, and attaches each
 * namespace's .db file under its own schema name. Init_ opens the connection and attaches globals.
 * Other namespaces attach from their file only after AllowUnsignedNamespace, or through
 * AttachVerified, which loads the signature-checked bytes instead of the file. Attach and Detach
 * keep the attached and verified name sets in step with the connection, and CloseConnection clears
 * both. Queries run through DbQueryResult objects bound to that connection, and parameter lookups
 * merge several namespaces' tables, the last one named taking precedence.
 */
#include "Core/xCore/xCore.Shared/Database/Database.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Core/xCore/xCore.Shared/Database/AuthenticationUtils.h"
#include "Core/xCore/xCore.Shared/Database/DbErrorCodes.h"
#include "Core/xCore/xCore.Shared/Database/InstrumentDbAuthenticator.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

int dbNOPcallback(void*, int, char**, char**)
{
    return 0;
}

// Errno of a failed open for reading, 0 when the file can be read. The file
// is only opened and closed, never through sqlite, so nothing gets created.
int CanReadFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return errno ? errno : ENOENT;
    std::fclose(file);
    return 0;
}

}  // namespace

Database* Database::GetInstance()
{
    // Never destroyed: table objects and query results held by other
    // singletons may outlive any static destruction order.
    static Database* instance = new Database();
    return instance;
}

// The clock defaults to wall-clock time; SetClock can replace it.
Database::Database() : clock([] { return std::time(nullptr); })
{
}

std::string Database::FilePath(const std::string& folder, const std::string& name)
{
    return folder + "/" + name + ".db";
}

// Only ASCII letters, digits and underscore, at least one character. Every namespace is checked
// this way before it is pasted into SQL, even when quoted.
bool Database::IsValidNamespace(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::string Database::QuoteIdentifier(const std::string& name)
{
    // Embedded double quotes are doubled, so a"b becomes "a""b" and reads back as one identifier.
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string Database::PlainFilePath(const std::string& path)
{
    // A path starting with "file:", in any case, gets "./" in front so SQLite cannot take it as a
    // URI filename: "file:x.db" becomes "./file:x.db".
    if (path.size() >= 5 && strncasecmp(path.c_str(), "file:", 5) == 0)
        return "./" + path;
    return path;
}

void Database::CheckNamespace(const std::string& name)
{
    if (!IsValidNamespace(name))
        RAISE_XEXCEPTION(1, DbErrors::INVALID_NAMESPACE, 0, "Provided namespace: " + name);
}

std::string Database::QualifiedTable(const std::string& nameSpace, const std::string& table)
{
    CheckNamespace(nameSpace);
    return QuoteIdentifier(nameSpace) + "." + QuoteIdentifier(table);
}

void Database::SetClock(std::function<std::time_t()> newClock)
{
    // An empty function restores the default time source.
    clock = newClock ? std::move(newClock) : [] { return std::time(nullptr); };
}

void Database::Init_(const std::string& dbFolder)
{
    // A second call while the connection is open is a no-op, even with a different folder.
    if (connection)
        return;
    TraceClass::__Trace__(4, __func__, "Initializing database with path: %s", dbFolder.c_str());
    folder = dbFolder;

    // Checked before anything is opened, so a missing globals file raises GLOBALS_MISSING without
    // leaving a connection behind.
    int err = CanReadFile(FilePath(folder, GLOBALS_NAMESPACE));
    if (err != 0) {
        TraceClass::__Trace__(4, __func__, "Error openning globals.db: %d", err);
        RAISE_XEXCEPTION(1, DbErrors::GLOBALS_MISSING, 0, "");
    }

    // The main schema lives in memory; every namespace is an attached schema.
    int rc = sqlite3_open(":memory:", &connection);
    if (rc != SQLITE_OK) {
        lastError = "sqlite3_open failed. rc = " + std::to_string(rc);
        // sqlite3_open can return a handle even when it fails, and that handle must still be
        // closed.
        sqlite3_close(connection);
        connection = nullptr;
        RAISE_XEXCEPTION(0, DbErrors::OPEN_FAILED, rc, lastError);
    }

    // A half-open store would make every later Init_ a no-op over a
    // connection without "globals": close it so the next call starts over.
    try {
        Attach(GLOBALS_NAMESPACE);
        CheckDBIntegrity(GLOBALS_NAMESPACE, folder);
    } catch (...) {
        CloseConnection();
        throw;
    }
}

void Database::CloseConnection()
{
    if (connection) {
        // Statements still held by table objects keep the handle alive as a
        // zombie until they are finalized.
        sqlite3_close_v2(connection);
        connection = nullptr;
    }
    // The name sets are cleared even when no connection is open, so they never list schemas of a
    // closed connection.
    attachedNamespaces.clear();
    verifiedNamespaces.clear();
}

void Database::Fini()
{
    CloseConnection();
    folder.clear();
    lastError.clear();
    unsignedAllowed.clear();
    // Fini resets all state, so a later Init_ starts afresh, possibly from another folder.
    dbVersion = 0;
    dbVersionSet = false;
    SetClock(nullptr);
}

void Database::Attach(const std::string& name)
{
    Attach(name, folder);
}

void Database::Attach(const std::string& name, const std::string& dbFolder)
{
    CheckNamespace(name);
    // An attached name returns before the permission check, so withdrawing permission does not
    // detach it.
    if (attachedNamespaces.count(name))
        return;
    CheckAttachAllowed(name);
    AttachFile(name, dbFolder, true);
}

void Database::AllowUnsignedNamespace(const std::string& name)
{
    CheckNamespace(name);
    // The permission is counted: two Allow calls need two Withdraw calls before the namespace can
    // no longer attach. Withdrawing an unknown name does nothing.
    ++unsignedAllowed[name];
}

void Database::WithdrawUnsignedNamespace(const std::string& name)
{
    auto allowed = unsignedAllowed.find(name);
    if (allowed != unsignedAllowed.end() && --allowed->second <= 0)
        unsignedAllowed.erase(allowed);
}

void Database::CheckAttachAllowed(const std::string& name) const
{
    // Apart from globals, only names with an Allow count above zero may be attached from a file.
    if (name == GLOBALS_NAMESPACE || unsignedAllowed.count(name))
        return;
    RAISE_XEXCEPTION(1, DbErrors::NOT_AUTHENTICATED, 0,
                     "Namespace " + name + " must be attached through its signature check");
}

void Database::RunAttachStatement(const std::string& name, const std::string& path)
{
    if (!connection) {
        lastError = "The database is not open";
        RAISE_XEXCEPTION(1, DbErrors::ATTACH_FAILED, SQLITE_MISUSE, lastError);
    }
    // The path is bound, never pasted: a folder may hold any character.
    std::string sql = "ATTACH DATABASE ?1 AS " + QuoteIdentifier(name) + ";";
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(statement, 1, path.c_str(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    // The message is read before finalize, and finalize runs on every path, including a failed
    // prepare that leaves the statement null.
    if (rc != SQLITE_OK)
        lastError = sqlite3_errmsg(connection);
    sqlite3_finalize(statement);
    if (rc != SQLITE_OK)
        RAISE_XEXCEPTION(1, DbErrors::ATTACH_FAILED, rc, lastError);
}

void Database::AttachFile(const std::string& name, const std::string& dbFolder, bool checkIntegrity)
{
    std::string path = FilePath(dbFolder, name);
    int err = CanReadFile(path);
    // Raises ATTACH_FAILED carrying the errno of the failed open, such as ENOENT for an absent
    // file.
    if (err != 0)
        RAISE_XEXCEPTION(2, DbErrors::ATTACH_FAILED, err, "Unable to read db file");
    RunAttachStatement(name, PlainFilePath(path));
    // Recorded before the integrity check, so a failed check leaves the namespace attached.
    attachedNamespaces.insert(name);
    if (checkIntegrity)
        CheckDBIntegrity(name, dbFolder);
}

void Database::AttachVerified(const std::string& name, InstrumentDbAuthenticator& authenticator)
{
    CheckNamespace(name);
    if (attachedNamespaces.count(name))
        return;

    std::string content;
    // content receives the file bytes the authenticator verified.
    if (!authenticator.VerifyDb(name, content))
        RAISE_XEXCEPTION(1, DbErrors::NOT_AUTHENTICATED, 0, "Database " + name + " failed its signature check");

    // The file could be swapped between the check and an attach by name, so
    // the verified bytes themselves become the schema.
    RunAttachStatement(name, ":memory:");
    // Because of FREEONCLOSE, SQLite frees the copied buffer when the schema closes; RESIZEABLE
    // lets writes grow it.
    auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(content.size()));
    if (buffer)
        std::memcpy(buffer, content.data(), content.size());
    int rc = buffer ? sqlite3_deserialize(connection, name.c_str(), buffer, static_cast<sqlite3_int64>(content.size()),
                                          static_cast<sqlite3_int64>(content.size()),
                                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE)
                    : SQLITE_NOMEM;
    // Recorded before rc is checked, so the Detach below, which ignores unknown names, actually
    // drops the empty in-memory schema.
    attachedNamespaces.insert(name);
    // Keeps the SHA-256 of exactly the bytes attached. GetVerifiedDigest returns it, or an empty
    // string for names not attached this way.
    verifiedNamespaces[name] = AuthenticationUtils::Sha256(content);
    if (rc != SQLITE_OK) {
        lastError = sqlite3_errmsg(connection);
        Detach(name);
        RAISE_XEXCEPTION(1, DbErrors::ATTACH_FAILED, rc, lastError);
    }
    try {
        // Runs over the attached schema. Any failure detaches it, so a later AttachVerified starts
        // over.
        CheckDBIntegrity(name, authenticator.GetDbFolder());
    } catch (...) {
        Detach(name);
        throw;
    }
}

void Database::Detach(const std::string& name)
{
    // Unknown names return quietly; a failed DETACH raises and leaves both sets unchanged.
    if (!attachedNamespaces.count(name))
        return;
    std::string sql = "DETACH DATABASE " + QuoteIdentifier(name) + ";";
    int rc = sqlite3_exec(connection, sql.c_str(), dbNOPcallback, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        lastError = sqlite3_errmsg(connection);
        RAISE_XEXCEPTION(1, DbErrors::DETACH_FAILED, rc, lastError);
    }
    attachedNamespaces.erase(name);
    verifiedNamespaces.erase(name);
}

std::string Database::GetVerifiedDigest(const std::string& name) const
{
    auto it = verifiedNamespaces.find(name);
    return it == verifiedNamespaces.end() ? std::string() : it->second;
}

bool Database::IsNamespaceAttached(const std::string& name) const
{
    return attachedNamespaces.count(name) != 0;
}

void Database::Create(const std::string& name)
{
    Create(name, folder);
}

void Database::Create(const std::string& name, const std::string& dbFolder)
{
    CheckNamespace(name);
    // Checked before the file is made, so a disallowed name creates nothing on disk.
    CheckAttachAllowed(name);
    std::string path = PlainFilePath(FilePath(dbFolder, name));
    sqlite3* temporary = nullptr;
    // sqlite3_open creates the file when it is absent. The handle is closed at once and the file
    // attached through the normal path, which includes its integrity check.
    int rc = sqlite3_open(path.c_str(), &temporary);
    if (rc != SQLITE_OK) {
        lastError = temporary ? sqlite3_errmsg(temporary) : sqlite3_errstr(rc);
        sqlite3_close(temporary);
        RAISE_XEXCEPTION(0, DbErrors::OPEN_FAILED, rc, lastError);
    }
    sqlite3_close(temporary);
    Attach(name, dbFolder);
}

void Database::ExecuteNonQuery(const std::string& sql)
{
    // The result object is local, so its statement is released when the call returns.
    DbQueryResult result(connection);
    result.Execute(sql);
}

passable_ptr<DbQueryResult> Database::ExecuteQuery(const std::string& sql)
{
    passable_ptr<DbQueryResult> result(new DbQueryResult(connection));
    result->Execute(sql);
    // A query that yields no row raises EMPTY_RESULT carrying the SQL text.
    if (result->EndOfTable())
        RAISE_XEXCEPTION(1, DbErrors::EMPTY_RESULT, 0, sql);
    return result;
}

passable_ptr<DbQueryResult> Database::Prepare(const std::string& sql)
{
    passable_ptr<DbQueryResult> result(new DbQueryResult(connection));
    // Prepared only; the caller binds parameters and runs it.
    result->Prepare(sql);
    return result;
}

bool Database::IsEmptyTable(const std::string& table)
{
    std::string quoted;
    // The name splits at the first dot: "globals.Params" becomes "globals"."Params" once the
    // namespace is checked. A name without a dot is quoted whole.
    size_t dot = table.find('.');
    if (dot == std::string::npos)
        quoted = QuoteIdentifier(table);
    else
        quoted = QualifiedTable(table.substr(0, dot), table.substr(dot + 1));
    DbQueryResult result(connection);
    result.Execute("SELECT * FROM " + quoted);
    bool empty = result.EndOfTable();
    result.Reset();
    return empty;
}

std::string Database::GetStringParameter(const std::string& namespaces, const std::string& key)
{
    // "chip_globals" names two namespaces, chip and globals.
    std::vector<std::string> names = splitter.split(namespaces, '_');
    if (names.empty())
        RAISE_XEXCEPTION(1, DbErrors::INVALID_NAMESPACE, 0, "Provided namespace: " + namespaces);
    for (const std::string& name : names)
        CheckNamespace(name);

    // The key is bound: pasted between double quotes, a key such as "Key"
    // would read as the column and match every row.
    std::string sql;
    if (names.size() == 1) {
        sql = "SELECT Key, Value FROM " + QualifiedTable(names[0], PARAMETERS_TABLE) + " WHERE Key = @key;";
    } else {
        std::string values = " __keys__.Key, COALESCE(";
        std::string keys = " (";
        std::string joins = " ";
        // Built from the last name down, so COALESCE lists the last-named table first. For
        // "globals_chip" the query takes chip's Value before globals', over the union of both
        // tables' keys.
        for (size_t i = names.size(); i-- > 0;) {
            std::string table = QualifiedTable(names[i], PARAMETERS_TABLE);
            bool last = i == 0;
            values += table + ".Value" + (last ? "" : ", ");
            keys += "SELECT Key FROM " + table + (last ? "" : " UNION ");
            joins += "LEFT JOIN " + table + " ON " + table + ".Key = __keys__.Key ";
        }
        values += ") ";
        keys += ") as __keys__ ";
        sql = "SELECT" + values + "FROM" + keys + joins + " WHERE __keys__.Key = @key;";
    }

    passable_ptr<DbQueryResult> result = Prepare(sql);
    result->SetParameter(1, key);
    result->Execute();
    if (result->EndOfTable())
        RAISE_XEXCEPTION(1, DbErrors::EMPTY_RESULT, 0, sql);
    // Column 1 is Value in the single-namespace query and the COALESCE in the merged one; column 0
    // is the key.
    std::string value = result->Column(1)->AsString();
    result->Reset();
    return value;
}

double Database::GetDoubleParameter(const std::string& namespaces, const std::string& key)
{
    return std::to_num<double>(GetStringParameter(namespaces, key));
}

int Database::GetIntParameter(const std::string& namespaces, const std::string& key)
{
    return std::to_num<int>(GetStringParameter(namespaces, key));
}

unsigned int Database::GetUintParameter(const std::string& namespaces, const std::string& key)
{
    return std::to_num<unsigned int>(GetStringParameter(namespaces, key));
}

void Database::SetDBVersion(double version)
{
    dbVersion = version;
    dbVersionSet = true;
}

double Database::GetDBVersion() const
{
    // Raises until SetDBVersion runs, and again after Fini clears it.
    if (!dbVersionSet)
        RAISE_XEXCEPTION(1, DbErrors::NO_DB_VERSION, 0, "");
    return dbVersion;
}
