/*
 * Tests TableBase, which binds a namespace table, a list of columns and one or more key columns,
 * looks rows up by key with exact or nearest-below or nearest-above rules, and reads, edits,
 * inserts and walks rows through a current DbQueryResult. LookupImp leaves a result standing on a
 * row; GetRowValues and GetColumn read from it, NextRow moves it on, and resetting it ends the
 * lookup. NaN marks a key argument that is not used. The fixture attaches inst, whose RxGain_TABLE
 * comes from MakeInstrumentDb, and adds Grid with a two-column key.
 */
#include <cmath>
#include <limits>

#include "Core/xCore/xCore.Shared/Database/TableBase.h"
#include "DatabaseTestBase.h"

namespace {

// Passed for key slots that a lookup does not use.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A table type of the kind the modules derive: nothing but its destructor.
class RxGain_TABLE : public TableBase {
public:
    using TableBase::TableBase;
    ~RxGain_TABLE() override = default;
};

class LookupTableTest : public DatabaseTestBase {
protected:
    void SetUp() override
    {
        DatabaseTestBase::SetUp();
        DbFixtures::MakeInstrumentDb(folder, "inst");
        DbFixtures::ExecSql(Path("inst"),
                            "CREATE TABLE Grid(Port NUMERIC, Freq NUMERIC, Gain NUMERIC, PRIMARY KEY (Port, Freq));"
                            "INSERT INTO Grid VALUES(1, 1000, 11), (1, 2000, 12), (2, 1000, 21), (2, 2000, 22);");
        db->AllowUnsignedNamespace("inst");
        db->Attach("inst");
    }

    // Gain of the row a lookup of `type` at `freq` finds, through GetRowValues.
    static double Gain(TableBase& table, LOOKUP_TYPE type, double freq)
    {
        table.LookupImp(type, freq, NaN, NaN, NaN, NaN);
        double gain = 0;
        // The nullptr skips the first column, so the second column, Gain, lands in gain.
        table.GetRowValues(nullptr, &gain);
        // Reset ends the lookup, so the next call starts a new one.
        table.GetCurrentResult()->Reset();
        return gain;
    }
};

TEST_F(LookupTableTest, OneKeyLookups)
{
    // RxGain_TABLE maps Freq 1000 to Gain 10 and 2000 to 20, as the cases show.
    RxGain_TABLE table(db, "inst", "RxGain_TABLE", "Freq, Gain", "Freq");
    struct Case {
        LOOKUP_TYPE type;
        double freq;
        double gain;  // NaN: no row, 0x3000E
    };
    // Below takes the largest key not above freq, and above takes the smallest key not below it; a
    // key outside the range, or a NaN key, finds nothing and throws 0x3000E.
    for (const Case& c : {Case{LOOKUP_EXACT, 1000, 10}, Case{LOOKUP_EXACT, 1500, NaN},
                          Case{LOOKUP_NEAREST_BELOW, 1500, 10}, Case{LOOKUP_NEAREST_BELOW, 2000, 20},
                          Case{LOOKUP_NEAREST_BELOW, 999, NaN}, Case{LOOKUP_NEAREST_ABOVE, 1500, 20},
                          Case{LOOKUP_NEAREST_ABOVE, 500, 10}, Case{LOOKUP_NEAREST_ABOVE, 2001, NaN},
                          Case{LOOKUP_EXACT, NaN, NaN}}) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " at " << c.freq);
        if (std::isnan(c.gain)) {
            XException e = CatchX([&] { Gain(table, c.type, c.freq); });
            EXPECT_EQ(e.Code(), 0x3000E);
            EXPECT_EQ(e.Description(), "Requested key not found in table");
        } else {
            EXPECT_EQ(Gain(table, c.type, c.freq), c.gain);
        }
    }
}

TEST_F(LookupTableTest, NearestAboveTakesTheSmallestKeysWhateverTheRowOrder)
{
    // Rows stored in descending order and no index that would order them.
    DbFixtures::ExecSql(Path("inst"), "CREATE TABLE Loose(Freq NUMERIC, Gain NUMERIC);"
                                      "INSERT INTO Loose VALUES(3000, 30), (2000, 20), (1000, 10);");
    // Reattach before reading the table that was written straight into the file.
    db->Detach("inst");
    db->Attach("inst");
    TableBase table(db, "inst", "Loose", "Freq,Gain", "Freq");
    // With no index the rows are stored in descending order, so the lookup has to order by key
    // itself: above 1500 gives 2000, not 3000.
    EXPECT_EQ(Gain(table, LOOKUP_NEAREST_ABOVE, 1500), 20);
    EXPECT_EQ(Gain(table, LOOKUP_NEAREST_BELOW, 2500), 20);
}

