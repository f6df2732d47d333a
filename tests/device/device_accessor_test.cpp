// The device accessor over the software board's bus: listing, connecting,
// starting, stopping and disconnecting devices with the real reader, the
// file locker and the instrument builder over signed fixture databases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Model/IConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/Device/DeviceAccessorError.h"
#include "Libraries/Device/FileDeviceLocker.h"
#include "Libraries/Device/InvalidParameterError.h"
#include "Libraries/LibraryServices/IDataAccessor.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Core/xCore/xCore.Shared/Commands/DeviceInitCommand.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "dbfixtures/DbFixtures.h"
#include "dbfixtures/DeviceDb.h"
#include "device/ChildProcess.h"
#include "modelsupport/ModelTestParts.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "softboard/SoftBus.h"
#include "support/TempDir.h"

using Korvat::Device::DeviceAccessor;
using Korvat::Interface::InvalidParameterError;
using Korvat::Interface::LogSeverity;
using ModelTest::Events;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// Logger that keeps only INFO messages, each as "<function>: <message>", so a test can match an
// exact line such as "Stop: Device disconnected before we could reset it". Messages of other
// severities are dropped, so a check that a line is absent covers INFO output only.
class InfoLines : public Korvat::Interface::ILogger {
public:
    void WriteLog(LogSeverity severity, const std::string& message, const char*, const char* function,
                  int32_t) override
    {
        if (severity == LogSeverity::INFO)
            lines.push_back(std::string(function) + ": " + message);
    }
    void flush() override {}
    std::vector<std::string> lines;
};

// Data accessor that gives one folder as both the settings and the database folder; AttachDeviceDb
// does nothing.
class DbFolder : public Korvat::Interface::IDataAccessor {
public:
    explicit DbFolder(std::string folder) : folder_(std::move(folder)) {}
    std::string GetSettingFolder() const override { return folder_; }
    std::string GetDbFolder() const override { return folder_; }
    void AttachDeviceDb(const std::string&) override {}

private:
    std::string folder_;
};

// The message and class of what `f` throws.
std::string Failure(const std::function<void()>& f)
{
    // The first handler whose type matches wins. An exception of any other type leaves Failure and
    // fails the test. XException is reduced to its numeric code, so callers compare against
    // std::to_string of the code.
    try {
        f();
    } catch (const InvalidParameterError& e) {
        return "InvalidParameterError " + e.Message();
    } catch (const Korvat::Device::DeviceAccessorError& e) {
        return "DeviceAccessorError " + e.Message();
    } catch (const XException& e) {
        return "XException " + std::to_string(e.Code());
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error ") + e.what();
    }
    return "no error";
}

// The device-init calls of the recorded events, in order.
std::vector<std::string> InitCalls()
{
    std::vector<std::string> calls;
    // rfind(prefix, 0) == 0 tests for a prefix, so every Init... call is kept, while
    // ExtResetAllMedusan must match exactly. The substr drops everything up to the first space:
    // "M000_DeviceInitCommand InitializeAllConnectedDevices" becomes
    // "InitializeAllConnectedDevices".
    for (const std::string& event : Events())
        if (event.rfind("M000_DeviceInitCommand Init", 0) == 0 || event == "M000_DeviceInitCommand ExtResetAllMedusan")
            calls.push_back(event.substr(event.find(' ') + 1));
    return calls;
}

// Software boards of type "Soft" selected by 1111:2222, the settings folder
// holding globals.db, the signed database "Soft" and the lock files, and an
// accessor over the bus whose builder trusts the fixtures' root key. The
// registries build the test parts.
class DeviceAccessorTest : public testing::Test {
protected:
    DeviceAccessorTest()
    {
        // Clears the recorded model events and state left by an earlier test before anything new
        // is built.
        ModelTest::Reset();
        services.services.logger = logger;
        services.services.dataAccessor = std::make_shared<DbFolder>(dbFolder);
        DbFixtures::MakeGlobals(dbFolder);
        // globals.db gets its parameter table before Database::Init_ opens the folder. The model
        // and signed databases are made after that.
        DbFixtures::ExecSql(dbFolder + "/globals.db",
                            "CREATE TABLE GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);"
                            "INSERT INTO GeneralParametersTable VALUES('VIDPIDList', '1111:2222');");
        Database::GetInstance()->Init_(dbFolder);
        rows = DbFixtures::OneChipBoardRows();
        DbFixtures::MakeModelDb(dbFolder, "Soft", rows);
        DbFixtures::MakeSignedSet(dbFolder, "Soft");
    }
    ~DeviceAccessorTest() override
    {
        // The accessor goes first, while the Database singleton is still set up. Destroying the
        // accessor stops any started device, as
        // DisconnectOrDestructionOfAStartedDeviceStopsItFirst shows.
        accessor.reset();
        Database::GetInstance()->Fini();
    }

