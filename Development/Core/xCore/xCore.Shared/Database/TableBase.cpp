/*
 * Maps a numeric sqlite table with up to five key columns onto prepared statements and reads its
 * rows as doubles. Init splits the comma-separated column and key lists and builds every SQL text.
 * PrepareQueries compiles them, and the first lookup, row walk or write runs it if it has not run
 * yet. A lookup binds the keys, runs one of four statements and keeps it as currentResult, which
 * GetColumn, GetRowValues and NextRow then read; GetColumn skips the query when the type and keys
 * match the cached ones. SetColumn stages a row in rowValues, seeded from the current row, and
 * Update or Insert writes it and drops the cached lookup.
 */
#include "Core/xCore/xCore.Shared/Database/TableBase.h"

#include <cmath>
#include <limits>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/DbErrorCodes.h"
#include "Libraries/ProjectUtils/XException.h"

// Brace list of the 25 output pointers, so outputs[j] is the parameter c(j+1).
#define TABLE_ROW_OUTPUT_ARRAY                                                                                  \
    {                                                                                                           \
        c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20, c21, c22, c23, \
            c24, c25                                                                                            \
    }

namespace {

// Puts the separator only between parts, so {"a = @k0", "b = @k1"} with " AND " gives "a = @k0 AND
// b = @k1"; no parts give an empty string.
std::string Join(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? separator : "") + parts[i];
    return text;
}

}  // namespace

TableBase::TableBase(Database* database, const std::string& nameSpace, const std::string& tableName,
                     const std::string& columns, const std::string& keys)
    : tableName(tableName), columnsText(columns), keysText(keys)
{
    Init(database, nameSpace);
}

TableBase::TableBase(const std::string& tableName, const std::string& columns, const std::string& keys)
    : tableName(tableName), columnsText(columns), keysText(keys)
{
}

TableBase::~TableBase() = default;

// Replaces the names and lists given to the constructor, then rebuilds all state and SQL through
// the two-argument Init.
void TableBase::Init(Database* newDatabase, const std::string& nameSpace, const std::string& newTableName,
                     const std::string& columns, const std::string& keys)
{
    tableName = newTableName;
    columnsText = columns;
    keysText = keys;
    Init(newDatabase, nameSpace);
}

