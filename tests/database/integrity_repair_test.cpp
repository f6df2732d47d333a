/*
 * Checks that attaching or initialising a namespace whose file fails SQLite's integrity check
 * rebuilds the file in place, keeps the damaged bytes as a timestamped backup beside it, and
 * reports through trace lines. A trace callback, registered once per process, gathers every trace
 * text into a static list that each SetUp clears, and the fixture pins the Database clock and the
 * time zone so that backup names can be predicted. MakeDamagedFile builds a file with an index
 * corrupted outside SQLite, and Rows reads its contents in a form that shows value types. Also
 * covered are signed files that are left unrepaired, the statement text from ExportDBToString,
 * replaceStr, and several forked processes repairing one globals.db at the same time.
 */
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "DatabaseTestBase.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "support/ForkedRounds.h"

namespace {

std::vector<std::string>& Traces()
{
    // A function-local static exists before the first callback and lasts for the whole process.
    static std::vector<std::string> lines;
    return lines;
}

// The trace callback ignores every argument but the last text and records that text.
void CaptureTrace(uint64_t, TRACE_SEVERITY_ENUM, const char*, const char* text)
{
    Traces().push_back(text);
}

bool Traced(const std::string& text)
{
    // An exact match of a whole trace line, not a substring.
    for (const std::string& line : Traces())
        if (line == text)
            return true;
    return false;
}

std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    // File names only, without the folder, so the sets compare the same in any temp folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// 15:45:02 on 31 January 2024, read in UTC.
constexpr std::time_t REPAIR_TIME = 1706715902;

// A readable file whose integrity check fails, with an AUTOINCREMENT table
// whose counter is past its largest id, statistics and values of every
// storage class.
void MakeDamagedFile(const std::string& path)
{
    // The row 'gone' is inserted and then deleted, so sqlite_sequence holds 3 while the largest Id
    // is 2, and ANALYZE fills sqlite_stat1. The rows hold text with a quote, NULLs, REALs, a BLOB,
    // and a Note column with no declared type.
    DbFixtures::ExecSql(path, "CREATE TABLE Modules(Id INTEGER PRIMARY KEY AUTOINCREMENT, AppID TEXT, Class TEXT,"
                              " Gain REAL, Raw BLOB, Note);"
                              "CREATE INDEX ModulesByClass ON Modules(Class);"
                              "INSERT INTO Modules(AppID, Class, Gain, Raw, Note) VALUES"
                              " ('chip0', 'Medusan''s', 0.1, x'00FF', NULL), ('timer', NULL, -2.5e-7, NULL, 'n'),"
                              " ('gone', 'x', 1, NULL, 5);"
                              "DELETE FROM Modules WHERE AppID = 'gone';"
                              "CREATE TABLE Empty(a TEXT);"
                              "CREATE VIEW ModuleNames AS SELECT AppID FROM Modules;"
                              "ANALYZE;");
    // Corrupting only the index leaves the tables readable, so a rebuild can copy them; the ASSERT
    // confirms the damage is real before any test relies on it.
    DbFixtures::CorruptIndex(path, "ModulesByClass", "Modules", "AppID");
    ASSERT_NE(DbFixtures::IntegrityCheck(path), "ok");
}

class IntegrityRepairTest : public DatabaseTestBase {
protected:
    void SetUp() override
    {
        // UTC fixes the local time used in backup names, so names follow REPAIR_TIME directly.
        setenv("TZ", "UTC", 1);
        tzset();
        static bool registered = false;
        // AddTraceCallback runs only in the first SetUp, so the callback is not added again for
        // every test.
        if (!registered)
            TraceClass::AddTraceCallback(CaptureTrace);
        registered = true;
        DatabaseTestBase::SetUp();
        // Every repair in these tests sees the same second, which
        // RepairsInTheSameSecondKeepEveryBackup relies on.
        db->SetClock([] { return REPAIR_TIME; });
        // Cleared after the base SetUp, so traces from the fixture's own Init_ are not counted.
        Traces().clear();
    }

    void MakeDamaged(const std::string& name) { MakeDamagedFile(Path(name)); }

    static std::string Rows(const std::string& path)
    {
        // The typeof columns catch a rebuild that keeps values but changes their storage class,
        // and hex(Raw) shows the blob bytes.
        return DbFixtures::QueryLines(path, "SELECT Id, AppID, Class, Gain, hex(Raw), Note, typeof(Note), "
                                            "typeof(Gain) FROM Modules ORDER BY Id");
    }
};

TEST_F(IntegrityRepairTest, SoundFileIsLeftAlone)
{
    DbFixtures::MakeInstrumentDb(folder, "inst");
    std::string before = DbFixtures::ReadBytes(Path("inst"));
    db->AllowUnsignedNamespace("inst");
    db->Attach("inst");
    // An intact file is attached without any write: there is no backup, the bytes are unchanged
    // and there is no trace at all.
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"globals.db", "inst.db"}));
    EXPECT_EQ(DbFixtures::ReadBytes(Path("inst")), before);
    EXPECT_TRUE(Traces().empty());
}