    // String 0 holds the board's UID and string 2 its type. The type defaults to "Soft", the model
    // of the signed fixture database. The returned Id is the bus's own board Id, not an accessor
    // device Id.
    Korvat::Id AddBoard(const std::string& uid, const std::string& type = "Soft")
    {
        SoftBoard::BoardSpec spec;
        spec.strings[0] = uid;
        spec.strings[2] = type;
        return bus->AddBoard(spec);
    }
    DeviceAccessor& Make()
    {
        // Moves ownedBus into the accessor, so Make works once per fixture. The raw pointer `bus`
        // still reaches that bus while the accessor owns it. Boards added before this call are in
        // the first listing.
        accessor = std::make_unique<DeviceAccessor>(services.services, nullptr, nullptr, std::move(ownedBus),
                                                    DbFixtures::RootKeys().publicKeyText);
        return *accessor;
    }
    // The one device listed.
    Korvat::Id Only()
    {
        // Takes the last listing, without a refresh. On an empty list the EXPECT only records a
        // failure, and ids.at(0) then throws.
        const std::vector<Korvat::Id> ids = accessor->GetDevices(false);
        EXPECT_EQ(ids.size(), 1u);
        return ids.at(0);
    }
    // A board's lock is named by its UID, "-" escaped: "uid_2D1" is board
    // "uid-1"'s.
    bool LockFileExists(const std::string& key = "uid_2D1") const
    {
        return std::filesystem::exists(dir.file(key + ".lck"));
    }
    bool LockedForAnotherProcess(const std::string& key = "uid_2D1")
    {
        // The lock is checked from a child process with its own FileDeviceLocker over the same
        // folder. The child's result is 1 when IsLocked(key) holds.
        return DeviceTest::Child([&] {
                   Korvat::Device::FileDeviceLocker other(services.services, dir.str());
                   return other.IsLocked(key) ? 1 : 0;
               }).Finish() == 1;
    }
    // The reader made the table when the accessor was made.
    void Register(const std::string& model, const std::string& usbUids)
    {
        // Columns: model, "<model> name", an empty text, the semicolon-separated board UIDs, then
        // 3 and 0. Values are pasted into the SQL unescaped, so model and UIDs must not hold
        // quotes. Tests then see the device in GetDevices(false).
        Database::GetInstance()->ExecuteNonQuery("INSERT INTO globals.VirtualInstruments_TABLE VALUES('" + model +
                                                 "', '" + model + " name', '', '" + usbUids + "', 3, 0)");
    }

    TestSupport::TempDir dir;
    // Initialised from `dir`, which is declared first, so the temp folder exists before this path
    // is taken.
    std::string dbFolder = dir.file("DB");
    std::shared_ptr<InfoLines> logger = std::make_shared<InfoLines>();
    // "Setting.path" points at the temp folder, where the lock files appear.
    RecordingTest::TestServices services{{"Setting.path", dir.str()}};
    std::unique_ptr<SoftBoard::Bus> ownedBus = std::make_unique<SoftBoard::Bus>();
    // Taken before Make moves ownedBus away; declaration order puts ownedBus first, so this
    // pointer is valid.
    SoftBoard::Bus* bus = ownedBus.get();
    DbFixtures::ModelRows rows;
    std::unique_ptr<DeviceAccessor> accessor;
    // These map the class names the model database uses to recording test builders. Started
    // instruments then leave the events that InitCalls and Events() read.
    ModelTest::ScopedCommandClass initClass{"DeviceInitCommand", &ModelTest::RecordingInitCommand::Build};
    ModelTest::ScopedCommandClass ledClass{"LedOnCommand", &ModelTest::RecordingSequencerCommand::BuildWithTokens};
    ModelTest::ScopedModuleClass chipClass{"MedusanModule", &ModelTest::RegisterModule::Build};
};

}  // namespace