// Resets every lookup, cursor and staging flag, so a table initialised again starts with no
// current row and with statements still to prepare.
void TableBase::Init(Database* newDatabase, const std::string& nameSpace)
{
    // The namespace may be an instrument id read from a USB descriptor.
    std::string table = Database::QualifiedTable(nameSpace, tableName);
    // Used only as the name in raised errors; the SQL itself uses the qualified name from
    // Database.
    fullTableName = nameSpace + "." + tableName;
    database = newDatabase;

    lastLookupType = NO_LOOKUP;
    rowCursor = 0;
    rowLoaded = false;
    queriesPrepared = false;
    currentResult = nullptr;

    // Keys are column names too; the header's rule that keys lead the column list is what lets
    // Update bind rowValues[0..m-1] as keys.
    columnNames = splitter.split(columnsText, ',');
    keyNames = splitter.split(keysText, ',');
    rowValues.assign(columnNames.size(), 0.0);
    // NaN never compares equal, so a fresh cache can match no later GetColumn call.
    cachedKeys.assign(MAX_KEYS, std::numeric_limits<double>::quiet_NaN());

    size_t m = keyNames.size();
    std::vector<std::string> columnsDecl;
    for (const std::string& column : columnNames)
        columnsDecl.push_back(column + " NUMERIC, ");
    std::vector<std::string> equal, atMost, atLeast, descending, ascending;
    for (size_t j = 0; j < m; ++j) {
        std::string index = std::to_string(j);
        // Every statement names key j "@kj"; sqlite gives one index to each distinct name, in
        // order of first appearance, so keys bind as parameters 1 to m in every lookup.
        equal.push_back(keyNames[j] + " = @k" + index);
        atMost.push_back(keyNames[j] + " <= @k" + index);
        atLeast.push_back(keyNames[j] + " >= @k" + index);
        descending.push_back(keyNames[j] + " DESC");
        ascending.push_back(keyNames[j] + " ASC");
    }
    std::vector<std::string> sets;
    // Only the non-key columns are assigned, named @v0 onward; with columns "port,freq,gain" and
    // keys "port,freq" this gives "gain = @v0".
    for (size_t i = m; i < columnNames.size(); ++i)
        sets.push_back(columnNames[i] + " = @v" + std::to_string(i - m));
    std::vector<std::string> values;
    for (size_t i = 0; i < columnNames.size(); ++i)
        values.push_back("@v" + std::to_string(i));

    // Example: columns "port,gain" and keys "port" give "CREATE TABLE IF NOT EXISTS t(port
    // NUMERIC, gain NUMERIC, PRIMARY KEY (port))".
    createSql = "CREATE TABLE IF NOT EXISTS " + table + "(" + Join(columnsDecl, "") + "PRIMARY KEY (" + keysText + "))";
    dropSql = "DROP TABLE IF EXISTS " + table;
    exactSql = "SELECT * FROM " + table + " WHERE " + Join(equal, " AND ");
    belowSql = "SELECT * FROM " + table + " WHERE " + Join(atMost, " AND ") + " ORDER BY " + Join(descending, ", ") +
               " LIMIT 1";
    // Without an order the row would be whichever sqlite happens to produce
    // first, which depends on the indexes the file carries.
    aboveSql = "SELECT * FROM " + table + " WHERE " + Join(atLeast, " AND ") + " ORDER BY " + Join(ascending, ", ") +
               " LIMIT 1";
    // Yields at most two rows, the below row and then the above row; both halves use the same @k
    // names, so one binding serves both, and an exact match appears in each half.
    nearestSql = "SELECT * FROM (" + belowSql + ") UNION ALL SELECT * FROM(" + aboveSql + ")";
    // The @v names come before the @k names in the text, so the values take parameters 1 to n-m
    // and the keys take n-m+1 to n.
    updateSql = "UPDATE " + table + " SET " + Join(sets, ", ") + " WHERE " + Join(equal, " AND ");
    // Values bind positionally in column order, keys first.
    insertSql = "INSERT INTO " + table + " VALUES(" + Join(values, ", ") + ")";
    countSql = "SELECT COUNT(*) FROM " + table;
    selectAllSql = "SELECT * FROM " + table;
}

void TableBase::PrepareQueries()
{
    // The statements below replace the ones a lookup may still stand on.
    currentResult = nullptr;
    ForgetLookup();
    rowCursor = 0;
    // Cleared before preparing, so if a Prepare raises, the next lookup or write prepares
    // everything again.
    queriesPrepared = false;
    selectAllQuery = database->Prepare(selectAllSql);
    exactQuery = database->Prepare(exactSql);
    belowQuery = database->Prepare(belowSql);
    aboveQuery = database->Prepare(aboveSql);
    nearestQuery = database->Prepare(nearestSql);
    updateQuery = database->Prepare(updateSql);
    insertQuery = database->Prepare(insertSql);
    queriesPrepared = true;
}

void TableBase::ForgetLookup()
{
    // NO_LOOKUP lies outside LOOKUP_TYPE's values 0 to 3, so no GetColumn type can match it.
    lastLookupType = NO_LOOKUP;
    cachedKeys.assign(MAX_KEYS, std::numeric_limits<double>::quiet_NaN());
}

void TableBase::Create()
{
    database->ExecuteNonQuery(createSql);
}

void TableBase::Drop()
{
    // sqlite refuses to drop a table that one of our statements still reads.
    for (DbQueryResult* statement : {exactQuery.get(), belowQuery.get(), aboveQuery.get(), nearestQuery.get(),
                                     updateQuery.get(), insertQuery.get(), selectAllQuery.get()})
        if (statement)
            statement->Reset();
    // The row walk must execute again after a drop, and no cached lookup may be reused.
    rowCursor = 0;
    ForgetLookup();
    database->ExecuteNonQuery(dropSql);
}