TEST_F(LookupTableTest, NearestBothGivesBelowThenAbove)
{
    TableBase table(db, "inst", "RxGain_TABLE", "Freq,Gain", "Freq");
    // NEAREST_BOTH gives the row below first and, after NextRow, the row above: 10 and then 20 at
    // 1500.
    EXPECT_EQ(table.GetColumn(2, LOOKUP_NEAREST_BOTH, 1500, NaN, NaN, NaN, NaN), 10);
    table.NextRow();
    EXPECT_EQ(table.GetColumn(2, LOOKUP_NEAREST_BOTH, 1500, NaN, NaN, NaN, NaN), 20);

    // On an exact key, the rows below and above are both that key, so 1000 comes twice.
    EXPECT_EQ(table.GetColumn(1, LOOKUP_NEAREST_BOTH, 1000, NaN, NaN, NaN, NaN), 1000);
    table.NextRow();
    EXPECT_EQ(table.GetColumn(1, LOOKUP_NEAREST_BOTH, 1000, NaN, NaN, NaN, NaN), 1000);
}

TEST_F(LookupTableTest, TwoKeysOrderFirstKeyFirst)
{
    TableBase table(db, "inst", "Grid", "Port,Freq,Gain", "Port,Freq");
    auto below = [&](double port, double freq) {
        return table.GetColumn(3, LOOKUP_NEAREST_BELOW, port, freq, NaN, NaN, NaN);
    };
    // Keys are ordered by Port first and then Freq, so (1.5, 5000) falls to the largest row with
    // Port below 1.5, which is (1, 2000) and gives 12.
    EXPECT_EQ(below(2, 1500), 21);
    EXPECT_EQ(below(2, 5000), 22);
    EXPECT_EQ(below(1.5, 5000), 12);
    EXPECT_EQ(table.GetColumn(3, LOOKUP_EXACT, 2, 2000, NaN, NaN, NaN), 22);
    // A key the table does not have cannot be bound.
    EXPECT_EQ(CatchX([&] { table.LookupImp(LOOKUP_EXACT, 1, 1000, 5, NaN, NaN); }).Code(), 0x3000D);
}

TEST_F(LookupTableTest, GetColumnReusesTheLookupOnlyWhileItHolds)
{
    TableBase table(db, "inst", "Grid", "Port,Freq,Gain", "Port,Freq");
    // GetColumn remembers the keys of its lookup and reuses the result while the new keys match
    // them.
    EXPECT_EQ(table.GetColumn(3, LOOKUP_EXACT, 1, 1000, NaN, NaN, NaN), 11);
    DbQueryResult* first = table.GetCurrentResult();
    // A NaN second key matches what was remembered: same row, no new lookup.
    EXPECT_EQ(table.GetColumn(2, LOOKUP_EXACT, 1, NaN, NaN, NaN, NaN), 1000);
    EXPECT_EQ(table.GetCurrentResult(), first);
    // A different Freq forces a new lookup.
    EXPECT_EQ(table.GetColumn(3, LOOKUP_EXACT, 1, 2000, NaN, NaN, NaN), 12);

    // A lookup made directly moves the row; GetColumn must not read it under
    // the keys it remembered before.
    table.LookupImp(LOOKUP_EXACT, 2, 2000, NaN, NaN, NaN);
    // Still 12, not 22: the direct lookup made the remembered keys invalid.
    EXPECT_EQ(table.GetColumn(3, LOOKUP_EXACT, 1, 2000, NaN, NaN, NaN), 12);

    // The holder reset the statement after reading: GetColumn looks up again.
    table.GetCurrentResult()->Reset();
    EXPECT_EQ(table.GetColumn(3, LOOKUP_EXACT, 1, 2000, NaN, NaN, NaN), 12);
}