TEST_F(DeviceAccessorTest, ListsConnectsStartsStopsAndDisconnectsADevice)
{
    const Korvat::Id board = AddBoard("uid-1");
    Make();
    const Korvat::Id id = Only();
    const Korvat::Interface::DeviceInfo& info = accessor->GetDeviceInfo(id);
    EXPECT_EQ(info.uniqueId.model, "Soft");
    EXPECT_EQ(info.uniqueId.index, 1u);
    EXPECT_EQ(info.name, "Soft");
    EXPECT_EQ(info.status, Korvat::Interface::Available);
    ASSERT_EQ(info.boards.size(), 1u);
    EXPECT_EQ(info.boards[0].uid, "uid-1");
    // A listed device has no instrument until it is started.
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_FALSE(bus->GetBoard(board).IsOpen());

    // Connect opens and claims the board and gives one link per board UID, but builds no
    // instrument.
    accessor->Connect(id);
    EXPECT_TRUE(bus->GetBoard(board).IsOpen());
    EXPECT_TRUE(bus->GetBoard(board).IsClaimed());
    const auto connectors = accessor->GetDeviceConnectors(id);
    ASSERT_EQ(connectors.size(), 1u);
    EXPECT_EQ(connectors.count("uid-1"), 1u);
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);

    accessor->Start(id);
    // Start runs the three init calls in this order.
    EXPECT_THAT(InitCalls(), ElementsAre("Initialize", "InitializeAllConnectedDevices", "InitializeAllConnectedMedusans"));
    IConnectedInstrument* instrument = accessor->GetInstrument(id);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(instrument->GetDeviceByID("Chip"), connectors.at("uid-1"));
    // The accessor's own status is InUse while started.
    EXPECT_EQ(accessor->GetStatus(id), Korvat::Interface::InUse);
    // The description is the enumeration's.
    EXPECT_EQ(accessor->GetDeviceInfo(id).status, Korvat::Interface::Available);
    EXPECT_TRUE(LockFileExists());

    // Cleared so only Stop's init calls are checked.
    Events().clear();
    accessor->Stop(id);
    // The accessor's reset pulse, then the model's own as it goes.
    EXPECT_THAT(InitCalls(), ElementsAre("ExtResetAllMedusan", "ExtResetAllMedusan"));
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_EQ(accessor->GetStatus(id), Korvat::Interface::Available);
    EXPECT_FALSE(LockFileExists());
    // Stop leaves the board open; only Disconnect closes it.
    EXPECT_TRUE(bus->GetBoard(board).IsOpen());

    accessor->Disconnect(id);
    EXPECT_FALSE(bus->GetBoard(board).IsOpen());
    EXPECT_FALSE(bus->GetBoard(board).IsClaimed());
    EXPECT_THAT(accessor->GetDeviceConnectors(id), IsEmpty());
    // A second Disconnect does nothing and throws nothing, and the device stays in the listing.
    accessor->Disconnect(id);
    EXPECT_EQ(accessor->GetDevices(false), std::vector<Korvat::Id>{id});
    // No error was reported at any step.
    EXPECT_EQ(services.ReportedCount(), 0);
}

TEST_F(DeviceAccessorTest, ListingKeepsIdsOfDevicesStillPresentAndGivesNewOnesToTheRest)
{
    const Korvat::Id first = AddBoard("uid-1");
    Make();
    const Korvat::Id a = Only();

    // Without refresh the last listing stands, though its board is gone; the
    // status is the connection manager's current one.
    bus->RemoveBoard(first);
    const Korvat::Id second = AddBoard("uid-2", "Other");
    EXPECT_EQ(accessor->GetDevices(false), std::vector<Korvat::Id>{a});
    EXPECT_EQ(accessor->GetStatus(a), Korvat::Interface::Available);

    // The refresh drops the device whose board went and lists the new one.
    std::vector<Korvat::Id> ids = accessor->GetDevices(true);
    ASSERT_EQ(ids.size(), 1u);
    const Korvat::Id b = ids[0];
    // A device seen again after a refresh gets a new Id, never one used before.
    EXPECT_NE(b.Value(), a.Value());
    EXPECT_EQ(accessor->GetDeviceInfo(b).uniqueId.model, "Other");
    // Ids dropped by a refresh are refused like ids that were never handed out.
    EXPECT_THAT(Failure([&] { accessor->GetDeviceInfo(a); }), "InvalidParameterError Wrong device ID");

    // Two boards of one type are two devices; the known one keeps its id and
    // comes first.
    const Korvat::Id third = AddBoard("uid-3", "Other");
    ids = accessor->GetDevices(true);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].Value(), b.Value());
    EXPECT_EQ(accessor->GetDeviceInfo(ids[1]).uniqueId.model, "Other");
    // Index counts the devices of one model: the second "Other" board gets 2.
    EXPECT_EQ(accessor->GetDeviceInfo(ids[1]).uniqueId.index, 2u);

    // Nothing left: the list and the table empty.
    bus->RemoveBoard(second);
    bus->RemoveBoard(third);
    EXPECT_THAT(accessor->GetDevices(true), IsEmpty());
    EXPECT_THAT(Failure([&] { accessor->GetStatus(b); }), "InvalidParameterError Wrong device ID");
}