TEST_F(IntegrityRepairTest, DamagedFileIsRebuiltWithABackupBesideIt)
{
    MakeDamaged("inst");
    // Rows and bytes are taken before Attach: the rows must survive the rebuild, and the bytes
    // must come back as the backup.
    std::string rows = Rows(Path("inst"));
    std::string damaged = DbFixtures::ReadBytes(Path("inst"));

    db->AllowUnsignedNamespace("inst");
    db->Attach("inst");

    EXPECT_TRUE(db->IsNamespaceAttached("inst"));
    EXPECT_EQ(DbFixtures::IntegrityCheck(Path("inst")), "ok");
    EXPECT_EQ(Rows(Path("inst")), rows);
    // The counter kept its value: a new row does not reuse the deleted id.
    EXPECT_EQ(DbFixtures::QueryLines(Path("inst"), "SELECT seq FROM sqlite_sequence WHERE name = 'Modules'"), "3\n");
    // The statistics are carried over as well, with one sqlite_stat1 row for Modules.
    EXPECT_EQ(DbFixtures::QueryLines(Path("inst"), "SELECT count(*) FROM sqlite_stat1 WHERE tbl = 'Modules'"), "1\n");
    // Tables only: indexes and views are not carried over.
    EXPECT_EQ(DbFixtures::QueryLines(Path("inst"), "SELECT type, name FROM sqlite_master WHERE type <> 'table' "
                                                   "OR name NOT LIKE 'sqlite%' ORDER BY name"),
              "table|Empty\ntable|Modules\n");
    // The attached namespace serves the rebuilt file, so row 2 can be reached by Id.
    EXPECT_EQ(db->ExecuteQuery("SELECT AppID FROM inst.Modules WHERE Id = 2")->Column(0)->AsString(), "timer");

    // The backup name is the file name followed by the clock's time, written as year, month and
    // day, then an underscore, then hours, minutes and seconds.
    std::string backup = "inst.db_20240131_154502";
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"globals.db", "inst.db", backup}));
    EXPECT_EQ(DbFixtures::ReadBytes(folder + "/" + backup), damaged);
    // The first trace ends with a space after the ellipsis, and Traced needs the exact text.
    EXPECT_TRUE(Traced("Database 'inst' integrity check failed. Performing database repair... "));
    EXPECT_TRUE(Traced("Database 'inst' repaired successfully"));
}

TEST_F(IntegrityRepairTest, RepairsInTheSameSecondKeepEveryBackup)
{
    db->AllowUnsignedNamespace("inst");
    for (int round = 0; round < 3; ++round) {
        // Each round deletes the file and damages it again, so every Attach repairs once more at
        // the same pinned second.
        std::filesystem::remove(Path("inst"));
        MakeDamaged("inst");
        db->Attach("inst");
        db->Detach("inst");
    }
    // Later backups made in the same second get the suffixes _1 and _2 and do not overwrite the
    // first.
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"globals.db", "inst.db", "inst.db_20240131_154502",
                                                      "inst.db_20240131_154502_1", "inst.db_20240131_154502_2"}));
}

TEST_F(IntegrityRepairTest, DamagedGlobalsIsRepairedAtInit)
{
    // Fini comes first, so globals.db is replaced while no connection holds it.
    db->Fini();
    std::filesystem::remove(Path("globals"));
    MakeDamaged("globals");
    // Adds the Parameters row that Init_ reads, on top of the damage.
    DbFixtures::ExecSql(Path("globals"), "CREATE TABLE Parameters(Key TEXT, Value TEXT);"
                                         "INSERT INTO Parameters VALUES('Site', 'globals');");
    db->Init_(folder);
    db->SetClock([] { return REPAIR_TIME; });
    EXPECT_EQ(db->GetStringParameter("globals", "Site"), "globals");
    EXPECT_EQ(DbFixtures::IntegrityCheck(Path("globals")), "ok");
    // The backup made during Init_ is counted, not named, so its time part is not checked.
    EXPECT_EQ(FilesIn(folder).size(), 2u);  // the file and its backup
}

TEST_F(IntegrityRepairTest, SignedFileIsNeverRewritten)
{
    MakeDamaged("inst");
    // A .sig file beside the namespace file makes it signed; an integrity failure then throws
    // 0x30004, rewrites nothing and makes no backup.
    DbFixtures::WriteBytes(Path("inst") + ".sig", std::string(128, 's'));
    std::string damaged = DbFixtures::ReadBytes(Path("inst"));
    db->AllowUnsignedNamespace("inst");
    XException e = CatchX([&] { db->Attach("inst"); });
    EXPECT_EQ(e.Code(), 0x30004);
    EXPECT_EQ(e.Description(), "DB integrity check failed");
    EXPECT_EQ(DbFixtures::ReadBytes(Path("inst")), damaged);
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"globals.db", "inst.db", "inst.db.sig"}));
}