TEST_F(LookupTableTest, ReadingWithoutARowIsRefused)
{
    TableBase table(db, "inst", "RxGain_TABLE", "Freq,Gain", "Freq");
    double gain = 0;
    // No lookup has been made yet, so reading throws 0x3000B.
    EXPECT_EQ(CatchX([&] { table.GetRowValues(&gain); }).Code(), 0x3000B);
    table.LookupImp(LOOKUP_NEAREST_BELOW, 2000, NaN, NaN, NaN, NaN);
    table.NextRow();
    // NEAREST_BELOW at 2000 finds one row, and NextRow moves past it, so no row is left to read.
    EXPECT_EQ(CatchX([&] { table.GetRowValues(&gain); }).Code(), 0x3000B);
}

TEST_F(LookupTableTest, RowWalk)
{
    TableBase table(db, "inst", "Grid", "Port,Freq,Gain", "Port,Freq");
    ASSERT_EQ(table.GetRowCount(), 4u);
    double gains[4] = {};
    for (int row = 1; row <= 4; ++row)
        table.GetRowAt(row, nullptr, nullptr, &gains[row - 1]);
    // The gains are compared as a sum, so the check does not depend on row order.
    EXPECT_EQ(gains[0] + gains[1] + gains[2] + gains[3], 11 + 12 + 21 + 22);

    double port = 0;
    double again = 0;
    table.GetRowAt(1, &port, nullptr, &again);  // going back restarts the walk
    EXPECT_EQ(again, gains[0]);
    // Asking for row 5 of 4 throws 0x3000B.
    EXPECT_EQ(CatchX([&] { table.GetRowAt(5, &port); }).Code(), 0x3000B);
    table.GetRowAt(2, nullptr, nullptr, &again);  // and a walk past the end starts over
    EXPECT_EQ(again, gains[1]);
}

TEST_F(LookupTableTest, EditUpdateAndInsert)
{
    TableBase table(db, "inst", "Grid", "Port,Freq,Gain", "Port,Freq");
    table.LookupImp(LOOKUP_EXACT, 2, 1000, NaN, NaN, NaN);
    // SetColumn numbers columns from 1, and Update writes the edited row back under its keys while
    // leaving the other rows alone.
    table.SetColumn(3, 99);
    table.Update();
    EXPECT_EQ(table.GetColumn(3, LOOKUP_EXACT, 2, 1000, NaN, NaN, NaN), 99);
    EXPECT_EQ(table.GetColumn(3, LOOKUP_EXACT, 2, 2000, NaN, NaN, NaN), 22);

    table.SetColumn(1, 3);
    table.SetColumn(2, 500);
    table.SetColumn(3, 35);
    // Insert writes the columns set since the update, which adds a fifth row.
    table.Insert();
    EXPECT_EQ(table.GetRowCount(), 5u);
    EXPECT_EQ(table.GetColumn(3, LOOKUP_EXACT, 3, 500, NaN, NaN, NaN), 35);
}

TEST_F(LookupTableTest, CreateAndDropInAnAttachedNamespace)
{
    TableBase table(db, "inst", "Made", "A,B,C", "A");
    // Create makes the table from the column list in the attached namespace; after Drop the table
    // is gone, so counting rows throws 0x30008.
    table.Create();
    table.SetColumn(1, 1);
    table.SetColumn(2, 2);
    table.SetColumn(3, 3);
    table.Insert();
    double b = 0;
    table.GetRowAt(1, nullptr, &b);
    EXPECT_EQ(b, 2);
    table.Drop();
    EXPECT_EQ(CatchX([&] { table.GetRowCount(); }).Code(), 0x30008);
}

TEST_F(LookupTableTest, MissingTableFailsAtFirstUseAndBadNamespaceAtOnce)
{
    // Building over a missing table succeeds and only the lookup throws 0x30008, while a namespace
    // that fails the name check throws in the constructor.
    TableBase missing(db, "inst", "NoSuchTable", "A,B", "A");
    EXPECT_EQ(CatchX([&] { missing.LookupImp(LOOKUP_EXACT, 1, NaN, NaN, NaN, NaN); }).Code(), 0x30008);
    EXPECT_EQ(CatchX([&] { TableBase bad(db, "inst; x", "RxGain_TABLE", "Freq,Gain", "Freq"); }).Code(), 0x3000C);
}

}  // namespace