TEST_F(DeviceAccessorTest, IdsNeverHandedOutAreRefused)
{
    AddBoard("uid-1");
    Make();
    const Korvat::Id id = Only();
    // An Id 100 past the only one handed out; no listing has given it.
    const Korvat::Id stray(id.Value() + 100);

    // Connect throws a plain runtime_error and reports nothing. The four operations below each
    // throw InvalidParameterError and report one error, so the count rises by one per case.
    EXPECT_EQ(Failure([&] { accessor->Connect(stray); }), "runtime_error Wrong device ID");
    EXPECT_EQ(services.ReportedCount(), 0);
    struct Case {
        const char* operation;
        std::function<void()> call;
    };
    int reported = 0;
    for (const Case& c : {Case{"GetStatus", [&] { accessor->GetStatus(stray); }},
                          Case{"GetDeviceInfo", [&] { accessor->GetDeviceInfo(stray); }},
                          Case{"Start", [&] { accessor->Start(stray); }},
                          Case{"Stop", [&] { accessor->Stop(stray); }}}) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(Failure(c.call), "InvalidParameterError Wrong device ID");
        EXPECT_EQ(services.ReportedCount(), ++reported);
    }
    // Disconnect, GetInstrument and GetDeviceConnectors take an unknown Id quietly: no throw, a
    // null instrument and no links. The listing is unchanged.
    accessor->Disconnect(stray);
    EXPECT_EQ(accessor->GetInstrument(stray), nullptr);
    EXPECT_THAT(accessor->GetDeviceConnectors(stray), IsEmpty());
    EXPECT_EQ(accessor->GetDevices(false), std::vector<Korvat::Id>{id});
}

TEST_F(DeviceAccessorTest, TwoBoardsOfOneUidLeaveNoBoardOfTheAttemptOpen)
{
    const Korvat::Id one = AddBoard("u1", "Part");
    // Both boards carry UID "u1"; the registered device "Pair" asks for "u1" and "u2", so both
    // boards count as its boards.
    const Korvat::Id two = AddBoard("u1", "Part");
    Make();
    Register("Pair", "u1;u2");
    const std::vector<Korvat::Id> ids = accessor->GetDevices(false);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_EQ(accessor->GetDeviceInfo(ids[0]).boards.size(), 2u);

    EXPECT_EQ(Failure([&] { accessor->Connect(ids[0]); }), "DeviceAccessorError More than one device with same UID");
    EXPECT_THAT(services.ReportedErrors(), HasSubstr("More than one device with same UID"));
    // Exactly one of the two boards was opened, and it was closed again, so a failed Connect
    // leaves no link open.
    EXPECT_EQ(bus->GetBoard(one).Opens() + bus->GetBoard(two).Opens(), 1);
    EXPECT_FALSE(bus->GetBoard(one).IsOpen());
    EXPECT_FALSE(bus->GetBoard(two).IsOpen());
    EXPECT_THAT(accessor->GetDeviceConnectors(ids[0]), IsEmpty());
}

TEST_F(DeviceAccessorTest, ABoardInTwoDevicesHasOneLinkThatStaysOpenWhileEitherUsesIt)
{
    // Device A uses u1 and u2 and device B uses u2 and u3. Board u2 is shared, and u3 is not on
    // the bus.
    const Korvat::Id only = AddBoard("u1", "Part");
    const Korvat::Id shared = AddBoard("u2", "Part");
    Make();
    Register("A", "u1;u2");
    Register("B", "u2;u3");
    const std::vector<Korvat::Id> ids = accessor->GetDevices(false);
    ASSERT_EQ(ids.size(), 2u);
    accessor->Connect(ids[0]);
    accessor->Connect(ids[1]);
    // The shared board is opened once, though both devices connect through it.
    EXPECT_EQ(bus->GetBoard(shared).Opens(), 1);
    IDeviceCom* viaA = accessor->GetDeviceConnectors(ids[0]).at("u2");
    IDeviceCom* viaB = accessor->GetDeviceConnectors(ids[1]).at("u2");

    // While A's exchange is inside the bus, B cannot start one.
    bus->GetBoard(shared).HoldNext(0x81);
    std::thread exchange([viaA] { EXPECT_TRUE(DeviceProtocol(viaA).MemWrite(0x10, 1)); });
    bus->GetBoard(shared).WaitHeld();
    // If B's link shares the lock A's exchange holds, try_lock fails on this thread. On success
    // the lock is freed at once, so the exchange is not blocked.
    std::thread probe([viaB] {
        std::recursive_mutex& lock = viaB->GetUsbLock();
        const bool free = lock.try_lock();
        if (free)
            lock.unlock();
        EXPECT_FALSE(free);
    });
    probe.join();
    // Resume comes after the probe has joined; joining the exchange first would wait for ever on
    // the held request.
    bus->GetBoard(shared).Resume();
    exchange.join();

    // Disconnecting A closes u1 but keeps u2 open for B, whose writes still reach the chip.
    accessor->Disconnect(ids[0]);
    EXPECT_FALSE(bus->GetBoard(only).IsOpen());
    EXPECT_TRUE(bus->GetBoard(shared).IsOpen());
    EXPECT_TRUE(DeviceProtocol(viaB).MemWrite(0x10, 2));
    EXPECT_EQ(bus->GetBoard(shared).GetChip().Peek(0x10), 2);
    accessor->Disconnect(ids[1]);
    EXPECT_FALSE(bus->GetBoard(shared).IsOpen());
    // Still one open in all: the shared link was never reopened.
    EXPECT_EQ(bus->GetBoard(shared).Opens(), 1);
}

