/*
 * Tests the Library, which builds its services from a property tree or an ini file, attaches the
 * globals database, checks versions, logs build details and decides developer mode. Developer mode
 * comes from a configured password or from the machine-wide shared-memory entry. Each test builds
 * a temporary settings folder with a fixture database. Each test also holds a SharedEntry for its
 * whole body, so the entry is absent at both ends and no other test process touches it meanwhile.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include "support/ErrorOf.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/IDataAccessor.h"
#include "Libraries/LibraryServices/IErrorAccessor.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/Id.h"
#include "Libraries/LibraryServices/IpcSharedMemoryDictionary.h"
#include "Libraries/LibraryServices/Library.h"
#include "dbfixtures/DbFixtures.h"
#include "support/OperationalLogReader.h"
#include "support/TempDir.h"

using TestSupport::ErrorOf;
using Korvat::Infra::PropertyTree;
using Korvat::Interface::Version;
using Korvat::LibraryServices::Library;
using Korvat::LibraryServices::LibraryError;

namespace {

const char* kPassword = "senvaro-developer";  // matches the build's default digest
// Name of the shared-memory entry the Library reads a developer password from, as the
// developer-mode tests show.
const char* kEntry = "jbmoxy_xlxktt_nfemst";

// A settings folder with DB/globals.db and a configuration tree over it.
struct Settings {
    TestSupport::TempDir dir;
    PropertyTree tree;
    Settings()
    {
        // Construction fails without DB/globals.db (see ConstructionFailures), so every folder
        // gets one.
        DbFixtures::MakeGlobals(dir.file("DB"));
        std::filesystem::create_directories(dir.file("logs"));
        tree.AddValue("Setting.path", dir.str().c_str());
        tree.AddValue("Log.folder", dir.file("logs").c_str());
    }
};

// Holds the machine-wide developer-password entry for one test: removed on
// both ends, and locked against other test runs on this machine (ctest's
// resource lock only orders the tests of one run).
struct SharedEntry {
    // This member is declared before dict, so the lock file is open before the dictionary exists.
    int lock = open("/tmp/senvaro-test-devmode-entry.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    Korvat::Ipc::IpcSharedMemoryDictionary dict;
    SharedEntry()
    {
        // Blocks until any other process holding the lock closes its descriptor in its own
        // destructor.
        EXPECT_EQ(flock(lock, LOCK_EX), 0);
        dict.remove(kEntry);
    }
    ~SharedEntry()
    {
        dict.remove(kEntry);
        close(lock);
    }
};

// readdir also returns "." and "..", but callers only compare counts, so that constant cancels
// out. An unreadable folder counts as 0.
size_t EntryCount(const char* folder)
{
    size_t n = 0;
    if (DIR* d = opendir(folder)) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

TEST(Library, BuildsEveryServiceFromTheTree)
{
    SharedEntry entry;
    Settings s;
    Library lib(s.tree);
    auto& services = lib.GetServices();
    ASSERT_TRUE(services.config && services.logger && services.idGenerator && services.errorAccessor &&
                services.dataAccessor);
    EXPECT_EQ(services.dataAccessor->GetSettingFolder(), s.dir.str());
    EXPECT_EQ(services.dataAccessor->GetDbFolder(), s.dir.str() + "/DB");
    EXPECT_FALSE(services.config->isDevMode());
    // Each Library numbers ids from 0, one higher per call.
    EXPECT_EQ(services.idGenerator->Create().Value(), 0);
    EXPECT_EQ(services.idGenerator->Create().Value(), 1);
    EXPECT_EQ(services.idGenerator->Create().Value(), 2);
    EXPECT_TRUE(Database::GetInstance()->IsNamespaceAttached("globals"));
}

TEST(Library, ConstructionFailures)
{
    SharedEntry entry;
    TestSupport::TempDir dir;
    PropertyTree noPath;
    // A missing Setting.path and an empty one both fail construction.
    EXPECT_EQ(ErrorOf([&] { Library lib(noPath); }), "Missing database path");
    PropertyTree emptyPath;
    emptyPath.AddValue("Setting.path", "");
    EXPECT_THROW(Library lib(emptyPath), LibraryError);

    PropertyTree noGlobals;
    noGlobals.AddValue("Setting.path", dir.str().c_str());
    // The expected text joins "DB Folder" and the path with no separator, so it must match
    // exactly.
    EXPECT_EQ(ErrorOf([&] { Library lib(noGlobals); }),
              "Error initializing DB. Make sure DB folder exists. DB Folder" + dir.str() + "/DB");

    const std::string missing = dir.file("missing.ini");
    // rfind at position 0 tests only the prefix, since the parser's own message follows it.
    EXPECT_EQ(ErrorOf([&] { Library lib(missing); }).rfind("Error parsing config file " + missing + ": ", 0), 0u);

    // Once the database exists the same process initialises fine.
    DbFixtures::MakeGlobals(dir.file("DB"));
    // The earlier failure leaves nothing behind that stops the same tree from succeeding.
    EXPECT_NO_THROW(Library lib(noGlobals));
}

TEST(Library, ReadsAConfigurationFile)
{
    SharedEntry entry;
    Settings s;
    const std::string ini = TestSupport::WriteFile(s.dir.file("senvaro.ini"),
                                                   "[Setting]\npath = " + s.dir.str() + "\n");
    Library lib(ini);
    EXPECT_EQ(lib.GetServices().dataAccessor->GetSettingFolder(), s.dir.str());
}

TEST(Library, Versions)
{
    SharedEntry entry;
    Settings s;
    Library lib(s.tree);
    Version current, minimal;
    // GetVersion and Initialize need a prior successful SetVersion. A rejected SetVersion, such as
    // current 1.2.2 below minimal 1.2.3, leaves the version unassigned.
    EXPECT_EQ(ErrorOf([&] { lib.GetVersion(current, minimal); }), "Version has not been assigned");
    EXPECT_EQ(ErrorOf([&] { lib.Initialize({1, 0, 0}); }), "Version has not been assigned");
    EXPECT_EQ(ErrorOf([&] { lib.SetVersion({1, 2, 2}, {1, 2, 3}); }),
              "Incompatible versions: requested: 1.2.2 minimal: 1.2.3");
    EXPECT_EQ(ErrorOf([&] { lib.GetVersion(current, minimal); }), "Version has not been assigned");

    lib.SetVersion({1, 3, 0}, {1, 2, 9});
    lib.GetVersion(current, minimal);
    EXPECT_EQ(current, (Version{1, 3, 0}));
    EXPECT_EQ(minimal, (Version{1, 2, 9}));
    // Initialize accepts any requested version at or above the minimal, a newer major included.
    // 1.2.8 is below 1.2.9 and is refused.
    EXPECT_NO_THROW(lib.Initialize({1, 2, 9}));
    EXPECT_NO_THROW(lib.Initialize({2, 0, 0}));
    EXPECT_EQ(ErrorOf([&] { lib.Initialize({1, 2, 8}); }),
              "Incompatible versions: requested: 1.2.8 minimal: 1.2.9");
}

TEST(Library, BuildDateAndVersionsAreLoggedAtInfoOnly)
{
    SharedEntry entry;
    Settings s;
    s.tree.AddValue("Log.enable", "1");
    {
        Library lib(s.tree);
        lib.SetVersion({1, 3, 0}, {1, 2, 9});
    }
    std::string messages;
    for (const auto& r : TestSupport::ReadOperationalLogFolder(s.dir.file("logs")))
        messages += r.message + "\n";
    EXPECT_NE(messages.find("Program compilation date&time: "), std::string::npos) << messages;
    EXPECT_NE(messages.find("Current version: 1.3.0"), std::string::npos);
    EXPECT_NE(messages.find("Minimal compatible version version: 1.2.9"), std::string::npos);

    Settings quiet;
    quiet.tree.AddValue("Log.enable", "1");
    quiet.tree.AddValue("Log.minimumSeverity", "WARNING");
    {
        Library lib(quiet.tree);
        lib.SetVersion({1, 3, 0}, {1, 2, 9});
    }
    // With WARNING as the minimum, the info-level build and version lines produce no records at
    // all.
    EXPECT_TRUE(TestSupport::ReadOperationalLogFolder(quiet.dir.file("logs")).empty());
}

TEST(Library, DeveloperModeFromConfigurationOrSharedEntry)
{
    SharedEntry entry;
    struct Case {
        const char* configured;  // nullptr: no DevMode section
        const char* shared;      // nullptr: no entry
        bool devMode;
    };
    const std::string commented = std::string(kPassword) + " # the team's";
    const std::string trailing = std::string(kPassword) + " ";
    // Per case: a trailing "#" comment in the configured value is ignored. A wrong configured
    // password falls back to the shared entry. A shared entry with a trailing space is not trimmed
    // and fails. An empty shared entry gives no developer mode.
    for (const Case& c : {
             Case{nullptr, nullptr, false},
             Case{kPassword, nullptr, true},
             Case{commented.c_str(), nullptr, true},
             Case{"wrong", kPassword, true},
             Case{"wrong", trailing.c_str(), false},
             Case{nullptr, "", false},
         }) {
        SCOPED_TRACE(std::string(c.configured ? c.configured : "-") + " / " + (c.shared ? c.shared : "-"));
        // setData throws on an existing key, so each case removes it first.
        entry.dict.remove(kEntry);
        if (c.shared)
            entry.dict.setData(kEntry, c.shared);
        Settings s;
        if (c.configured)
            s.tree.AddValue("DevMode.password", c.configured);
        s.tree.AddValue("Dev.flag", "7");
        Library lib(s.tree);
        EXPECT_EQ(lib.GetServices().config->isDevMode(), c.devMode);
        // getDevValue returns the configured Dev.flag (7) only in developer mode, and the default
        // 1 otherwise.
        EXPECT_EQ(lib.GetServices().config->getDevValue<int>("Dev", "flag", 1), c.devMode ? 7 : 1);
    }
}

TEST(Library, ABrokenOrForeignSharedEntryMeansNoPassword)
{
    SharedEntry entry;
    // An empty object cannot be mapped; a world-readable one is not trusted.
    for (mode_t mode : {0600, 0644}) {
        entry.dict.remove(kEntry);
        int fd = shm_open((std::string("/") + kEntry).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        // The 0600 object stays at zero size, so it cannot be mapped. The 0644 one holds the right
        // password but is readable by others.
        if (mode != 0600) {
            ASSERT_EQ(ftruncate(fd, 32), 0);
            ASSERT_EQ(pwrite(fd, kPassword, strlen(kPassword), 0), static_cast<ssize_t>(strlen(kPassword)));
            ASSERT_EQ(fchmod(fd, mode), 0);
        }
        close(fd);
        Settings s;
        Library lib(s.tree);
        EXPECT_FALSE(lib.GetServices().config->isDevMode());
    }
}

TEST(Library, TwentyInitialisationsShareOneQtThreadAndLeakNothing)
{
    SharedEntry entry;
    Settings s;
    QCoreApplication* app = nullptr;
    size_t files = 0, threads = 0;
    for (int i = 0; i < 20; ++i) {
        {
            Library lib(s.tree);
            // A fresh Library restarts ids at 0, so nothing carries over between instances.
            EXPECT_EQ(lib.GetServices().idGenerator->Create().Value(), 0);
            if (i == 0)
                app = QCoreApplication::instance();
            EXPECT_EQ(QCoreApplication::instance(), app);
            EXPECT_EQ(Database::GetInstance()->ExecuteQuery("SELECT count(*) FROM globals.Parameters")->EndOfTable(),
                      false);
        }
        // The baseline is taken after the second Library is gone, so one-time setup in the first,
        // such as the Qt thread, is not counted as a leak.
        if (i == 1) {
            files = EntryCount("/proc/self/fd");
            threads = EntryCount("/proc/self/task");
        }
        if (i > 1) {
            EXPECT_EQ(EntryCount("/proc/self/fd"), files);
            EXPECT_EQ(EntryCount("/proc/self/task"), threads);
        }
    }
    ASSERT_NE(app, nullptr);
}
