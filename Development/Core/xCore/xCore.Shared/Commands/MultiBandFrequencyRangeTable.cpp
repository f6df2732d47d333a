/*
 * Prepares the SQL for the namespace-qualified "MultiBandFrequencyRangeTable" and reads all of its
 * rows as band records. The constructor builds every statement text before PrepareQueries and
 * sizes the row buffer to the three columns. GetAllFrequencyRangeInfo reruns the prepared
 * select-all statement.
 */
#include "Core/xCore/xCore.Shared/Commands/MultiBandFrequencyRangeTable.h"

#include "Core/xCore/xCore.Shared/Database/Database.h"

MultiBandFrequencyRangeTable::MultiBandFrequencyRangeTable(const std::string& nameSpace) : DatabaseTable(nameSpace)
{
    fullTableName = Database::QualifiedTable(nameSpace, "MultiBandFrequencyRangeTable");
    const std::string& name = fullTableName;
    // StartFrequencyInMHz is the primary key, so no two bands share a start frequency, and the
    // lookup and update statements address a row by it.
    createSql = "CREATE TABLE IF NOT EXISTS " + name +
                " (StartFrequencyInMHz NUMERIC, EndFrequencyInMHz NUMERIC, TuneFrequencyCommandAppID TEXT, "
                "PRIMARY KEY (StartFrequencyInMHz))";
    dropSql = "DROP TABLE IF EXISTS " + name;
    lookupSql = "SELECT * FROM " + name + " WHERE StartFrequencyInMHz = @k0";
    updateSql = "UPDATE " + name +
                " SET EndFrequencyInMHz = @c0, TuneFrequencyCommandAppID = @c1 WHERE StartFrequencyInMHz = @k0";
    insertSql = "INSERT INTO " + name + " VALUES(@v0, @v1, @v2)";
    countSql = "SELECT COUNT(*) FROM " + name;
    selectAllSql = "SELECT StartFrequencyInMHz, EndFrequencyInMHz, TuneFrequencyCommandAppID FROM " + name;
    PrepareQueries();
    // There is one slot for each of the three columns.
    rowValues.resize(3);
}

MultiBandFrequencyRangeTable::~MultiBandFrequencyRangeTable() = default;

std::vector<std::shared_ptr<FrequencyRangeInfo>> MultiBandFrequencyRangeTable::GetAllFrequencyRangeInfo()
{
    // A prepared statement, not ExecuteQuery: a table without bands is a
    // valid answer, not an error.
    std::vector<std::shared_ptr<FrequencyRangeInfo>> bands;
    DbQueryResult& rows = *selectAllQuery;
    // Every call shares the same statement, so it is reset before each run.
    rows.Reset();
    for (rows.Execute(); !rows.EndOfTable(); rows.NextRow()) {
        auto band = std::make_shared<FrequencyRangeInfo>();
        // Columns 0 to 2 are start, end and id, because the select-all statement names them in
        // that order.
        band->start = rows.Column(0)->AsDouble();
        band->end = rows.Column(1)->AsDouble();
        band->appId = rows.Column(2)->AsString();
        bands.push_back(std::move(band));
    }
    return bands;
}