TEST_F(DeviceAccessorTest, ADeviceWithoutBoardsConnectsWithoutLinks)
{
    Make();
    Register("Pair", "u1;u2");
    const Korvat::Id id = Only();
    // The registered device has none of its boards on the bus, yet Connect succeeds with no links.
    EXPECT_EQ(accessor->GetStatus(id), Korvat::Interface::NoBoards);
    accessor->Connect(id);
    EXPECT_THAT(accessor->GetDeviceConnectors(id), IsEmpty());
}

TEST_F(DeviceAccessorTest, StopNeedsAStartedDevice)
{
    const Korvat::Id board = AddBoard("uid-1");
    Make();
    const Korvat::Id id = Only();
    accessor->Connect(id);
    // Stop on a connected but unstarted device throws and reports an error, and leaves the board
    // open and the link in place.
    EXPECT_EQ(Failure([&] { accessor->Stop(id); }), "InvalidParameterError Device has not been started");
    EXPECT_THAT(services.ReportedErrors(), HasSubstr("Device has not been started"));
    EXPECT_TRUE(bus->GetBoard(board).IsOpen());
    EXPECT_EQ(accessor->GetDeviceConnectors(id).size(), 1u);
}

TEST_F(DeviceAccessorTest, StopAfterTheBoardLeftTheBusLogsAndStillStops)
{
    const Korvat::Id board = AddBoard("uid-1");
    Make();
    const Korvat::Id id = Only();
    accessor->Connect(id);
    accessor->Start(id);
    // The board leaves the bus while its device is started.
    bus->RemoveBoard(board);
    // A refresh keeps the started device with its links.
    EXPECT_EQ(accessor->GetDevices(true), std::vector<Korvat::Id>{id});
    EXPECT_NE(accessor->GetInstrument(id), nullptr);

    // Stop cannot reset the missing board, logs the INFO line below, and still drops the
    // instrument and the lock. Disconnect afterwards throws nothing.
    accessor->Stop(id);
    EXPECT_THAT(logger->lines, testing::Contains("Stop: Device disconnected before we could reset it"));
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_FALSE(LockFileExists());
    accessor->Disconnect(id);
}

TEST_F(DeviceAccessorTest, AStartedDeviceKeepsItsLockAcrossARefresh)
{
    AddBoard("uid-1");
    Make();
    const Korvat::Id id = Only();
    accessor->Connect(id);
    accessor->Start(id);

    EXPECT_EQ(accessor->GetDevices(true), std::vector<Korvat::Id>{id});
    EXPECT_EQ(accessor->GetStatus(id), Korvat::Interface::InUse);
    EXPECT_TRUE(LockFileExists());
    // The lock is visible from another process while the device runs, and gone after Stop.
    EXPECT_TRUE(LockedForAnotherProcess());
    accessor->Stop(id);
    EXPECT_FALSE(LockFileExists());
    EXPECT_FALSE(LockedForAnotherProcess());
}

