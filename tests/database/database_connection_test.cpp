/*
 * Exercises the lifecycle of the Database store: Init_ opening a folder's globals.db, Attach,
 * Create and Detach of namespace files beside it, and Fini resetting everything. Most tests use
 * the DatabaseTestBase fixture, which supplies db, folder, temp and Path; the first two build
 * their own folder because they test Init_ itself. AllowUnsignedNamespace must be called for a
 * name before Attach or Create accept it, and each name is checked before any SQL is built.
 * Failures are asserted through the code, severity, reason and descriptions of the XException that
 * CatchX returns.
 */
#include <filesystem>

#include "DatabaseTestBase.h"

namespace {

using DbFixtures::MakeInstrumentDb;

TEST(DatabaseInitTest, MissingGlobalsIsRefusedUntilTheFileExists)
{
    TestSupport::TempDir temp;
    std::string folder = temp.file("DB");
    std::filesystem::create_directories(folder);
    Database* db = Database::GetInstance();

    // The folder exists but holds no globals.db, so Init_ has to fail on the file and not on the
    // path.
    XException missing = CatchX([&] { db->Init_(folder); });
    EXPECT_EQ(missing.Code(), 0x30002);
    EXPECT_EQ(missing.Description(), "globals.db is missing, or the DB path provided is invalid");
    // A failed Init_ leaves no globals namespace behind, so the retry below starts from nothing.
    EXPECT_FALSE(db->IsNamespaceAttached("globals"));

    DbFixtures::MakeGlobals(folder);
    // The same instance accepts Init_ again once the file exists: the refusal left no state that
    // blocks it.
    db->Init_(folder);
    EXPECT_TRUE(db->IsNamespaceAttached("globals"));
    EXPECT_EQ(db->GetStringParameter("globals", "Site"), "globals");
    // Fini closes the instance so that later tests can run Init_ on their own folders.
    db->Fini();
}

TEST(DatabaseInitTest, FailureAfterOpeningLeavesNoHalfOpenStore)
{
    TestSupport::TempDir temp;
    std::string folder = temp.file("DB");
    std::filesystem::create_directories(folder);
    // 4096 bytes of 'x' make a file that exists, so the missing-file check passes, but SQLite
    // cannot read it as a database.
    DbFixtures::WriteBytes(folder + "/globals.db", std::string(4096, 'x'));  // not a database
    Database* db = Database::GetInstance();

    EXPECT_THROW(db->Init_(folder), XException);
    // The open that failed after the file was found leaves no globals namespace attached.
    EXPECT_FALSE(db->IsNamespaceAttached("globals"));

    std::filesystem::remove(folder + "/globals.db");
    DbFixtures::MakeGlobals(folder);
    db->Init_(folder);  // starts over instead of keeping the failed connection
    EXPECT_EQ(db->GetStringParameter("globals", "Site"), "globals");
    db->Fini();
}

// SetUp has already run Init_ on folder, whose globals.db has a Site parameter of "globals", as
// the tests read without further setup.
class DatabaseConnectionTest : public DatabaseTestBase {};

TEST_F(DatabaseConnectionTest, SecondInitKeepsTheFirstFolder)
{
    TestSupport::TempDir other;
    DbFixtures::MakeGlobals(other.str());
    // Init_ on an instance that is already open is ignored, so GetFolder still reports the
    // fixture's folder and not the new one.
    db->Init_(other.str());
    EXPECT_EQ(db->GetFolder(), folder);
}

TEST_F(DatabaseConnectionTest, AttachReadsTheNamespaceFileOnce)
{
    // MakeInstrumentDb writes a namespace file whose Site parameter equals the namespace name, as
    // the read below shows.
    MakeInstrumentDb(folder, "inst");
    // Without this allowance Attach refuses the unsigned file with 0x30011, as
    // UnverifiedInstrumentDatabaseIsNotAttachedByName shows.
    db->AllowUnsignedNamespace("inst");
    db->Attach("inst");
    EXPECT_TRUE(db->IsNamespaceAttached("inst"));
    EXPECT_EQ(db->GetStringParameter("inst", "Site"), "inst");

    // Attached already: the file is not looked at again.
    std::filesystem::remove(Path("inst"));
    // The file was deleted after attaching, so this second Attach can only succeed by stopping at
    // the attached name without reopening the file.
    EXPECT_NO_THROW(db->Attach("inst"));

    db->Detach("inst");
    EXPECT_FALSE(db->IsNamespaceAttached("inst"));
    // Detaching a name that is not attached does nothing and does not throw.
    EXPECT_NO_THROW(db->Detach("inst"));
}

TEST_F(DatabaseConnectionTest, AttachOfMissingFileCreatesNothing)
{
    db->AllowUnsignedNamespace("absent");
    XException e = CatchX([&] { db->Attach("absent"); });
    EXPECT_EQ(e.Code(), 0x30005);
    EXPECT_EQ(e.Severity(), 2);
    // A missing file gives severity 2 with errno ENOENT as the reason.
    EXPECT_EQ(e.Reason(), ENOENT);
    EXPECT_EQ(e.ReasonDescription(), "Unable to read db file");
    // A failed Attach must not leave an empty file at the path.
    EXPECT_FALSE(std::filesystem::exists(Path("absent")));
}

TEST_F(DatabaseConnectionTest, NameDifferingOnlyInCaseIsRefusedBySqlite)
{
    MakeInstrumentDb(folder, "inst");
    // Both files exist side by side, but SQLite compares schema names without regard to case, so
    // attaching INST after inst collides.
    MakeInstrumentDb(folder, "INST");
    db->AllowUnsignedNamespace("inst");
    db->AllowUnsignedNamespace("INST");
    db->Attach("inst");
    XException e = CatchX([&] { db->Attach("INST"); });
    EXPECT_EQ(e.Code(), 0x30005);
    // The SQL refusal gives severity 1, not the 2 of a missing file, and GetLastError keeps
    // SQLite's message.
    EXPECT_EQ(e.Severity(), 1);
    EXPECT_FALSE(db->IsNamespaceAttached("INST"));
    EXPECT_FALSE(db->GetLastError().empty());
}

TEST_F(DatabaseConnectionTest, UnverifiedInstrumentDatabaseIsNotAttachedByName)
{
    MakeInstrumentDb(folder, "inst");
    // No AllowUnsignedNamespace call comes first, so both Attach and Create refuse with 0x30011
    // and nothing is attached.
    XException e = CatchX([&] { db->Attach("inst"); });
    EXPECT_EQ(e.Code(), 0x30011);
    EXPECT_FALSE(db->IsNamespaceAttached("inst"));
    EXPECT_EQ(CatchX([&] { db->Create("inst"); }).Code(), 0x30011);
}

TEST_F(DatabaseConnectionTest, UnsafeNamespacesAreRefusedBeforeAnySql)
{
    MakeInstrumentDb(folder, "inst");
    db->AllowUnsignedNamespace("inst");
    db->Attach("inst");
    // The names hold a statement separator, a path traversal, nothing at all, a dotted table
    // reference, a space, a quote followed by a comment, and a double-quoted identifier.
    for (const char* name : {"x; DROP TABLE t", "../x", "", "inst.Parameters", "a b", "x'--", "\"x\""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CatchX([&] { db->Attach(name); }).Code(), 0x3000C);
        EXPECT_EQ(CatchX([&] { db->Create(name); }).Code(), 0x3000C);
        EXPECT_EQ(CatchX([&] { db->AllowUnsignedNamespace(name); }).Code(), 0x3000C);
        EXPECT_EQ(CatchX([&] { db->GetStringParameter(name, "Site"); }).Code(), 0x3000C);
        // Every entry point that takes a namespace, AllowUnsignedNamespace included, rejects each
        // of these names with 0x3000C.
        EXPECT_EQ(CatchX([&] { db->CheckDBIntegrity(name, folder); }).Code(), 0x3000C);
    }
    // The traversal name created no file outside the folder, and the inst namespace that was
    // already attached still answers after all the refusals.
    EXPECT_FALSE(std::filesystem::exists(folder + "/../x.db"));
    EXPECT_EQ(db->GetStringParameter("inst", "Site"), "inst");
}

TEST_F(DatabaseConnectionTest, CreateKeepsAnExistingFile)
{
    db->AllowUnsignedNamespace("fresh");
    // Create on a new name makes the file and attaches it, as the table written next shows.
    db->Create("fresh");
    EXPECT_TRUE(std::filesystem::exists(Path("fresh")));
    db->ExecuteNonQuery("CREATE TABLE fresh.t(a)");
    db->ExecuteNonQuery("INSERT INTO fresh.t VALUES(7)");
    db->Detach("fresh");

    // Create on a detached file that exists reattaches it without truncating, so the row holding 7
    // is still there.
    db->Create("fresh");
    EXPECT_EQ(db->ExecuteQuery("SELECT a FROM fresh.t")->Column(0)->AsInt(), 7);
    db->Create("fresh");  // attached already: only opens and closes the file
    EXPECT_TRUE(db->IsNamespaceAttached("fresh"));
}

TEST_F(DatabaseConnectionTest, CreateAndDetachFailuresKeepTheState)
{
    db->AllowUnsignedNamespace("fresh");
    // A folder that does not exist makes Create fail with 0x30003 and severity 0, and the name
    // stays unattached.
    XException create = CatchX([&] { db->Create("fresh", temp.file("no/such/folder")); });
    EXPECT_EQ(create.Code(), 0x30003);
    EXPECT_EQ(create.Severity(), 0);
    EXPECT_FALSE(db->IsNamespaceAttached("fresh"));

    db->Create("fresh");
    db->ExecuteNonQuery("CREATE TABLE fresh.t(a)");
    db->ExecuteNonQuery("INSERT INTO fresh.t VALUES(1), (2)");
    {
        // A statement standing on a row of the schema keeps it in use.
        passable_ptr<DbQueryResult> running = db->ExecuteQuery("SELECT a FROM fresh.t");
        // While running holds an unfinished query on fresh.t, SQLite reports the schema as locked,
        // so Detach throws 0x30006 and the namespace stays attached.
        XException detach = CatchX([&] { db->Detach("fresh"); });
        EXPECT_EQ(detach.Code(), 0x30006);
        EXPECT_NE(detach.ReasonDescription().find("locked"), std::string::npos);
        EXPECT_TRUE(db->IsNamespaceAttached("fresh"));
    }
    // The query result was destroyed at the closing brace, which releases the lock.
    EXPECT_NO_THROW(db->Detach("fresh"));
}

TEST_F(DatabaseConnectionTest, StatementsMayOutliveFini)
{
    passable_ptr<DbQueryResult> held = db->Prepare("SELECT Value FROM globals.Parameters");
    held->Execute();
    // The statement was prepared and executed before Fini and is still held, so its reset below
    // runs after the connection has closed.
    db->Fini();
    held.reset();  // finalized on the closed connection without harm
    // Init_ after Fini reopens the same folder as if for the first time.
    db->Init_(folder);
    EXPECT_EQ(db->GetStringParameter("globals", "Site"), "globals");
}

TEST_F(DatabaseConnectionTest, AttachTakesFolderWithQuotes)
{
    // The folder name holds both a single and a double quote, and Attach must carry both into the
    // ATTACH statement intact.
    std::string odd = temp.file("it's \"odd\"");
    MakeInstrumentDb(odd, "inst");
    db->AllowUnsignedNamespace("inst");
    db->Attach("inst", odd);
    EXPECT_EQ(db->GetStringParameter("inst", "Site"), "inst");
}

TEST_F(DatabaseConnectionTest, RelativeFolderThatLooksLikeAUriIsAFolder)
{
    std::filesystem::path previous = std::filesystem::current_path();
    // Moving the working directory makes the relative folder resolve under temp; it is restored
    // right after the Attach.
    std::filesystem::current_path(temp.path());
    MakeInstrumentDb("file:inst?mode=memory", "inst");
    db->AllowUnsignedNamespace("inst");
    // The folder name has the form of a SQLite file: URI with mode=memory, and Attach must open it
    // as a plain relative path, because an in-memory database would lack the Site row.
    EXPECT_NO_THROW(db->Attach("inst", "file:inst?mode=memory"));
    std::filesystem::current_path(previous);
    EXPECT_EQ(db->GetStringParameter("inst", "Site"), "inst");
}

TEST_F(DatabaseConnectionTest, ExecuteQueryRefusesAnEmptyAnswer)
{
    std::string sql = "SELECT * FROM globals.Parameters WHERE 0";
    // WHERE 0 returns no rows. ExecuteQuery treats that as error 0x30001 with reason 0 and the SQL
    // as the reason description, while ExecuteNonQuery runs the same text without complaint.
    XException e = CatchX([&] { db->ExecuteQuery(sql); });
    EXPECT_EQ(e.Code(), 0x30001);
    EXPECT_EQ(e.Reason(), 0);
    EXPECT_EQ(e.ReasonDescription(), sql);
    EXPECT_NO_THROW(db->ExecuteNonQuery(sql));
}

TEST_F(DatabaseConnectionTest, IsEmptyTable)
{
    db->ExecuteNonQuery("CREATE TABLE globals.Empty(a)");
    // IsEmptyTable takes a name qualified by namespace; a missing table gives 0x30008, and a
    // namespace part that fails the name check gives 0x3000C.
    EXPECT_TRUE(db->IsEmptyTable("globals.Empty"));
    EXPECT_FALSE(db->IsEmptyTable("globals.Parameters"));
    EXPECT_EQ(CatchX([&] { db->IsEmptyTable("globals.Missing"); }).Code(), 0x30008);
    EXPECT_EQ(CatchX([&] { db->IsEmptyTable("x;y.Missing"); }).Code(), 0x3000C);
}

TEST_F(DatabaseConnectionTest, ParameterReadsAcrossNamespaces)
{
    // Namespaces a and b have overlapping keys: "both" is in each, onlyA is only in a, nullB is
    // NULL in b, and n in b is a number followed by letters.
    DbFixtures::ExecSql(Path("a"), "CREATE TABLE Parameters(Key TEXT, Value TEXT);"
                                   "INSERT INTO Parameters VALUES('both', 'from a'), ('onlyA', '12.5'), ('nullB', 'a');");
    DbFixtures::ExecSql(Path("b"), "CREATE TABLE Parameters(Key TEXT, Value TEXT);"
                                   "INSERT INTO Parameters VALUES('both', 'from b'), ('nullB', NULL), ('n', '-7x');");
    for (const char* name : {"a", "b"}) {
        db->AllowUnsignedNamespace(name);
        db->Attach(name);
    }
    // A namespace argument that joins several attached names with underscores reads from all of
    // them, and the later name wins where it has a value, so "both" comes from b.
    EXPECT_EQ(db->GetStringParameter("a_b", "both"), "from b");
    EXPECT_EQ(db->GetStringParameter("a_b", "onlyA"), "12.5");
    // A NULL in b does not hide a's value, and "b_", with an empty part after the underscore,
    // reads b alone.
    EXPECT_EQ(db->GetStringParameter("a_b", "nullB"), "a");
    EXPECT_EQ(db->GetStringParameter("b_", "both"), "from b");
    // The numeric readers take the leading number of the text: "12.5" gives 12.5, "-7x" gives -7,
    // and the unsigned reader cuts "12.5" to 12.
    EXPECT_DOUBLE_EQ(db->GetDoubleParameter("a_b", "onlyA"), 12.5);
    EXPECT_EQ(db->GetIntParameter("b", "n"), -7);
    EXPECT_EQ(db->GetUintParameter("a", "onlyA"), 12u);

    // An empty namespace fails the name check, and the reason description ends right after
    // "Provided namespace: " because the name is empty.
    XException none = CatchX([&] { db->GetStringParameter("", "both"); });
    EXPECT_EQ(none.Code(), 0x3000C);
    EXPECT_EQ(none.ReasonDescription(), "Provided namespace: ");
    EXPECT_EQ(CatchX([&] { db->GetStringParameter("a_b", "missing"); }).Code(), 0x30001);
}

TEST_F(DatabaseConnectionTest, ParameterKeyIsAValueNeverAColumn)
{
    DbFixtures::MakeInstrumentDb(folder, "inst");
    db->AllowUnsignedNamespace("inst");
    db->Attach("inst");
    // Pasted between double quotes, "Key" would name the column and match
    // the first row whatever it holds.
    for (const char* key : {"Key", "Value", "x\" OR \"1\"=\"1", "Site' --"}) {
        SCOPED_TRACE(key);
        // A key must match only a row whose Key value equals it, so column names and quote-laden
        // text find no row and throw 0x30001, in one namespace as well as in a joined list.
        EXPECT_EQ(CatchX([&] { db->GetStringParameter("globals", key); }).Code(), 0x30001);
        EXPECT_EQ(CatchX([&] { db->GetStringParameter("globals_inst", key); }).Code(), 0x30001);
    }
}

TEST_F(DatabaseConnectionTest, DbVersionMustBeSetFirst)
{
    // GetDBVersion throws 0x30012 until SetDBVersion has stored a value, and then returns that
    // value unchanged.
    EXPECT_EQ(CatchX([&] { db->GetDBVersion(); }).Code(), 0x30012);
    db->SetDBVersion(2.5);
    EXPECT_DOUBLE_EQ(db->GetDBVersion(), 2.5);
}

TEST_F(DatabaseConnectionTest, FiniIsADefinedReset)
{
    MakeInstrumentDb(folder, "inst");
    db->AllowUnsignedNamespace("inst");
    db->Attach("inst");
    // Fini detaches every namespace, clears the folder and drops the allowances, so after Init_
    // the unsigned inst is refused again.
    db->Fini();
    EXPECT_FALSE(db->IsNamespaceAttached("inst"));
    EXPECT_EQ(db->GetFolder(), "");

    db->Init_(folder);
    EXPECT_EQ(CatchX([&] { db->Attach("inst"); }).Code(), 0x30011);  // allowances are gone too
}

}  // namespace
