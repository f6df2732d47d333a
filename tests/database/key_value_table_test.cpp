/*
 * Tests KeyValueTable, which reads the key and value columns of a namespace table into a snapshot
 * map when it is built, and the std::to_num parsing behind its typed getters. The fixture adds
 * Values_ to the inst namespace, with duplicate keys, NULL, blank and malformed numbers, and keys
 * with prefixes or suffixes, plus an empty NoRows table, and allows inst as unsigned without
 * attaching it. The getters throw 0x3000F for an absent key unless an OrDefault variant is used,
 * and the selection methods filter the snapshot by key text.
 */
#include <climits>

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "DatabaseTestBase.h"

namespace {

class KeyValueTableTest : public DatabaseTestBase {
protected:
    void SetUp() override
    {
        DatabaseTestBase::SetUp();
        DbFixtures::MakeInstrumentDb(folder, "inst");
        DbFixtures::ExecSql(Path("inst"),
                            "CREATE TABLE Values_(K TEXT, V TEXT, Extra TEXT);"
                            "INSERT INTO Values_ VALUES"
                            "('dup', 'first', 'x'), ('dup', 'last', 'y'), ('mixed', ' -2.25abc', NULL),"
                            "('letters', 'abc', NULL), ('exp', '1.5e3', NULL), ('int', '42abc', NULL),"
                            "('huge', '99999999999', NULL), ('neg', '-5', NULL), ('blank', '   ', NULL),"
                            "('empty', '', NULL), ('null', NULL, NULL), ('uint', '4294967295', NULL),"
                            "('Imaging_Band', '6-8', NULL), ('Imaging_Power', '3', NULL), ('ImagingSmallPairs_Band', '7-8', NULL),"
                            "('Tracker_Band', '7-9', NULL), ('Band_post', 'p', NULL), ('post', 'q', NULL);"
                            "CREATE TABLE NoRows(K TEXT, V TEXT);");
        db->AllowUnsignedNamespace("inst");
    }
};

TEST_F(KeyValueTableTest, SnapshotOfTheFirstTwoColumns)
{
    // The column names "Unused" and "Names" do not exist, yet keys come from K and values from V,
    // the first two columns.
    KeyValueTable table("inst", "Values_", "Unused", "Names");
    // With duplicate keys the row read last wins, and a NULL value reads as an empty string.
    EXPECT_EQ(table.GetValueAsString("dup"), "last");
    EXPECT_EQ(table.GetValueAsString("null"), "");
    EXPECT_TRUE(table.Contains("mixed"));
    EXPECT_FALSE(table.Contains("x"));

    // A snapshot: later rows are not seen.
    db->ExecuteNonQuery("INSERT INTO inst.Values_ VALUES('later', '1', NULL)");
    EXPECT_FALSE(table.Contains("later"));
}

TEST_F(KeyValueTableTest, TypedReadings)
{
    KeyValueTable table("inst", "Values_", "K", "V");
    struct DoubleCase {
        const char* key;
        double want;
    };
    // Doubles take the leading number: " -2.25abc" gives -2.25, letters or blanks give 0, and
    // exponents are honoured, so "1.5e3" gives 1500.
    for (const DoubleCase& c : {DoubleCase{"mixed", -2.25}, DoubleCase{"letters", 0}, DoubleCase{"exp", 1500},
                                DoubleCase{"blank", 0}}) {
        SCOPED_TRACE(c.key);
        EXPECT_DOUBLE_EQ(table.GetValueAsDouble(c.key), c.want);
    }
    struct IntCase {
        const char* key;
        int want;
        unsigned int wantUnsigned;
    };
    // Integer readings clamp: 99999999999 gives INT_MAX and UINT_MAX. "-5" read as unsigned wraps
    // to 4294967291, which is 2^32 - 5. "-2.25abc" stops at the dot and gives -2.
    for (const IntCase& c : {IntCase{"int", 42, 42u}, IntCase{"letters", 0, 0u}, IntCase{"huge", INT_MAX, UINT_MAX},
                             IntCase{"neg", -5, 4294967291u}, IntCase{"blank", 0, 0u}, IntCase{"empty", 0, 0u},
                             IntCase{"uint", INT_MAX, 4294967295u}, IntCase{"mixed", -2, 4294967294u}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(table.GetValueAsInt(c.key), c.want);
        EXPECT_EQ(table.GetValueAsUnsignedInt(c.key), c.wantUnsigned);
    }
}

TEST_F(KeyValueTableTest, MissingKeys)
{
    KeyValueTable table("inst", "Values_", "K", "V");
    struct Case {
        const char* function;
        std::function<void()> read;
    };
    for (const Case& c : {Case{"GetValueAsString", [&] { table.GetValueAsString("x"); }},
                          Case{"GetValueAsDouble", [&] { table.GetValueAsDouble("x"); }},
                          Case{"GetValueAsInt", [&] { table.GetValueAsInt("x"); }},
                          Case{"GetValueAsUnsignedInt", [&] { table.GetValueAsUnsignedInt("x"); }}}) {
        SCOPED_TRACE(c.function);
        // Each getter names itself in Function(), so the expectation checks which one threw.
        XException e = CatchX(c.read);
        EXPECT_EQ(e.Code(), 0x3000F);
        EXPECT_EQ(e.Description(), "The DB doesn't contain such a value.");
        EXPECT_EQ(e.Function(), c.function);
    }
    EXPECT_EQ(table.GetValueAsStringOrDefault("x", "d"), "d");
    EXPECT_EQ(table.GetValueAsDoubleOrDefault("x", 2.5), 2.5);
    EXPECT_EQ(table.GetValueAsUnsignedIntOrDefault("x", 7u), 7u);
    // A key that exists ignores the default.
    EXPECT_EQ(table.GetValueAsDoubleOrDefault("exp", 2.5), 1500);
}

TEST_F(KeyValueTableTest, Selections)
{
    KeyValueTable table("inst", "Values_", "K", "V");
    // With strip true the prefix is removed from each returned key, and with false the full keys
    // are kept. "Imaging_" does not match ImagingSmallPairs_Band, and an empty prefix selects
    // everything.
    EXPECT_EQ(table.SelectByPrefix("Imaging_", true),
              (KeyValueTable::Map{{"Band", "6-8"}, {"Power", "3"}}));
    EXPECT_EQ(table.SelectByPrefix("Imaging_", false).count("Imaging_Band"), 1u);
    EXPECT_EQ(table.SelectByPrefix("", false), table.SelectAll());
    // Postfix matching follows the same rule at the end of the key: stripping "_post" from
    // Band_post leaves Band, and the postfix "Band" matches Imaging_Band and Tracker_Band but not
    // Band_post.
    EXPECT_EQ(table.SelectByPostfix("_post", true), (KeyValueTable::Map{{"Band", "p"}}));
    EXPECT_EQ(table.SelectByPostfix("post", false).size(), 2u);
    EXPECT_TRUE(table.SelectByPostfix("Band", true).count("Imaging_"));
    EXPECT_FALSE(table.SelectByPostfix("Band", true).count("Band_post"));
    // Only ImagingSmallPairs_Band contains "Small".
    EXPECT_EQ(table.SelectWhereContains("Small").size(), 1u);
}

TEST_F(KeyValueTableTest, NamedWrappers)
{
    GeneralParametersTable general("inst", "");
    // The wrappers choose their own table and key column, and the file from MakeInstrumentDb holds
    // 3D_enable and Gain there, and Tracker_Band under a Parameter key.
    EXPECT_EQ(general.GetValueAsInt("3D_enable"), 1);
    EXPECT_DOUBLE_EQ(general.GetValueAsDouble("Gain"), -2.25);
    EXPECT_EQ(general.tableName, "GeneralParametersTable");
    ConfigParameters config("inst", "");
    EXPECT_EQ(config.SelectByPrefix("Tracker_", true).at("Band"), "7-9");
    EXPECT_EQ(config.keyColumnName, "Parameter");
}

TEST_F(KeyValueTableTest, EmptyOrMissingTableMakesNoObject)
{
    // Construction throws, so no object is made: an empty table gives 0x30001, a missing one
    // 0x30008, and a namespace that was never allowed 0x30011.
    EXPECT_EQ(CatchX([] { KeyValueTable t("inst", "NoRows", "K", "V"); }).Code(), 0x30001);
    EXPECT_EQ(CatchX([] { KeyValueTable t("inst", "Absent", "K", "V"); }).Code(), 0x30008);
    EXPECT_EQ(CatchX([] { GeneralParametersTable t("other", ""); }).Code(), 0x30011);
}

TEST(ToNumTest, ReadsTheLeadingNumber)
{
    // to_num skips leading spaces, reads the leading number, and gives 0 when there is none.
    EXPECT_DOUBLE_EQ(std::to_num<double>(" -2.25abc"), -2.25);
    EXPECT_DOUBLE_EQ(std::to_num<double>("abc"), 0);
    EXPECT_EQ(std::to_num<int>("  17 and more"), 17);
    struct Case {
        const char* text;
        unsigned int want;
    };
    // For unsigned, negative text wraps as a cast would ("-1" gives UINT_MAX, "-2" gives UINT_MAX
    // - 1), while anything past 32 bits, from 4294967296 up, saturates at UINT_MAX.
    for (const Case& c : {Case{"42", 42u}, Case{"  7x", 7u}, Case{"x7", 0u}, Case{"", 0u}, Case{"   ", 0u},
                          Case{"-1", UINT_MAX}, Case{"-2", UINT_MAX - 1}, Case{"4294967296", UINT_MAX}, Case{"99999999999999999999999", UINT_MAX}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::to_num<unsigned int>(c.text), c.want);
    }
}

}  // namespace