TEST_F(DeviceAccessorTest, StoppingOneOfTwoStartedBoardsOfOneTypeLeavesTheOtherLocked)
{
    AddBoard("uid-1");
    AddBoard("uid-2");
    Make();
    const std::vector<Korvat::Id> ids = accessor->GetDevices(false);
    // Two "Soft" boards are two devices, listed in the order the boards were added, so ids[0] is
    // board uid-1.
    ASSERT_EQ(ids.size(), 2u);
    for (const Korvat::Id& id : ids) {
        accessor->Connect(id);
        accessor->Start(id);
    }
    accessor->Stop(ids[0]);
    // Each board has its own lock, so stopping one device frees only its board's lock.
    EXPECT_FALSE(LockedForAnotherProcess("uid_2D1"));
    EXPECT_TRUE(LockedForAnotherProcess("uid_2D2"));
    EXPECT_EQ(accessor->GetStatus(ids[1]), Korvat::Interface::InUse);
    accessor->Stop(ids[1]);
    EXPECT_FALSE(LockedForAnotherProcess("uid_2D2"));
}

TEST_F(DeviceAccessorTest, AFailedDeviceInitLeavesTheDeviceUnlockedAndNotStarted)
{
    AddBoard("uid-1");
    Make();
    const Korvat::Id id = Only();
    accessor->Connect(id);
    // Failing() holds the names of init calls that are made to throw.
    ModelTest::Failing().insert("InitializeAllConnectedDevices");
    EXPECT_EQ(Failure([&] { accessor->Start(id); }),
              "runtime_error M000_DeviceInitCommand failed InitializeAllConnectedDevices");
    // After the failure one ExtResetAllMedusan runs and InitializeAllConnectedMedusans never does.
    EXPECT_THAT(InitCalls(), ElementsAre("Initialize", "InitializeAllConnectedDevices", "ExtResetAllMedusan"));
    EXPECT_THAT(Events(), testing::Contains("A_chip destroyed"));
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_EQ(accessor->GetStatus(id), Korvat::Interface::Available);
    EXPECT_FALSE(LockFileExists());
    // A failed Start leaves the device counted as not started, so Stop refuses it.
    EXPECT_EQ(Failure([&] { accessor->Stop(id); }), "InvalidParameterError Device has not been started");

    // The device starts once the command works.
    ModelTest::Failing().clear();
    accessor->Start(id);
    EXPECT_NE(accessor->GetInstrument(id), nullptr);
    accessor->Stop(id);
}

TEST_F(DeviceAccessorTest, ADatabaseThatDoesNotVerifyLeavesTheDeviceNotStarted)
{
    AddBoard("uid-1");
    // Changes one byte of the signed database. Make and Connect still succeed; the check fails
    // only at Start.
    DbFixtures::FlipByte(dbFolder + "/Soft.db", 100);
    Make();
    const Korvat::Id id = Only();
    accessor->Connect(id);
    // The XException's code is compared as a number.
    EXPECT_EQ(Failure([&] { accessor->Start(id); }), "XException " + std::to_string(0x30010));
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_EQ(accessor->GetStatus(id), Korvat::Interface::Available);
    EXPECT_FALSE(LockFileExists());
}

TEST_F(DeviceAccessorTest, ConnectAgainReplacesTheLinksButAStartedDeviceIsRefused)
{
    const Korvat::Id board = AddBoard("uid-1");
    Make();
    const Korvat::Id id = Only();
    accessor->Connect(id);
    // A second Connect opens the board again (two opens in all) but still gives one link.
    accessor->Connect(id);
    EXPECT_EQ(bus->GetBoard(board).Opens(), 2);
    EXPECT_TRUE(bus->GetBoard(board).IsOpen());
    EXPECT_TRUE(bus->GetBoard(board).IsClaimed());
    EXPECT_EQ(accessor->GetDeviceConnectors(id).size(), 1u);

    accessor->Start(id);
    const auto links = accessor->GetDeviceConnectors(id);
    // After Start, Connect is refused, the links stay the same and the board is not reopened.
    EXPECT_THAT(Failure([&] { accessor->Connect(id); }), HasSubstr("InvalidParameterError Device has been started"));
    EXPECT_EQ(accessor->GetDeviceConnectors(id), links);
    EXPECT_EQ(bus->GetBoard(board).Opens(), 2);
    accessor->Stop(id);
}

TEST_F(DeviceAccessorTest, DisconnectOrDestructionOfAStartedDeviceStopsItFirst)
{
    const Korvat::Id board = AddBoard("uid-1");
    Make();
    const Korvat::Id id = Only();
    accessor->Connect(id);
    accessor->Start(id);
    // Disconnect of a started device first stops it: no instrument, no lock, and the board is
    // closed.
    accessor->Disconnect(id);
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_FALSE(LockFileExists());
    EXPECT_FALSE(bus->GetBoard(board).IsOpen());

    // The same Id connects and starts again after Disconnect.
    accessor->Connect(id);
    accessor->Start(id);
    Events().clear();
    // Destroying the accessor stops the started device: its model is destroyed and the lock is
    // removed.
    accessor.reset();
    EXPECT_THAT(Events(), testing::Contains("A_chip destroyed"));
    EXPECT_FALSE(LockFileExists());
}

