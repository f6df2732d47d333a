#pragma once

#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/DbQueryResult.h"
#include "Libraries/Infra/StringSplitter.h"
#include "Libraries/Infra/passable_ptr.h"

class Database;

enum LOOKUP_TYPE {
    LOOKUP_EXACT = 0,
    // The row with the greatest keys at or below the given ones, first key first.
    LOOKUP_NEAREST_BELOW = 1,
    // The row with the smallest keys at or above the given ones.
    LOOKUP_NEAREST_ABOVE = 2,
    // The below row, then the above row.
    LOOKUP_NEAREST_BOTH = 3,
};

// Base of the numeric lookup tables (gains by port and frequency, synthesizer
// settings, ...). Every column is NUMERIC and read as a double; the key
// columns are the first columns, in the order of the key list, at most 5.
// Key values that a table does not use are passed as NaN. A lookup that finds
// no row raises 0x3000E, whatever its type; reading with no current row
// raises 0x3000B.
//
// The namespace must be attached already: the table attaches nothing.
#define TABLE_ROW_OUTPUTS                                                                                          \
    double *c1 = nullptr, double *c2 = nullptr, double *c3 = nullptr, double *c4 = nullptr, double *c5 = nullptr,  \
           double *c6 = nullptr, double *c7 = nullptr, double *c8 = nullptr, double *c9 = nullptr,                 \
           double *c10 = nullptr, double *c11 = nullptr, double *c12 = nullptr, double *c13 = nullptr,             \
           double *c14 = nullptr, double *c15 = nullptr, double *c16 = nullptr, double *c17 = nullptr,             \
           double *c18 = nullptr, double *c19 = nullptr, double *c20 = nullptr, double *c21 = nullptr,             \
           double *c22 = nullptr, double *c23 = nullptr, double *c24 = nullptr, double *c25 = nullptr

class TableBase {
public:
    static constexpr int MAX_KEYS = 5;
    static constexpr int MAX_ROW_OUTPUTS = 25;
    static constexpr int NO_LOOKUP = 4;

    TableBase(Database* database, const std::string& nameSpace, const std::string& tableName,
              const std::string& columns, const std::string& keys);
    // Init must follow before any other operation.
    TableBase(const std::string& tableName, const std::string& columns, const std::string& keys);
    virtual ~TableBase();
    TableBase(const TableBase&) = delete;
    TableBase& operator=(const TableBase&) = delete;

    void Init(Database* database, const std::string& nameSpace, const std::string& tableName,
              const std::string& columns, const std::string& keys);
    void Init(Database* database, const std::string& nameSpace);
    void PrepareQueries();

    virtual void Create();
    virtual void Drop();
    virtual void Update();
    virtual void Insert();
    virtual unsigned int GetRowCount();
    virtual void NextRow();
    virtual void LookupImp(LOOKUP_TYPE type, double k1, double k2, double k3, double k4, double k5);
    // `index` from 1.
    virtual void SetColumn(int index, double value);
    // Looks up again only when the type or a given key changed.
    virtual double GetColumn(int index, LOOKUP_TYPE type, double k1, double k2, double k3, double k4, double k5);
    virtual void GetRowValues(TABLE_ROW_OUTPUTS);
    // `row` from 1; walking forward steps once per row.
    virtual void GetRowAt(int row, TABLE_ROW_OUTPUTS);

    DbQueryResult* GetCurrentResult() const { return currentResult; }
    const std::string& GetFullTableName() const { return fullTableName; }

protected:
    Database* database = nullptr;
    std::string createSql;
    std::string dropSql;
    std::string exactSql;
    std::string belowSql;
    std::string aboveSql;
    std::string nearestSql;
    std::string updateSql;
    std::string insertSql;
    std::string countSql;
    std::string selectAllSql;
    passable_ptr<DbQueryResult> exactQuery;
    passable_ptr<DbQueryResult> belowQuery;
    passable_ptr<DbQueryResult> aboveQuery;
    passable_ptr<DbQueryResult> nearestQuery;
    passable_ptr<DbQueryResult> updateQuery;
    passable_ptr<DbQueryResult> insertQuery;
    passable_ptr<DbQueryResult> selectAllQuery;
    DbQueryResult* currentResult = nullptr;
    std::string fullTableName;
    std::string tableName;
    std::string columnsText;
    std::string keysText;
    std::vector<std::string> columnNames;
    std::vector<std::string> keyNames;
    int lastLookupType = NO_LOOKUP;
    std::vector<double> cachedKeys;
    std::vector<double> rowValues;
    bool queriesPrepared = false;
    bool rowLoaded = false;
    int rowCursor = 0;
    StringSplitter splitter;

private:
    void ReadRow(DbQueryResult& result, double* const outputs[MAX_ROW_OUTPUTS]);
    void ForgetLookup();
};