void TableBase::LookupImp(LOOKUP_TYPE type, double k1, double k2, double k3, double k4, double k5)
{
    // Statements are prepared on first use, so a table can be built before its database file holds
    // the table.
    if (!queriesPrepared)
        PrepareQueries();
    DbQueryResult* statement = nullptr;
    switch (type) {
    case LOOKUP_EXACT: statement = exactQuery.get(); break;
    case LOOKUP_NEAREST_BELOW: statement = belowQuery.get(); break;
    case LOOKUP_NEAREST_ABOVE: statement = aboveQuery.get(); break;
    case LOOKUP_NEAREST_BOTH: statement = nearestQuery.get(); break;
    // An unknown type changes no state and binds nothing.
    default: return;
    }

    // Cleared before executing, so a lookup that raises leaves no keys for GetColumn to match.
    ForgetLookup();
    statement->SetParameters();
    // A NaN first key is bound as NULL, which no SQL comparison matches, so such a lookup ends in
    // the not-found raise.
    if (std::isnan(k1))
        statement->SetParameterNULL(1);
    else
        statement->SetParameter(1, k1);
    // Keys 2 to 5 are bound as parameters 2 to 5 only when they are not NaN.
    const double others[] = {k2, k3, k4, k5};
    for (int i = 0; i < 4; ++i)
        if (!std::isnan(others[i]))
            statement->SetParameter(i + 2, others[i]);
    statement->Execute();
    // Set before the empty check, so after a failed lookup currentResult stands on an ended
    // statement, which GetColumn's row check refuses.
    currentResult = statement;

    // Every type refuses an empty answer: a row read from a lookup that found
    // none would be whatever sqlite gives for a reset statement.
    if (statement->EndOfTable())
        RAISE_XEXCEPTION(1, DbErrors::KEY_NOT_FOUND, 0, "");

    // Remembered here rather than in GetColumn, so a lookup made directly
    // never leaves GetColumn reading another lookup's row under old keys.
    lastLookupType = type;
    cachedKeys = {k1, k2, k3, k4, k5};
}

double TableBase::GetColumn(int index, LOOKUP_TYPE type, double k1, double k2, double k3, double k4, double k5)
{
    const double keys[] = {k1, k2, k3, k4, k5};
    // The cached row is reused only while it still exists and the type and first key match; a NaN
    // first key never equals itself, so it always queries again.
    bool holds = currentResult && !currentResult->EndOfTable() && type == lastLookupType && k1 == cachedKeys[0];
    for (int i = 1; i < MAX_KEYS && holds; ++i)
        holds = std::isnan(keys[i]) || keys[i] == cachedKeys[static_cast<size_t>(i)];
    if (!holds)
        LookupImp(type, k1, k2, k3, k4, k5);
    // Covers a LookupImp that returned without executing.
    if (!currentResult || currentResult->EndOfTable())
        RAISE_XEXCEPTION(1, DbErrors::NO_ROW, 0, fullTableName);
    // Because GetColumn checks only the keys, after NextRow it reads the advanced row, such as the
    // above row of LOOKUP_NEAREST_BOTH.
    return currentResult->Column(index - 1)->AsDouble();
}

void TableBase::ReadRow(DbQueryResult& result, double* const outputs[MAX_ROW_OUTPUTS])
{
    if (result.EndOfTable())
        RAISE_XEXCEPTION(1, DbErrors::NO_ROW, 0, fullTableName);
    // Column j of the row goes to outputs[j]; a null output skips that column, so GetRowValues(&a,
    // nullptr, &c) reads columns 0 and 2.
    for (int j = 0; j < MAX_ROW_OUTPUTS; ++j)
        if (outputs[j])
            *outputs[j] = result.Column(j)->AsDouble();
}

void TableBase::GetRowValues(double* c1, double* c2, double* c3, double* c4, double* c5, double* c6, double* c7,
                             double* c8, double* c9, double* c10, double* c11, double* c12, double* c13, double* c14,
                             double* c15, double* c16, double* c17, double* c18, double* c19, double* c20,
                             double* c21, double* c22, double* c23, double* c24, double* c25)
{
    // Reads the row the last lookup or NextRow left, without moving the statement.
    double* const outputs[MAX_ROW_OUTPUTS] = TABLE_ROW_OUTPUT_ARRAY;
    if (!currentResult)
        RAISE_XEXCEPTION(1, DbErrors::NO_ROW, 0, fullTableName);
    ReadRow(*currentResult, outputs);
}