namespace {

// The generated device database "Soft" of one board, built with the real
// device-init command and chip module; every wait is noted in the bus log.
class RealDeviceStartTest : public DeviceAccessorTest {
protected:
    RealDeviceStartTest()
    {
        // The base constructor already made the signed "Soft.db"; it is removed so MakeDeviceSet
        // writes the generated set in its place.
        std::filesystem::remove(dbFolder + "/Soft.db");
        DbFixtures::MakeDeviceSet(dbFolder, "Soft");
        // The wait callback captures `this` and notes each wait on `bus` as "sleep <ms>".
        PollClock::Set({{}, [this](unsigned ms) { bus->Note("sleep " + std::to_string(ms)); }});
    }
    // The derived destructor runs before the base one, so the clock hook that captures `this` is
    // removed before the base resets the accessor.
    ~RealDeviceStartTest() override { PollClock::Reset(); }

    std::ptrdiff_t At(const std::vector<std::string>& log, const std::string& line)
    {
        // Finds the first matching line. On a miss the EXPECT names the line and log.size() is
        // returned, so the order checks still run.
        const auto it = std::find(log.begin(), log.end(), line);
        EXPECT_NE(it, log.end()) << line;
        return it - log.begin();
    }

    // Constructed after the base fixture's members, so these registrations of the same class names
    // are made after the recording ones.
    ModelTest::ScopedCommandClass realInit{"DeviceInitCommand", &DeviceInitCommand::BuildDeviceInitCommand};
    ModelTest::ScopedModuleClass realChip{"MedusanModule", &MedusanModule::BuildMedusanModule};
    ModelTest::ScopedCommandClass sequencer{"RecordingSequencerCommand",
                                            &ModelTest::RecordingSequencerCommand::BuildWithoutTokens};
};

}  // namespace

TEST_F(RealDeviceStartTest, StartBringsTheBoardAndChipUpAndStopPulsesTheResetTwice)
{
    const Korvat::Id board = AddBoard("uid-1");
    SoftBoard::Chip& chip = bus->GetBoard(board).GetChip();
    for (uint32_t status : {0x004Au, 0x50C7u, 0x40C7u})
        chip.ScriptReads(status, {3});
    Make();
    const Korvat::Id id = Only();
    accessor->Connect(id);
    // Cleared after Connect, so the log holds only Start's requests.
    bus->ClearLog();

    accessor->Start(id);
    const std::vector<std::string> log = bus->Requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "b1 map 24");
    const auto bringUp = At(log, "b1 sram 1 2 3 4 5 6 7 8");
    const auto reset = At(log, "b1 gpio 3 0");
    const auto pll = At(log, "b1 write 0x0041 0x00C0");
    const auto normal = At(log, "b1 sram 11 12 13 14 15 16 17 18");
    const auto busWidth = At(log, "b1 write 0x0020 0x000F");
    const auto initTable = At(log, "b1 write 0x4112 0x0001");
    // The bring-up, reset, PLL, normal, bus-width and init-table steps must appear in this order.
    EXPECT_LT(bringUp, reset);
    EXPECT_LT(reset, pll);
    EXPECT_LT(pll, normal);
    EXPECT_LT(normal, busWidth);
    EXPECT_LT(busWidth, initTable);
    EXPECT_NE(accessor->GetInstrument(id), nullptr);

    bus->ClearLog();
    accessor->Stop(id);
    // Each pulse drives gpio 3 low, waits 1, drives it high and waits 10; Stop gives two pulses
    // and nothing else.
    EXPECT_THAT(bus->Requests(), ElementsAre("b1 gpio 3 0", "sleep 1", "b1 gpio 3 1", "sleep 10", "b1 gpio 3 0",
                                             "sleep 1", "b1 gpio 3 1", "sleep 10"));
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
}

