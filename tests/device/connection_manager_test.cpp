/*
 * Tests the connection manager over a software bus. It groups listed boards into devices, either
 * through records in VirtualInstruments_TABLE or as one device per board type. It numbers each
 * model's devices, and it locks and unlocks all of a device's boards through the file locker. The
 * fixture wires a database reader, a file locker on a temp folder and the manager, then tears them
 * down in reverse. Other processes are played by Child bodies that build their own locker or
 * manager on the same folder and bus, so locks between processes are real file locks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/ConnectionManager.h"
#include "Libraries/Device/DbDeviceConfigReader.h"
#include "Libraries/Device/DeviceError.h"
#include "Libraries/Device/FileDeviceLocker.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "dbfixtures/DbFixtures.h"
#include "device/ChildProcess.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "softboard/SoftBus.h"
#include "support/TempDir.h"

using Korvat::Device::ConnectionManager;
using Korvat::Interface::DeviceError;
using Korvat::Interface::DeviceUniqueId;
using Korvat::Interface::LogSeverity;

namespace {

// Keeps only INFO messages, so a test can compare exactly what the manager logged at that level.
class InfoLines : public Korvat::Interface::ILogger {
public:
    void WriteLog(LogSeverity severity, const std::string& message, const char*, const char*, int32_t) override
    {
        if (severity == LogSeverity::INFO)
            lines.push_back(message);
    }
    void flush() override {}
    std::vector<std::string> lines;
};

// The software board's bus under real readers and the file locker over a
// temp settings folder; the bus selects boards of 1111:2222.
class ConnectionManagerTest : public testing::Test {
protected:
    ConnectionManagerTest()
    {
        // Installed before the manager is built, so all of the manager's logging lands here.
        services.services.logger = logger;
        std::filesystem::create_directories(lockFolder());
        DbFixtures::MakeGlobals(dbFolder);
        DbFixtures::ExecSql(dbFolder + "/globals.db",
                            "CREATE TABLE GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);"
                            "INSERT INTO GeneralParametersTable VALUES('VIDPIDList', '1111:2222');");
        // The database reader is made after Init_, so it creates VirtualInstruments_TABLE and
        // Record can insert into it.
        Database::GetInstance()->Init_(dbFolder);
        reader = std::make_unique<Korvat::Device::DbDeviceConfigReader>(services.services);
        locker = std::make_unique<Korvat::Device::FileDeviceLocker>(services.services, lockFolder());
        manager = std::make_unique<ConnectionManager>(services.services, reader.get(), locker.get(), bus);
    }
    // The manager goes first because it holds raw pointers to the reader and the locker. The
    // database is shut last.
    ~ConnectionManagerTest() override
    {
        manager.reset();
        locker.reset();
        reader.reset();
        Database::GetInstance()->Fini();
    }

    std::string lockFolder() const { return dir.file("locks"); }

    // Inserts a record with status 3 and process 0. usbUids is a ';'-separated UID list that may
    // start with TEMPLATE:, and values are spliced into the SQL unquoted.
    void Record(const std::string& uid, const std::string& name, const std::string& usbUids)
    {
        Database::GetInstance()->ExecuteNonQuery("INSERT INTO globals.VirtualInstruments_TABLE VALUES('" + uid +
                                                 "', '" + name + "', '', '" + usbUids + "', 3, 0)");
    }
    // strings[0] is the board UID and strings[2] its type. The type becomes the model of a device
    // no record claims. Returns the bus id that the listings show after @.
    Korvat::Id Board(const std::string& uid, const std::string& type)
    {
        SoftBoard::BoardSpec spec;
        spec.strings[0] = uid;
        spec.strings[2] = type;
        return bus.AddBoard(spec);
    }
    // One line per device: model#index name status [board uid@id ...].
    std::string List()
    {
        // In this text, status 0 is InUse, 1 Available, 2 Locked by another process, 3
        // MissingBoards, and 4 appears for a recorded device with no boards at all.
        std::string text;
        for (const auto& info : manager->GetDeviceInfoVector()) {
            text += info.uniqueId.model + "#" + std::to_string(info.uniqueId.index) + " " + info.name + " " +
                    std::to_string(info.status) + " [";
            for (const auto& b : info.boards) text += " " + b.uid + "@" + std::to_string(b.boardId.Value());
            text += " ]\n";
        }
        return text;
    }
    // Returns the DeviceError message, or "no error". Any other exception passes through.
    std::string Failure(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const DeviceError& e) {
            return e.Message();
        }
        return "no error";
    }
    // Asks a fresh child process, using its own locker on the same folder, whether key is locked.
    // The answer is what any other program would see, including locks this process holds.
    bool LockedForAnotherProcess(const std::string& key)
    {
        return DeviceTest::Child([&] {
                   Korvat::Device::FileDeviceLocker other(services.services, lockFolder());
                   return other.IsLocked(key) ? 1 : 0;
               }).Finish() == 1;
    }

    // Declared first, so the temp folder is destroyed after everything that uses it.
    TestSupport::TempDir dir;
    std::string dbFolder = dir.file("DB");
    std::shared_ptr<InfoLines> logger = std::make_shared<InfoLines>();
    RecordingTest::TestServices services;
    SoftBoard::Bus bus;
    std::unique_ptr<Korvat::Device::DbDeviceConfigReader> reader;
    std::unique_ptr<Korvat::Device::FileDeviceLocker> locker;
    std::unique_ptr<ConnectionManager> manager;
};

// Another process's view of the same bus: no records, boards of 1111:2222.
class BoardsOnly : public Korvat::Device::IDeviceConfigReader {
public:
    // With no records, every board becomes a device of its own type.
    std::vector<Korvat::Device::DeviceRecord> GetDeviceRecords() const override { return {}; }
    std::vector<Korvat::Device::BoardsFilter> GetDevicesFilter() const override
    {
        Korvat::Device::BoardsFilter filter;
        filter.vendorId = 0x1111;
        filter.productId = 0x2222;
        return {filter};
    }
    // Alias lookups give nothing instead of throwing.
    std::vector<Korvat::Device::BoardAliasRecord> GetBoardAliasRecords(const std::string&) const override { return {}; }
};

}  // namespace

TEST_F(ConnectionManagerTest, TwoProcessesEachStartTheirOwnBoardOfOneType)
{
    Board("uid1", "Soft");
    Board("uid2", "Soft");
    // Both processes number boards of a type the same way: uid1 is Soft#1 and uid2 is Soft#2.
    EXPECT_EQ(List(), "Soft#1 Soft 1 [ uid1@1 ]\nSoft#2 Soft 1 [ uid2@2 ]\n");
    manager->Lock({"Soft", 1});

    // The other process sees #1 taken and starts #2, which it keeps until
    // Finish.
    std::string seen;
    DeviceTest::Child other([&] {
        // Made with new and never released. The child exits without destructors, so its lock on #2
        // stays held until Finish.
        auto* otherReader = new BoardsOnly;
        auto* otherLocker = new Korvat::Device::FileDeviceLocker(services.services, lockFolder());
        auto* otherManager = new ConnectionManager(services.services, otherReader, otherLocker, bus);
        std::string text;
        for (const auto& info : otherManager->GetDeviceInfoVector())
            text += info.uniqueId.model + "#" + std::to_string(info.uniqueId.index) + " " +
                    std::to_string(info.status) + "\n";
        // The return codes tell which step went wrong: 1 means a different listing, 2 a refused
        // lock.
        if (text != "Soft#1 2\nSoft#2 1\n")
            return 1;
        try {
            otherManager->Lock({"Soft", 2});
        } catch (const DeviceError&) {
            return 2;
        }
        return 0;
    });
    // This process's own device reads 0 (InUse), and the child's reads 2 (Locked).
    EXPECT_EQ(List(), "Soft#1 Soft 0 [ uid1@1 ]\nSoft#2 Soft 2 [ uid2@2 ]\n");
    manager->Unlock({"Soft", 1});
    EXPECT_FALSE(LockedForAnotherProcess("uid1"));
    EXPECT_TRUE(LockedForAnotherProcess("uid2"));
    EXPECT_EQ(other.Finish(), 0);
}

TEST_F(ConnectionManagerTest, AnotherProgramListingInALoopNeverGetsInTheWayOfStartingAFreeBoard)
{
    Board("uid1", "Soft");
    Board("uid2", "Soft");
    // The other program starts the first board, then lists both boards over
    // and over while this one lists and starts the second, 500 times: with a
    // listing that took each free board's lock for a look, most rounds saw
    // the second board locked or had its lock refused.
    ConnectionManager* otherManager = nullptr;
    // The body lists, starts Soft#1 and returns. The repeat body then lists until Finish while
    // counting rounds. otherManager is assigned only in the child's memory after the fork; the
    // parent's copy stays null.
    DeviceTest::Child other(
        [&] {
            auto* otherReader = new BoardsOnly;
            auto* otherLocker = new Korvat::Device::FileDeviceLocker(services.services, lockFolder());
            otherManager = new ConnectionManager(services.services, otherReader, otherLocker, bus);
            otherManager->GetDeviceInfoVector();
            otherManager->Lock({"Soft", 1});
            return 0;
        },
        [&] { otherManager->GetDeviceInfoVector(); });

    // This program as well sees only the bus, so its rounds cost no more than
    // the other's listings.
    BoardsOnly boardsOnly;
    manager->SetConfigReader(&boardsOnly);
    constexpr int kRounds = 500;
    int seenLocked = 0;
    int refused = 0;
    int heldSeenFree = 0;
    // Each round lists, takes the device that is not uid1, then starts and stops it. A refused
    // lock throws DeviceError and skips the unlock.
    for (int round = 0; round < kRounds; ++round) {
        std::optional<DeviceUniqueId> ours;
        for (const auto& info : manager->GetDeviceInfoVector()) {
            // Every device is a single board, because BoardsOnly has no records.
            ASSERT_EQ(info.boards.size(), 1u);
            if (info.boards[0].uid == "uid1") {
                heldSeenFree += info.status != Korvat::Interface::Locked;
            } else {
                // Any status other than Available counts, since this process unlocked the second
                // board at the end of the previous round and the other program only lists it.
                seenLocked += info.status != Korvat::Interface::Available;
                ours = info.uniqueId;
            }
        }
        ASSERT_TRUE(ours);
        try {
            manager->Lock(*ours);
        } catch (const DeviceError&) {
            ++refused;
            continue;
        }
        manager->Unlock(*ours);
    }
    EXPECT_EQ(other.Finish(), 0);
    std::printf("%d rounds against %llu listings of the other program: %d seen locked, %d refused\n", kRounds,
                static_cast<unsigned long long>(other.Rounds()), seenLocked, refused);
    EXPECT_EQ(seenLocked, 0);
    EXPECT_EQ(refused, 0);
    // The board the other program holds reads locked all along.
    EXPECT_EQ(heldSeenFree, 0);
    // Rounds above zero show that the other program did list at least once before Finish.
    EXPECT_GT(other.Rounds(), 0u);
}

TEST_F(ConnectionManagerTest, StoppingOneOfTwoStartedBoardsOfOneTypeLeavesTheOtherLocked)
{
    Board("uid1", "Soft");
    Board("uid2", "Soft");
    // Enumerates, so that the devices named below are listed.
    List();
    manager->Lock({"Soft", 1});
    manager->Lock({"Soft", 2});
    manager->Unlock({"Soft", 1});
    EXPECT_FALSE(LockedForAnotherProcess("uid1"));
    EXPECT_TRUE(LockedForAnotherProcess("uid2"));
    manager->Unlock({"Soft", 2});
    EXPECT_FALSE(LockedForAnotherProcess("uid2"));
}

// u2 belongs to both A and B. Unlocking A frees u1 only, and u2 stays locked while B is still
// started.
TEST_F(ConnectionManagerTest, ABoardOfTwoStartedDevicesStaysLockedUntilTheLastStops)
{
    Record("A", "First", "u1;u2");
    Record("B", "Second", "u2;u3");
    for (const char* uid : {"u1", "u2", "u3"}) Board(uid, "Part");
    // A shared board appears under each device with the same bus id.
    EXPECT_EQ(List(), "A#1 First 1 [ u1@1 u2@2 ]\nB#1 Second 1 [ u2@2 u3@3 ]\n");
    manager->Lock({"A", 1});
    manager->Lock({"B", 1});
    manager->Unlock({"A", 1});
    EXPECT_FALSE(LockedForAnotherProcess("u1"));
    EXPECT_TRUE(LockedForAnotherProcess("u2"));
    EXPECT_TRUE(LockedForAnotherProcess("u3"));
    manager->Unlock({"B", 1});
    EXPECT_FALSE(LockedForAnotherProcess("u2"));
}

TEST_F(ConnectionManagerTest, ALockRefusedForOneBoardGivesBackTheOthers)
{
    Record("A", "First", "u1;u2");
    Board("u1", "Part");
    Board("u2", "Part");
    EXPECT_EQ(List(), "A#1 First 1 [ u1@1 u2@2 ]\n");
    // The child takes u2's lock and holds it until Finish.
    DeviceTest::Child holder([&] {
        auto* other = new Korvat::Device::FileDeviceLocker(services.services, lockFolder());
        other->Lock("u2");
        return 0;
    });
    // The refusal on u2 must not leave u1 taken: the device stays Available and u1 reads free to
    // others.
    EXPECT_EQ(Failure([&] { manager->Lock({"A", 1}); }), "Lock failed, status: LockFailedError");
    EXPECT_EQ(manager->GetDeviceStatus({"A", 1}), Korvat::Interface::Available);
    EXPECT_FALSE(LockedForAnotherProcess("u1"));
    holder.Finish();
}

TEST_F(ConnectionManagerTest, BoardsGroupIntoRegisteredDevicesOrDevicesOfTheirOwn)
{
    Record("Multi", "Two boards", "u1;u2");
    Record("Other", "Shares u2", "u2;u9");
    Record("Single", "One board", "s");
    Record("Tmpl", "Template", "TEMPLATE:x;y");
    // With no boards on the bus, only the records naming two UIDs are listed, with status 4 and no
    // boards. The one-board record and the template are absent.
    EXPECT_EQ(List(), "Multi#1 Two boards 4 [ ]\nOther#1 Shares u2 4 [ ]\n");

    Board("u2", "Part");
    // One board of Multi present gives status 3 to both devices that name it.
    EXPECT_EQ(List(), "Multi#1 Two boards 3 [ u2@1 ]\nOther#1 Shares u2 3 [ u2@1 ]\n");
    Board("u1", "Part");
    Board("a", "Single");
    Board("b", "Loose");
    // A board with UNKNOWN uid and type is listed as Cypress with UID Not_Set.
    Board("UNKNOWN", "UNKNOWN");
    Board("c", "Tmpl");
    Board("d", "Loose");
    SoftBoard::BoardSpec elsewhere;
    elsewhere.vendorId = 0x1234;
    // Vendor 0x1234 is outside the 1111:2222 filter, so this board is missing from the list.
    bus.AddBoard(elsewhere);
    // 'a' takes the one-board record's name, and 'c' of type Tmpl takes the template record's
    // name. Multi is complete once u1 arrives, but Other stays 3 without u9. The expected
    // numbering runs b Loose#1, Cypress#2, d Loose#3.
    EXPECT_EQ(List(),
              "Single#1 One board 1 [ a@3 ]\n"
              "Loose#1 Loose 1 [ b@4 ]\n"
              "Cypress#2 Cypress 1 [ Not_Set@5 ]\n"
              "Tmpl#1 Template 1 [ c@6 ]\n"
              "Loose#3 Loose 1 [ d@7 ]\n"
              "Multi#1 Two boards 1 [ u2@1 u1@2 ]\n"
              "Other#1 Shares u2 3 [ u2@1 ]\n");
    // GetDeviceInfo finds a device by the model and index shown in the listing.
    EXPECT_EQ(manager->GetDeviceInfo({"Loose", 3}).boards.at(0).boardId.Value(), 7);
    EXPECT_EQ(manager->GetDeviceStatus({"Other", 1}), Korvat::Interface::MissingBoards);
}

TEST_F(ConnectionManagerTest, BoardsOfOneRegisteredModelGetIdentitiesOfTheirOwn)
{
    Record("Single", "One board", "s");
    const Korvat::Id first = Board("a", "Single");
    const Korvat::Id second = Board("b", "Single");
    // Each board of the one-board model becomes its own device, and locking #2 leaves #1 and its
    // board untouched.
    EXPECT_EQ(List(), "Single#1 One board 1 [ a@1 ]\nSingle#2 One board 1 [ b@2 ]\n");
    manager->Lock({"Single", 2});
    EXPECT_EQ(manager->GetDeviceStatus({"Single", 1}), Korvat::Interface::Available);
    EXPECT_EQ(manager->GetDeviceInfo({"Single", 2}).boards.at(0).boardId, second);
    EXPECT_EQ(manager->GetDeviceInfo({"Single", 1}).boards.at(0).boardId, first);
}

TEST_F(ConnectionManagerTest, LockAndUnlockFollowTheStatus)
{
    Board("a", "Loose");
    List();
    const DeviceUniqueId id{"Loose", 1};
    manager->Lock(id);
    EXPECT_EQ(manager->GetDeviceStatus(id), Korvat::Interface::InUse);
    // A started board has a lock file named from its UID in the lock folder.
    EXPECT_TRUE(std::filesystem::exists(lockFolder() + "/a.lck"));
    // Locking an InUse device and unlocking an Available one both fail with this same message.
    EXPECT_EQ(Failure([&] { manager->Lock(id); }), "Device is not available - Loose");
    manager->Unlock(id);
    EXPECT_EQ(manager->GetDeviceStatus(id), Korvat::Interface::Available);
    EXPECT_EQ(Failure([&] { manager->Unlock(id); }), "Device is not available - Loose");

    // Lookups are exact. An index past the listed ones and a model differing only in case both
    // fail.
    for (const DeviceUniqueId& missing : {DeviceUniqueId{"Loose", 2}, DeviceUniqueId{"loose", 1}}) {
        EXPECT_EQ(Failure([&] { manager->GetDeviceInfo(missing); }), "There are no boards of model - " + missing.model);
        EXPECT_EQ(Failure([&] { manager->GetDeviceStatus(missing); }),
                  "There are no boards of model - " + missing.model);
        EXPECT_EQ(Failure([&] { manager->Lock(missing); }), "There are no boards of model - " + missing.model);
        EXPECT_EQ(Failure([&] { manager->Unlock(missing); }), "There are no boards of model - " + missing.model);
    }
    // Each failing call reports once: 2 above plus 2 ids times 4 calls in the loop make 10.
    EXPECT_EQ(services.ReportedCount(), 10);
}

TEST_F(ConnectionManagerTest, DeviceLockedByAnotherProcessIsListedLocked)
{
    Record("Multi", "Two boards", "u1;u2");
    Board("u1", "Part");
    Board("u2", "Part");
    DeviceTest::Child holder([&] {
        auto* other = new Korvat::Device::FileDeviceLocker(services.services, lockFolder());
        other->Lock("u2");
        return 0;
    });
    // One board held by another process makes the whole device Locked, and the manager logs one
    // INFO line naming the device.
    EXPECT_EQ(List(), "Multi#1 Two boards 2 [ u1@1 u2@2 ]\n");
    EXPECT_EQ(logger->lines, std::vector<std::string>{"Device \"Two boards\" is locked"});
    EXPECT_EQ(Failure([&] { manager->Lock({"Multi", 1}); }), "Device is not available - Multi");
    holder.Finish();
    // Once the child exits, its lock is gone and the device reads Available again.
    EXPECT_EQ(List(), "Multi#1 Two boards 1 [ u1@1 u2@2 ]\n");
}

TEST_F(ConnectionManagerTest, StartedDeviceKeepsItsLockAndEntryAcrossEnumerations)
{
    Record("Multi", "Two boards", "u1;u2");
    const Korvat::Id u1 = Board("u1", "Part");
    const Korvat::Id u2 = Board("u2", "Part");
    const Korvat::Id loose = Board("a", "Loose");
    List();
    manager->Lock({"Multi", 1});
    manager->Lock({"Loose", 1});

    // A new board of the started model must not take its identity.
    Board("b", "Loose");
    // The new board becomes Loose#2, and the two started devices keep their entries and status 0.
    EXPECT_EQ(List(), "Loose#1 Loose 0 [ a@3 ]\nMulti#1 Two boards 0 [ u1@1 u2@2 ]\nLoose#2 Loose 1 [ b@4 ]\n");
    for (const char* file : {"/u1.lck", "/u2.lck", "/a.lck"}) EXPECT_TRUE(std::filesystem::exists(lockFolder() + file));
    EXPECT_TRUE(LockedForAnotherProcess("u1"));
    EXPECT_TRUE(LockedForAnotherProcess("a"));

    // Removing the started devices' boards from the bus drops neither their entries nor their
    // locks while they stay started.
    for (const Korvat::Id& id : {u1, u2, loose}) bus.RemoveBoard(id);
    EXPECT_EQ(List(), "Loose#1 Loose 0 [ a@3 ]\nMulti#1 Two boards 0 [ u1@1 u2@2 ]\nLoose#2 Loose 1 [ b@4 ]\n");
    manager->Unlock({"Multi", 1});
    manager->Unlock({"Loose", 1});
    EXPECT_FALSE(LockedForAnotherProcess("u1"));
    EXPECT_FALSE(std::filesystem::exists(lockFolder() + "/u1.lck"));
    // After Unlock the removed boards are gone: b is now Loose#1, and Multi has no boards, so it
    // reads 4.
    EXPECT_EQ(List(), "Loose#1 Loose 1 [ b@4 ]\nMulti#1 Two boards 4 [ ]\n");
}

TEST_F(ConnectionManagerTest, BoardUidsThatAreNoPlainNamesLockFilesOfTheirOwnInsideTheLockFolder)
{
    // Each UID maps to a name of its own: "_" is escaped too, so "a_2D1" and
    // "a-1" cannot meet in one file.
    Board("../evil", "../evil");
    Board("a-1", "Loose");
    Board("a_2D1", "Loose");
    EXPECT_EQ(List(), "../evil#1 ../evil 1 [ ../evil@1 ]\nLoose#2 Loose 1 [ a-1@2 ]\nLoose#3 Loose 1 [ a_2D1@3 ]\n");
    for (const DeviceUniqueId& id : {DeviceUniqueId{"../evil", 1}, DeviceUniqueId{"Loose", 2}, DeviceUniqueId{"Loose", 3}})
        manager->Lock(id);
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(lockFolder()))
        files.insert(entry.path().filename().string());
    // Characters such as '.', '/', '-' and '_' become '_' plus two hex digits: '.' is _2E, '/' is
    // _2F, '-' is _2D and '_' is _5F. So 'a-1' gives a_2D1.lck and 'a_2D1' gives a_5F2D1.lck.
    EXPECT_EQ(files, (std::set<std::string>{"_2E_2E_2Fevil.lck", "a_2D1.lck", "a_5F2D1.lck"}));
    // No lock file is written outside the lock folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("evil.lck")));
}

TEST_F(ConnectionManagerTest, EnumerationFailingPartWayKeepsTheStartedDevice)
{
    Board("a", "Loose");
    List();
    manager->Lock({"Loose", 1});
    // Without the VIDPIDList row, the next enumeration throws, as it does for a missing key in the
    // reader test.
    Database::GetInstance()->ExecuteNonQuery("DELETE FROM globals.GeneralParametersTable");
    EXPECT_ANY_THROW(manager->GetDeviceInfoVector());
    // The started device survives the failed listing still InUse, and its unlock still removes the
    // lock file.
    EXPECT_EQ(manager->GetDeviceStatus({"Loose", 1}), Korvat::Interface::InUse);
    manager->Unlock({"Loose", 1});
    EXPECT_FALSE(std::filesystem::exists(lockFolder() + "/a.lck"));
}
