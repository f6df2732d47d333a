#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

// A namespace's tables and rows as values of their own storage class, so a
// rebuild can bind them back unchanged.
struct DbDumpValue {
    int type = 0;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // text or blob
};

struct DbTableDump {
    std::string name;
    std::string createSql;  // as stored in sqlite_master
    std::vector<std::string> columns;
    std::vector<std::vector<DbDumpValue>> rows;
    // sqlite's own tables (sqlite_sequence, sqlite_stat1, ...) cannot be
    // created by a statement; only their rows are carried over.
    bool IsInternal() const { return name.rfind("sqlite_", 0) == 0; }
};

// The tables of attached schema `schema`, in sqlite_master order; indexes,
// views and triggers are not part of it. No table at all raises 0x30001.
std::vector<DbTableDump> DumpSchema(sqlite3* connection, const std::string& schema);

// Creates the database file `path` (which must not exist) from a dump on a
// connection of its own.
void RebuildDatabaseFile(const std::string& path, const std::vector<DbTableDump>& dump);

// The dump as SQL text naming the tables inside `schema`.
std::vector<std::string> RenderDumpAsSql(const std::string& schema, const std::vector<DbTableDump>& dump,
                                         bool dropTables);