TEST_F(IntegrityRepairTest, ExportWritesOneCreateAndOneInsertPerTable)
{
    // Table T holds a quote inside text, an integer, a real, a column whose type is in lower case,
    // and a row of NULLs; E stays empty.
    DbFixtures::ExecSql(Path("inst"), "CREATE TABLE T(Name TEXT, Count INTEGER, Ratio REAL, Other text);"
                                      "INSERT INTO T VALUES('it''s', 5, 0.5, 'abc'), (NULL, NULL, NULL, NULL);"
                                      "CREATE TABLE E(a TEXT);");
    db->AllowUnsignedNamespace("inst");
    db->Attach("inst");

    // Without drops, each table yields its CREATE with the namespace inserted into the schema's
    // own text, and a table with rows also yields one INSERT with all its rows: two entries for T
    // and one for E make three.
    std::vector<std::string> dump = db->ExportDBToString("inst", false);
    ASSERT_EQ(dump.size(), 3u);
    EXPECT_EQ(dump[0], "CREATE TABLE \"inst\".T(Name TEXT, Count INTEGER, Ratio REAL, Other text);");
    // Rows are joined by a comma and newline after "VALUES \n", text is single-quoted with inner
    // quotes doubled, and NULLs are written out.
    EXPECT_EQ(dump[1], "INSERT INTO \"inst\".\"T\" (\"Name\", \"Count\", \"Ratio\", \"Other\") VALUES \n"
                       "('it''s',5,0.5,'abc'),\n(NULL,NULL,NULL,NULL);\n");
    EXPECT_EQ(dump[2], "CREATE TABLE \"inst\".E(a TEXT);");

    // With drops, each table gets a DROP TABLE IF EXISTS in front, which adds two entries.
    std::vector<std::string> withDrops = db->ExportDBToString("inst", true);
    ASSERT_EQ(withDrops.size(), 5u);
    EXPECT_EQ(withDrops[0], "DROP TABLE IF EXISTS \"inst\".\"T\";");

    // The text replays to the same rows.
    std::string before = DbFixtures::QueryLines(Path("inst"), "SELECT quote(Name), Count, Ratio FROM T");
    // Running the dump with drops against the attached namespace rebuilds T and must give back the
    // same rows.
    for (const std::string& statement : withDrops)
        db->ExecuteNonQuery(statement);
    EXPECT_EQ(DbFixtures::QueryLines(Path("inst"), "SELECT quote(Name), Count, Ratio FROM T"), before);
}

TEST(ReplaceStrTest, ReplacesTheFirstOccurrenceOnly)
{
    std::string text = "CREATE TABLE a; CREATE TABLE b";
    // replaceStr returns whether it replaced anything and changes only the first occurrence.
    EXPECT_TRUE(replaceStr(text, "CREATE TABLE ", "CREATE TABLE ns."));
    EXPECT_EQ(text, "CREATE TABLE ns.a; CREATE TABLE b");
    // Without a match it returns false and leaves the text as it was.
    EXPECT_FALSE(replaceStr(text, "DROP", "x"));
    EXPECT_EQ(text, "CREATE TABLE ns.a; CREATE TABLE b");
}

}  // namespace

// Programs that start together on one folder all find its globals.db damaged
// and repair it at once. None fails for another having moved or rebuilt the
// file meanwhile, the folder never lacks it, and what is left is sound and
// holds the rows once.
TEST(IntegrityRepairTogether, ProgramsStartingOnOneDamagedFolderAllOpenIt)
{
    TestSupport::TempDir temp;
    const std::string folder = temp.file("DB");
    const std::string globals = folder + "/globals.db";
    std::filesystem::create_directories(folder);
    constexpr int kProcesses = 6, kRounds = 15;
    // In each round, every one of the kProcesses forked processes runs this body: Init_ on the
    // folder, a read of Site, then Fini, answering "y" or the error text.
    TestSupport::ForkedRounds processes(kProcesses, [&](TestSupport::ForkedRounds::Turn& turn) {
        std::string answer = "y";
        Database* db = Database::GetInstance();
        try {
            db->Init_(folder);
            if (db->GetStringParameter("globals", "Site") != "globals")
                answer = "wrong parameter";
        } catch (const XException& e) {
            // what() carries the error, so a process that fails answers with the reason.
            answer = e.what();
        }
        // Fini at the end of every round, so the next round starts from a closed instance in each
        // process.
        db->Fini();
        turn.Answer(answer);
    });
    // Stops early once any expectation has failed, so one fault does not repeat over up to 15
    // rounds.
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The damaged file is built from scratch before each round runs, so every process finds it
        // damaged at Init_.
        std::filesystem::remove(globals);
        MakeDamagedFile(globals);
        DbFixtures::ExecSql(globals, "CREATE TABLE Parameters(Key TEXT, Value TEXT);"
                                     "INSERT INTO Parameters VALUES('Site', 'globals');");
        const std::vector<std::string> answers = processes.Round();
        for (int k = 0; k < kProcesses; ++k)
            EXPECT_EQ(answers[k], "y") << "process " << processes.Pid(k);
        EXPECT_EQ(DbFixtures::IntegrityCheck(globals), "ok");
        // Each row appears once: the repairs running together must not copy rows twice into the
        // rebuilt file.
        EXPECT_EQ(DbFixtures::QueryLines(globals, "SELECT AppID FROM Modules ORDER BY Id"), "chip0\ntimer\n");
    }
}
