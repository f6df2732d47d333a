/*
 * Exercises DbQueryResult against a temporary table that SetUp fills with two rows: one full row,
 * and one holding the largest 32-bit unsigned value with NULLs elsewhere. Prepare holds a
 * statement without stepping it, Execute steps to the first row, NextRow advances until
 * EndOfTable, and Reset or SetParameters rewinds the statement so parameters can be bound again.
 * Failures are checked through CatchX, which hands back the thrown XException so that its Code,
 * Reason and ReasonDescription can be compared. The last tests check that preparing again releases
 * the held statement, and that copying a passable_ptr leaves the source empty.
 */
#include <sqlite3.h>

#include <cstdint>

#include "DatabaseTestBase.h"

namespace {

class QueryResultTest : public DatabaseTestBase {
protected:
    void SetUp() override
    {
        DatabaseTestBase::SetUp();
        // The temp schema keeps the table with the connection, not in any database file.
        db->ExecuteNonQuery("CREATE TABLE temp.t(a INTEGER, b TEXT, c REAL, d BLOB)");
        // 4294967295 is 2^32 - 1, which does not fit a signed 32-bit int, so the second row is the
        // one read back with AsUInt. ORDER BY a places it after 1.
        db->ExecuteNonQuery("INSERT INTO temp.t VALUES(1, 'one', 1.5, x'0102'), (4294967295, NULL, NULL, NULL)");
    }
};

TEST_F(QueryResultTest, FreshResultHasNoStatement)
{
    // A result built from a null statement reports end of table, and each operation that needs a
    // statement throws.
    DbQueryResult result(nullptr);
    EXPECT_TRUE(result.EndOfTable());
    EXPECT_EQ(CatchX([&] { result.NextRow(); }).Code(), 0x3000A);
    EXPECT_EQ(CatchX([&] { result.Column(0); }).Code(), 0x3000B);
    EXPECT_EQ(CatchX([&] { result.SetParameters(); }).Code(), 0x3000A);
}

TEST_F(QueryResultTest, PreparedStatementRunsOnlyOnExecute)
{
    // Prepare compiles the query but does not step it, so the result reports end of table until
    // Execute runs the first step.
    passable_ptr<DbQueryResult> result = db->Prepare("SELECT a FROM temp.t ORDER BY a");
    EXPECT_TRUE(result->EndOfTable());
    result->Execute();
    ASSERT_FALSE(result->EndOfTable());
    EXPECT_EQ(result->Column(0)->AsInt(), 1);
    result->NextRow();
    EXPECT_EQ(result->Column(0)->AsUInt(), 4294967295u);
    result->NextRow();
    EXPECT_TRUE(result->EndOfTable());
    result->Reset();  // nothing to do at the end
    EXPECT_TRUE(result->EndOfTable());
}

TEST_F(QueryResultTest, ColumnReadersConvertLikeSqlite)
{
    // ExecuteQuery prepares and steps in one call, so the single matching row is current without a
    // separate Execute.
    passable_ptr<DbQueryResult> row = db->ExecuteQuery("SELECT a, b, c, d FROM temp.t WHERE a = 1");
    EXPECT_EQ(row->Column(1)->AsString(), "one");
    EXPECT_DOUBLE_EQ(row->Column(2)->AsDouble(), 1.5);
    EXPECT_EQ(row->Column(3)->AsBlob(), (std::vector<uint8_t>{1, 2}));
    // An INTEGER column read as text goes through sqlite's own conversion and gives its decimal
    // digits.
    EXPECT_EQ(row->Column(0)->AsString(), "1");

    // -1 and 70000 are literal columns that test narrowing: -1 read as an unsigned 16-bit value
    // gives 0xFFFF, and 70000 keeps only its low 16 bits, 70000 - 65536 = 4464.
    passable_ptr<DbQueryResult> nulls = db->ExecuteQuery("SELECT a, b, d, -1, 70000 FROM temp.t WHERE b IS NULL");
    // NULL columns read as an empty string and an empty blob rather than failing.
    EXPECT_EQ(nulls->Column(1)->AsString(), "");
    EXPECT_TRUE(nulls->Column(2)->AsBlob().empty());
    EXPECT_EQ(nulls->Column(3)->AsUShort(), 0xFFFF);
    EXPECT_EQ(nulls->Column(4)->AsShort(), static_cast<int16_t>(70000 & 0xFFFF));
}

TEST_F(QueryResultTest, NamedParameterTakesIndexOfFirstAppearance)
{
    // @k0 appears twice but takes a single index, 1, and @c0 is the second distinct name, so it
    // takes index 2. Binding 2 to index 1 therefore yields 2 + 2 = 4.
    passable_ptr<DbQueryResult> result = db->Prepare("SELECT @k0 + @k0, @c0");
    result->SetParameter(1, 2);
    result->SetParameter(2, std::string("x"));
    result->Execute();
    EXPECT_EQ(result->Column(0)->AsInt(), 4);
    EXPECT_EQ(result->Column(1)->AsString(), "x");

    // SetParameters rewinds the statement first, so the only error left is the index: 3 exceeds
    // the two parameters, and sqlite's own result code becomes the reason.
    XException outOfRange = CatchX([&] { result->SetParameters(); result->SetParameter(3, 1); });
    EXPECT_EQ(outOfRange.Code(), 0x3000D);
    EXPECT_EQ(outOfRange.Reason(), 25);  // SQLITE_RANGE
    // Parameter indexes start at 1, so 0 is out of range too.
    EXPECT_EQ(CatchX([&] { result->SetParameter(0, 1.0); }).Code(), 0x3000D);
}

TEST_F(QueryResultTest, BindingWhileRowIsCurrentNeedsSetParameters)
{
    passable_ptr<DbQueryResult> result = db->Prepare("SELECT a FROM temp.t WHERE a >= ?1 ORDER BY a");
    result->SetParameter(1, int64_t{0});
    result->Execute();
    ASSERT_FALSE(result->EndOfTable());
    // Binding while a row is current fails with the same code as a bad index.
    EXPECT_EQ(CatchX([&] { result->SetParameter(1, 2); }).Code(), 0x3000D);

    // After SetParameters rewinds the statement, the new bound value 2 filters out the row with a
    // = 1, and Execute lands on the larger row.
    result->SetParameters();
    result->SetParameter(1, 2);
    result->Execute();
    EXPECT_EQ(result->Column(0)->AsUInt(), 4294967295u);
}

TEST_F(QueryResultTest, PrepareAndStepFailuresCarrySqliteText)
{
    // A syntax error is raised by Prepare itself, and sqlite's message is carried in the reason
    // description.
    XException prepare = CatchX([&] { db->Prepare("SELEC nonsense"); });
    EXPECT_EQ(prepare.Code(), 0x30008);
    EXPECT_NE(prepare.ReasonDescription().find("syntax error"), std::string::npos);

    db->ExecuteNonQuery("CREATE TABLE temp.u(x INTEGER NOT NULL)");
    passable_ptr<DbQueryResult> insert = db->Prepare("INSERT INTO temp.u VALUES(?1)");
    insert->SetParameterNULL(1);
    // The NOT NULL constraint is checked only when the statement steps, so this failure comes from
    // Execute, with a code different from a prepare failure.
    XException step = CatchX([&] { insert->Execute(); });
    EXPECT_EQ(step.Code(), 0x30009);
    EXPECT_NE(step.ReasonDescription().find("NOT NULL"), std::string::npos);
}

TEST_F(QueryResultTest, PreparingAgainFinalizesTheHeldStatement)
{
    passable_ptr<DbQueryResult> result = db->Prepare("SELECT a, b, c, d FROM temp.t");
    // Memory is sampled after the first statement exists, so only growth from the 200 re-prepares
    // counts against the 32 KiB bound.
    sqlite3_int64 before = sqlite3_memory_used();
    for (int i = 0; i < 200; ++i) {
        result->Prepare("SELECT a, b, c, d FROM temp.t WHERE a > 0 ORDER BY b");
        result->Execute();
    }
    // 200 leaked statements would hold hundreds of kilobytes.
    EXPECT_LT(sqlite3_memory_used() - before, 32 * 1024);
}

TEST_F(QueryResultTest, PassingTheOwnerMovesTheStatement)
{
    passable_ptr<DbQueryResult> first = db->ExecuteQuery("SELECT a FROM temp.t ORDER BY a");
    // Copying a passable_ptr moves ownership: the source becomes empty, and the copy keeps the
    // stepped statement on its first row.
    passable_ptr<DbQueryResult> second = first;
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Column(0)->AsInt(), 1);
}

}  // namespace