void TableBase::NextRow()
{
    if (!currentResult)
        RAISE_XEXCEPTION(1, DbErrors::NO_STATEMENT, 0, "");
    // Moves the current statement only; the GetColumn cache still matches, so later reads see the
    // next row.
    currentResult->NextRow();
}

unsigned int TableBase::GetRowCount()
{
    // Runs a new COUNT query on each call; the prepared statements are not used.
    return database->ExecuteQuery(countSql)->Column(0)->AsUInt();
}

void TableBase::GetRowAt(int row, double* c1, double* c2, double* c3, double* c4, double* c5, double* c6, double* c7,
                         double* c8, double* c9, double* c10, double* c11, double* c12, double* c13, double* c14,
                         double* c15, double* c16, double* c17, double* c18, double* c19, double* c20, double* c21,
                         double* c22, double* c23, double* c24, double* c25)
{
    double* const outputs[MAX_ROW_OUTPUTS] = TABLE_ROW_OUTPUT_ARRAY;
    if (!queriesPrepared)
        PrepareQueries();
    // rowCursor is the 1-based row the walk statement stands on, 0 when it has not run. Going
    // backwards or past the end executes again from row 1: after GetRowAt(3), GetRowAt(4) steps
    // once and GetRowAt(2) starts over.
    if (rowCursor == 0 || rowCursor > row || selectAllQuery->EndOfTable()) {
        selectAllQuery->SetParameters();
        selectAllQuery->Execute();
        rowCursor = 1;
    }
    // Steps forward until the requested row or the end, counting each step.
    while (rowCursor < row && !selectAllQuery->EndOfTable()) {
        selectAllQuery->NextRow();
        ++rowCursor;
    }
    // Past the end the statement has started over; the next walk must too.
    if (row < 1 || selectAllQuery->EndOfTable()) {
        rowCursor = 0;
        RAISE_XEXCEPTION(1, DbErrors::NO_ROW, row, fullTableName);
    }
    ReadRow(*selectAllQuery, outputs);
}

void TableBase::SetColumn(int index, double value)
{
    // The first SetColumn after Init or a write copies the current row into rowValues, so edits
    // build on the looked-up row; with no current row the earlier staged values stay.
    if (!rowLoaded) {
        if (currentResult && !currentResult->EndOfTable())
            for (size_t j = 0; j < rowValues.size(); ++j)
                rowValues[j] = currentResult->Column(static_cast<int>(j))->AsDouble();
        rowLoaded = true;
    }
    // at() throws for an index outside 1 to the column count, 0 included.
    rowValues.at(static_cast<size_t>(index - 1)) = value;
}

void TableBase::Update()
{
    if (!queriesPrepared)
        PrepareQueries();
    // A lookup still standing on a row of this table would see the write.
    if (currentResult)
        currentResult->Reset();
    size_t n = rowValues.size();
    size_t m = keyNames.size();
    updateQuery->SetParameters();
    for (size_t i = m; i < n; ++i)
        updateQuery->SetParameter(static_cast<int>(i - m + 1), rowValues[i]);
    // The key columns bind last, matching the WHERE clause. Example: columns "port,freq,gain" with
    // two keys bind gain as 1, port as 2 and freq as 3.
    for (size_t j = 0; j < m && j < n; ++j)
        updateQuery->SetParameter(static_cast<int>(n - m + j + 1), rowValues[j]);
    updateQuery->Execute();
    // The next SetColumn seeds from a row again, and the next GetColumn queries again, so it sees
    // the written values.
    rowLoaded = false;
    ForgetLookup();
}

void TableBase::Insert()
{
    if (!queriesPrepared)
        PrepareQueries();
    if (currentResult)
        currentResult->Reset();
    insertQuery->SetParameters();
    // Keys are written too, so the staged row must hold the new row's keys.
    for (size_t i = 0; i < rowValues.size(); ++i)
        insertQuery->SetParameter(static_cast<int>(i + 1), rowValues[i]);
    insertQuery->Execute();
    rowLoaded = false;
    ForgetLookup();
}
