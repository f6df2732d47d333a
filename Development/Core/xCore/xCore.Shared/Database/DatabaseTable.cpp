#include "Core/xCore/xCore.Shared/Database/DatabaseTable.h"

#include "Core/xCore/xCore.Shared/Database/Database.h"

DatabaseTable::DatabaseTable(const std::string& nameSpace) : namespaceName(nameSpace)
{
    database = Database::GetInstance();
    database->Attach(nameSpace);
}

DatabaseTable::~DatabaseTable() = default;

void DatabaseTable::PrepareQueries()
{
    // The lookup statement is replaced, and with it the row GetColumnStr
    // remembered.
    currentResult = nullptr;
    lastKeyValid = false;
    selectAllQuery = database->Prepare(selectAllSql);
    lookupQuery = database->Prepare(lookupSql);
    updateQuery = database->Prepare(updateSql);
    insertQuery = database->Prepare(insertSql);
}

void DatabaseTable::Create()
{
    database->ExecuteNonQuery(createSql);
}

void DatabaseTable::Drop()
{
    database->ExecuteNonQuery(dropSql);
}

DbQueryResult* DatabaseTable::LookupImp(const std::string& key)
{
    if (!lookupQuery)
        PrepareQueries();
    lookupQuery->SetParameters();
    lookupQuery->SetParameter(1, key);
    lookupQuery->Execute();
    currentResult = lookupQuery.get();
    // Any lookup moves the one statement GetColumnStr reads from.
    lastKey = key;
    lastKeyValid = true;
    return currentResult;
}

std::string DatabaseTable::GetColumnStr(int index, const std::string& key)
{
    // The remembered row is gone once the holder reset the statement or a
    // lookup moved it elsewhere.
    if (!lastKeyValid || key != lastKey || !currentResult || currentResult->EndOfTable())
        LookupImp(key);
    // A key without a row reads as empty text.
    if (currentResult->EndOfTable())
        return {};
    return currentResult->Column(index - 1)->AsString();
}

void DatabaseTable::SetColumn(int index, const std::string& text)
{
    if (!rowLoaded) {
        if (currentResult && !currentResult->EndOfTable())
            for (size_t j = 0; j < rowValues.size(); ++j)
                rowValues[j] = currentResult->Column(static_cast<int>(j))->AsString();
        rowLoaded = true;
    }
    rowValues.at(static_cast<size_t>(index - 1)) = text;
}