TEST_F(RealDeviceStartTest, TwoBoardDeviceOfTheGlobalTableStartsBothBoardsAndStopsThemTogether)
{
    DbFixtures::MakeDeviceSet(dbFolder, "Pair", 2);
    for (int i = 0; i < 2; ++i) {
        SoftBoard::Chip& chip = bus->GetBoard(AddBoard(DbFixtures::DeviceBoardUid("Pair", i))).GetChip();
        for (uint32_t status : {0x004Au, 0x50C7u, 0x40C7u})
            chip.ScriptReads(status, {3});
    }
    Make();
    const Korvat::Id id = Only();
    const Korvat::Interface::DeviceInfo& info = accessor->GetDeviceInfo(id);
    EXPECT_EQ(info.uniqueId.model, "Pair");
    EXPECT_EQ(info.name, "Pair");
    ASSERT_EQ(info.boards.size(), 2u);
    accessor->Connect(id);
    bus->ClearLog();

    accessor->Start(id);
    const std::vector<std::string> log = bus->Requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "b1 map 24");
    // Both boards come up together; then the chips are initialised in turn.
    const auto secondBoardUp = At(log, "b2 sram 1 2 3 4 5 6 7 8");
    const auto resets = At(log, "b2 gpio 3 0");  // the pin starts high
    const auto firstPll = At(log, "b1 write 0x0041 0x00C0");
    const auto firstInitTable = At(log, "b1 write 0x4112 0x0001");
    const auto secondPll = At(log, "b2 write 0x0041 0x00C0");
    const auto secondInitTable = At(log, "b2 write 0x4112 0x0001");
    // The first board's bring-up precedes the second's, and the chips are only initialised after
    // both boards are up.
    EXPECT_LT(At(log, "b1 sram 1 2 3 4 5 6 7 8"), secondBoardUp);
    EXPECT_LT(secondBoardUp, resets);
    EXPECT_LT(resets, firstPll);
    EXPECT_LT(firstPll, firstInitTable);
    EXPECT_LT(firstInitTable, secondPll);
    EXPECT_LT(secondPll, secondInitTable);
    ASSERT_NE(accessor->GetInstrument(id), nullptr);
    // Each board of the two-board device holds its own lock file.
    EXPECT_TRUE(LockFileExists("Pair_2DB0"));
    EXPECT_TRUE(LockFileExists("Pair_2DB1"));

    bus->ClearLog();
    accessor->Stop(id);
    // In each pulse both boards are driven low, then one wait, both high, then one wait, so the
    // two boards are reset together.
    const std::vector<std::string> pulse{"b1 gpio 3 0", "b2 gpio 3 0", "sleep 1", "b1 gpio 3 1", "b2 gpio 3 1",
                                         "sleep 10"};
    std::vector<std::string> twice = pulse;
    twice.insert(twice.end(), pulse.begin(), pulse.end());
    EXPECT_THAT(bus->Requests(), testing::ElementsAreArray(twice));
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_FALSE(LockFileExists("Pair_2DB0"));
    EXPECT_FALSE(LockFileExists("Pair_2DB1"));
}

// The second pulse comes from the model's destruction: its failure is
// swallowed there, the instrument still goes and the device is unlocked, so
// it starts again.
TEST_F(RealDeviceStartTest, AFailedSecondResetPulseStillStopsAndUnlocksTheDevice)
{
    const Korvat::Id board = AddBoard("uid-1");
    SoftBoard::Board& soft = bus->GetBoard(board);
    auto script = [&] {
        for (uint32_t status : {0x004Au, 0x50C7u, 0x40C7u})
            soft.GetChip().ScriptReads(status, {3});
    };
    script();
    Make();
    const Korvat::Id id = Only();
    accessor->Connect(id);
    accessor->Start(id);
    bus->ClearLog();
    logger->lines.clear();

    SoftBoard::Fault refuse;
    // If the board has served n requests, Stop's board requests are n+1 (low), n+2 (high) and n+3
    // (low again). The waits are bus notes and are not counted.
    refuse.nth = soft.Requests() + 3;  // the low drive of the second pulse
    refuse.code = SoftBoard::Controller::kBadPin;
    soft.AddFault(refuse);
    EXPECT_EQ(Failure([&] { accessor->Stop(id); }), "no error");
    // The log ends at the refused low drive: no high drive or wait follows it.
    EXPECT_THAT(bus->Requests(), ElementsAre("b1 gpio 3 0", "sleep 1", "b1 gpio 3 1", "sleep 10", "b1 gpio 3 0"));
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_FALSE(LockFileExists());
    // Only a failed first pulse is logged.
    EXPECT_THAT(logger->lines, testing::Not(testing::Contains(HasSubstr("Device disconnected"))));

    // The faults are cleared and the reads scripted again, as before the first start.
    soft.ClearFaults();
    script();
    bus->ClearLog();
    accessor->Start(id);
    EXPECT_NE(accessor->GetInstrument(id), nullptr);
    // The new start begins with "b1 map 24", so a full bring-up runs again.
    EXPECT_EQ(bus->Requests().front(), "b1 map 24");
}
