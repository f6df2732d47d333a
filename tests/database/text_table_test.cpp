/*
 * Tests DatabaseTable through a subclass that supplies the SQL for an HWModulesTable keyed by
 * AppID in an attached namespace. The fixture writes an instrument database named inst with two
 * module rows and allows it unsigned. Constructing the table then attaches the namespace, creates
 * the table if it is missing and prepares its statements. The tests cover keyed lookup, column
 * reads through GetColumnStr, when a cached row must be read again, and how SetColumn fills the
 * row buffer.
 */
#include "Core/xCore/xCore.Shared/Database/DatabaseTable.h"
#include "DatabaseTestBase.h"

namespace {

// A table of the kind the instrument model derives: modules by application id.
class ModulesTable : public DatabaseTable {
public:
    explicit ModulesTable(const std::string& nameSpace) : DatabaseTable(nameSpace)
    {
        // QualifiedTable combines the namespace and the table name, so each statement below
        // addresses the attached database's table.
        fullTableName = Database::QualifiedTable(nameSpace, "HWModulesTable");
        createSql = "CREATE TABLE IF NOT EXISTS " + fullTableName +
                    " (AppID TEXT, Class TEXT, Params TEXT, PRIMARY KEY (AppID))";
        dropSql = "DROP TABLE IF EXISTS " + fullTableName;
        // Parameters bind by the order their names first appear. In the lookup @k0 is index 1, but
        // the update binds @c0 and @c1 first, so there the key is index 3.
        lookupSql = "SELECT * FROM " + fullTableName + " WHERE AppID = @k0";
        updateSql = "UPDATE " + fullTableName + " SET Class = @c0, Params = @c1 WHERE AppID = @k0";
        insertSql = "INSERT INTO " + fullTableName + " VALUES(@v0, @v1, @v2)";
        countSql = "SELECT COUNT(*) FROM " + fullTableName;
        selectAllSql = "SELECT * FROM " + fullTableName + " ORDER BY AppID";
        // One string per column, the buffer that SetColumn fills.
        rowValues.resize(3);
        // Create runs before PrepareQueries because sqlite cannot prepare a statement against a
        // table that does not exist.
        Create();
        PrepareQueries();
    }

    // These accessors expose the protected current statement and row buffer, so the tests can
    // check caching.
    DbQueryResult* Current() const { return currentResult; }
    const std::vector<std::string>& Buffer() const { return rowValues; }
};

class TextTableTest : public DatabaseTestBase {
protected:
    void SetUp() override
    {
        DatabaseTestBase::SetUp();
        DbFixtures::MakeInstrumentDb(folder, "inst");
        DbFixtures::ExecSql(Path("inst"), "CREATE TABLE HWModulesTable(AppID TEXT, Class TEXT, Params TEXT, "
                                          "PRIMARY KEY (AppID));"
                                          "INSERT INTO HWModulesTable VALUES('chip0', 'MedusanModule', 'a=1'),"
                                          "('timer', 'TimerModule', 'period=5');");
        // This lets the unsigned inst file be attached; without it, construction fails with
        // 0x30011, as the last test shows.
        db->AllowUnsignedNamespace("inst");
    }
};

TEST_F(TextTableTest, ConstructorAttachesAndLookupFindsTheKeyRow)
{
    ModulesTable table("inst");
    EXPECT_TRUE(db->IsNamespaceAttached("inst"));
    // LookupImp returns the table's own statement, positioned on the row for the key.
    DbQueryResult* row = table.LookupImp("timer");
    ASSERT_FALSE(row->EndOfTable());
    EXPECT_EQ(row->Column(1)->AsString(), "TimerModule");
    row->Reset();

    // A missing key leaves the statement at end of table, and GetColumnStr then returns an empty
    // string instead of throwing.
    EXPECT_TRUE(table.LookupImp("absent")->EndOfTable());
    EXPECT_EQ(table.GetColumnStr(2, "absent"), "");
    // GetColumnStr counts columns from 1, unlike DbQueryResult::Column, so 1 is AppID and 3 is
    // Params.
    EXPECT_EQ(table.GetColumnStr(1, "chip0"), "chip0");
    EXPECT_EQ(table.GetColumnStr(3, "chip0"), "a=1");
}

TEST_F(TextTableTest, KeyCacheNeverReadsAnotherKeysRow)
{
    ModulesTable table("inst");
    EXPECT_EQ(table.GetColumnStr(2, "chip0"), "MedusanModule");
    DbQueryResult* same = table.Current();
    EXPECT_EQ(table.GetColumnStr(3, "chip0"), "a=1");
    // A second read of the same key reuses the statement already positioned, rather than looking
    // the key up again.
    EXPECT_EQ(table.Current(), same);

    // A direct lookup moved the one statement; chip0 must be read again.
    table.LookupImp("timer");
    // The lookup of timer moved the shared statement, so a cached position would have returned
    // timer's Class here.
    EXPECT_EQ(table.GetColumnStr(2, "chip0"), "MedusanModule");

    // So did the holder's Reset.
    table.Current()->Reset();
    EXPECT_EQ(table.GetColumnStr(2, "chip0"), "MedusanModule");

    // And preparing the statements again.
    table.PrepareQueries();
    EXPECT_EQ(table.GetColumnStr(3, "timer"), "period=5");
}

TEST_F(TextTableTest, FirstSetColumnCopiesTheCurrentRow)
{
    ModulesTable table("inst");
    table.LookupImp("chip0");
    // The first SetColumn loads the whole current row into the buffer and then overwrites column
    // 3, again counting columns from 1.
    table.SetColumn(3, "b=2");
    EXPECT_EQ(table.Buffer(), (std::vector<std::string>{"chip0", "MedusanModule", "b=2"}));
    table.LookupImp("timer");
    table.SetColumn(2, "Other");  // the buffer was loaded once; later calls change their column only
    EXPECT_EQ(table.Buffer(), (std::vector<std::string>{"chip0", "Other", "b=2"}));
}

TEST_F(TextTableTest, FailuresOfAttachAndPrepare)
{
    EXPECT_EQ(CatchX([] { ModulesTable table("missing"); }).Code(), 0x30011);
    db->AllowUnsignedNamespace("missing");
    // Once the namespace is allowed, construction gets past the attach and then fails later with a
    // different code.
    EXPECT_EQ(CatchX([] { ModulesTable table("missing"); }).Code(), 0x30005);
}

}  // namespace
