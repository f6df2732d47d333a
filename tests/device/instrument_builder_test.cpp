/*
 * Tests InstrumentBuilder starting and stopping instruments over software boards on a SoftBoard
 * bus. The fixture writes a globals database and a signed model database from editable rows. It
 * wires a config reader, a file locker, a connection manager and the builder, in that order. Each
 * test adds boards, calls Prepare, then Create and Destroy. It checks the device lock status, the
 * order of events recorded by the ModelTest parts, and trace lines captured through CollectTrace.
 * Failing starts must surface as the same outer database-init code, leave the device Available,
 * and tear down whatever was already built.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Database/InstrumentDbAuthenticator.h"
#include "Core/xCore/xCore.Shared/Model/ConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/HWAddressAliasTable.h"
#include "Core/xCore/xCore.Shared/Model/HWModulesTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Libraries/Device/ConnectionManager.h"
#include "Libraries/Device/DbDeviceConfigReader.h"
#include "Libraries/Device/DeviceError.h"
#include "Libraries/Device/FileDeviceLocker.h"
#include "Libraries/Device/Impl/InstrumentBuilder.h"
#include "Libraries/Device/Impl/InstrumentBuilderError.h"
#include "Libraries/Device/UsbDeviceCom.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "dbfixtures/DbFixtures.h"
#include "dbfixtures/DeviceDb.h"
#include "modelsupport/ModelTestParts.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "softboard/SoftBus.h"
#include "support/ScopedTraceCallback.h"
#include "support/TempDir.h"

using Korvat::Device::InstrumentBuilder;
using Korvat::Interface::DeviceUniqueId;
using ModelTest::Events;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// Every trace line seen since the last clear, stored as "<severity> <text>". It is global because
// CollectTrace is handed over as a plain function pointer and cannot capture state.
std::vector<std::string> traced;
void CollectTrace(uint64_t, TRACE_SEVERITY_ENUM severity, const char*, const char* text)
{
    // The severity is printed as a number, so an info line reads like "3 Instrument Soft
    // initialized successfully".
    traced.push_back(std::to_string(severity) + " " + text);
}

bool Traced(const std::string& part)
{
    // Matches substrings, so a short key such as "Error 196625" is found inside a longer trace
    // line.
    return std::any_of(traced.begin(), traced.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// What Create raised: the code and reason text of its XException.
std::string CreateFailure(const std::function<void()>& create)
{
    try {
        create();
    } catch (const XException& e) {
        // The result reads "code [reason]". For example, kDbInitFailed is code 0x30010 printed in
        // decimal with an empty reason.
        return std::to_string(e.Code()) + " [" + e.ReasonDescription() + "]";
    }
    // Only XException is caught; any other exception type propagates out of the helper to the
    // test.
    return "no error";
}

// The message of the InstrumentBuilderError `f` throws.
std::string BuilderMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Korvat::Device::InstrumentBuilderError& e) {
        // Only InstrumentBuilderError is caught here; other exceptions escape to the test.
        return e.Message();
    }
    return "no error";
}

// The outer code every failed start in these tests expects. The specific cause shows only in the
// trace or in the services' reported errors.
const std::string kDbInitFailed = std::to_string(0x30010) + " []";

// One software board "uid-1" of type "Soft" (the device {"Soft", 1}) under a
// connection manager with the real reader and the file locker, a signed
// instrument database "Soft" in the database folder, and a builder trusting
// the fixtures' root key. The registries build the test parts.
class InstrumentBuilderTest : public testing::Test {
protected:
    InstrumentBuilderTest()
    {
        // Events and failing phases recorded by earlier tests are cleared before anything is
        // built.
        ModelTest::Reset();
        traced.clear();
        TraceClass::SetTraceSeverity(4);
        std::filesystem::create_directories(dir.file("locks"));
        DbFixtures::MakeGlobals(dbFolder);
        // The parameter row goes into globals.db before Database::Init_ opens the folder, so it is
        // present once the database is initialized.
        DbFixtures::ExecSql(dbFolder + "/globals.db",
                            "CREATE TABLE GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);"
                            "INSERT INTO GeneralParametersTable VALUES('VIDPIDList', '1111:2222');");
        Database::GetInstance()->Init_(dbFolder);
        reader = std::make_unique<Korvat::Device::DbDeviceConfigReader>(services.services);
        locker = std::make_unique<Korvat::Device::FileDeviceLocker>(services.services, dir.file("locks"));
        // The manager is given the reader, the locker and the bus. The builder then takes the
        // manager and the fixtures' root public key, so this construction order matters.
        manager = std::make_unique<Korvat::Device::ConnectionManager>(services.services, reader.get(), locker.get(), bus);
        builder = std::make_unique<InstrumentBuilder>(services.services, *manager, DbFixtures::RootKeys().publicKeyText);

        // Tests edit these rows before calling Prepare, which writes the model database from them.
        rows = DbFixtures::OneChipBoardRows();
    }
    ~InstrumentBuilderTest() override
    {
        // Teardown runs in reverse of construction. The builder goes first, then the board links,
        // then the manager before the locker and reader it uses, and the database is closed last.
        builder.reset();
        links.clear();
        manager.reset();
        locker.reset();
        reader.reset();
        Database::GetInstance()->Fini();
        TraceClass::vecTraceCallback.clear();
    }

    // Descriptor strings 0, 2, 3 and 4 carry the uid, the type, the license and the hardware
    // version. GetHwVersion later reports these as the pair {"HW-uid-1", "LIC-uid-1"}.
    Korvat::Id AddBoard(const std::string& uid, const std::string& type)
    {
        SoftBoard::BoardSpec spec;
        spec.strings[0] = uid;
        spec.strings[2] = type;
        spec.strings[3] = "LIC-" + uid;
        spec.strings[4] = "HW-" + uid;
        Korvat::Id id = bus.AddBoard(spec);
        // Each board gets a UsbDeviceCom link keyed by its uid in links. Create hands this map to
        // the builder, and an existing uid is replaced.
        links[uid] = std::make_unique<Korvat::Device::UsbDeviceCom>(services.services, uid, bus, id);
        return id;
    }
    void Register(const std::string& model, const std::string& usbUids)
    {
        // Maps a model to a semicolon-separated list of board uids; for example "Pair" maps to
        // "u1;u2".
        Database::GetInstance()->ExecuteNonQuery("INSERT INTO globals.VirtualInstruments_TABLE VALUES('" + model +
                                                 "', 'name', '', '" + usbUids + "', 3, 0)");
    }
    // Writes and signs the database `name`, makes the certificate trusted and
    // lists the devices.
    void Prepare(const std::string& name = "Soft")
    {
        DbFixtures::MakeModelDb(dbFolder, name, rows);
        DbFixtures::MakeSignedSet(dbFolder, name);
        // ASSERT_TRUE inside a void helper only returns from Prepare; the calling test goes on
        // running.
        ASSERT_TRUE(builder->InitAuthentication(dbFolder));
        // Lists the devices over the boards added so far, so the manager knows them before Status
        // or Create is called.
        manager->GetDeviceInfoVector();
    }
    Korvat::Interface::DeviceStatus Status(const DeviceUniqueId& id = {"Soft", 1})
    {
        return manager->GetDeviceStatus(id);
    }
    // Defaults to the single-board device {"Soft", 1}.
    IConnectedInstrument* Create(const DeviceUniqueId& id = {"Soft", 1}) { return builder->Create(id, links); }

    // Installs CollectTrace for the fixture's lifetime. As the first member it is constructed
    // before every other member and destroyed after them.
    const TestSupport::ScopedTraceCallback tracing{&CollectTrace};
    TestSupport::TempDir dir;
    // This relies on dir being declared, and so constructed, before dbFolder.
    std::string dbFolder = dir.file("DB");
    RecordingTest::TestServices services;
    SoftBoard::Bus bus;
    std::unique_ptr<Korvat::Device::DbDeviceConfigReader> reader;
    std::unique_ptr<Korvat::Device::FileDeviceLocker> locker;
    std::unique_ptr<Korvat::Device::ConnectionManager> manager;
    std::unique_ptr<InstrumentBuilder> builder;
    Korvat::Interface::BoardLinkMap links;
    DbFixtures::ModelRows rows;
    const DeviceUniqueId soft{"Soft", 1};
    // These registrations last as long as the fixture. The class names must match those written in
    // rows, such as "MedusanModule".
    ModelTest::ScopedCommandClass initClass{"DeviceInitCommand", &ModelTest::RecordingInitCommand::Build};
    ModelTest::ScopedCommandClass ledClass{"LedOnCommand", &ModelTest::RecordingSequencerCommand::BuildWithTokens};
    ModelTest::ScopedModuleClass chipClass{"MedusanModule", &ModelTest::RegisterModule::Build};
};

int CountOf(const std::string& event)
{
    // Counts exact matches only, for events that may repeat across several starts.
    return static_cast<int>(std::count(Events().begin(), Events().end(), event));
}

}  // namespace

TEST_F(InstrumentBuilderTest, StartsAndStopsADeviceOnItsBoard)
{
    const Korvat::Id board = AddBoard("uid-1", "Soft");
    // The value is poked before the start so the chip module's register read during Create returns
    // it.
    bus.GetBoard(board).GetChip().Poke(0x10, 0xBEEF);
    Prepare();
    // Only the traffic from Create stays in the log.
    bus.ClearLog();

    IConnectedInstrument* instrument = Create();
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(Status(), Korvat::Interface::InUse);
    // Every part finishes its model phase before any part begins its device phase.
    EXPECT_THAT(Events(), ElementsAre("A_chip AcquireModelResources", "M000_DeviceInitCommand AcquireModelResources",
                                      "S_led AcquireModelResources", "A_chip AcquireDeviceResources",
                                      "M000_DeviceInitCommand AcquireDeviceResources",
                                      "S_led AcquireDeviceResources"));
    IInstrumentModel* model = instrument->GetModel();
    auto* chip = dynamic_cast<ModelTest::RegisterModule*>(model->GetHWModuleByAppName("A_chip"));
    ASSERT_NE(chip, nullptr);
    // The chip is bound through the alias "Chip" to the link of board uid-1.
    EXPECT_EQ(chip->Board(), links["uid-1"].get());
    EXPECT_EQ(chip->RegisterValue(), 0xBEEF);
    const auto frames = bus.Log(0x01);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const SoftBoard::Transfer& t) { return t.opcode == 1; }));
    EXPECT_EQ(model->GetHwAddressAliasTable()->GetValueAsString("Chip"), "uid-1");
    EXPECT_EQ(instrument->GetDeviceByID("Chip"), links["uid-1"].get());
    using Pair = std::pair<std::string, std::string>;
    EXPECT_THAT(instrument->GetHwVersion(), ElementsAre(Pair{"HW-uid-1", "LIC-uid-1"}));
    EXPECT_TRUE(Traced("3 Instrument Soft initialized successfully"));

    ModelTest::Events().clear();
    builder->Destroy(instrument);
    EXPECT_EQ(Status(), Korvat::Interface::Available);
    // Teardown runs in reverse: sequencer commands first, then the device-init command with its
    // reset, and the module last.
    EXPECT_THAT(Events(), ElementsAre("S_led destroyed", "M000_DeviceInitCommand ExtResetAllMedusan",
                                      "M000_DeviceInitCommand destroyed", "A_chip destroyed"));
    auto& pin = bus.GetBoard(board).GetController().GpioPin(2);
    EXPECT_EQ(pin.direction, 1);
    EXPECT_EQ(pin.value, 1);
    EXPECT_TRUE(Traced("3 Instrument Soft uninitialized successfully"));

    // A second start builds a fresh model over the database still attached.
    ModelTest::Events().clear();
    // Events were cleared, so each count of 1 shows the second start built its parts exactly once.
    IConnectedInstrument* again = Create();
    EXPECT_EQ(CountOf("A_chip AcquireModelResources"), 1);
    EXPECT_EQ(CountOf("S_led AcquireDeviceResources"), 1);
    builder->Destroy(again);
    EXPECT_EQ(Status(), Korvat::Interface::Available);
}

TEST_F(InstrumentBuilderTest, AModelReadsTheVerifiedBytesNotTheFileOnDisk)
{
    AddBoard("uid-1", "Soft");
    Prepare();
    IConnectedInstrument* instrument = Create();
    const std::string path = dbFolder + "/Soft.db";
    // The edit changes every module's Params and adds a second module row, but neither shows
    // through the database attached at the first start.
    DbFixtures::ExecSql(path, "UPDATE HWModulesTable SET Params = 'Register=99';"
                              "INSERT INTO HWModulesTable VALUES('Z_new', 'TimerModule', '', 'X:1', '');");
    HWModulesTable modules("Soft");
    auto read = modules.GetDatabaseHWModules();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->Params, "Register=10");
    builder->Destroy(instrument);
    // Still attached from the first start: the changed file is not read again.
    builder->Destroy(Create());
}

TEST_F(InstrumentBuilderTest, ASignatureThatDoesNotVerifyFailsTheStartAndUnlocks)
{
    AddBoard("uid-1", "Soft");
    Prepare();
    // A byte of the signed file is changed after signing, so verification fails before any model
    // part is built. That is why no events are recorded and the lock is released.
    DbFixtures::FlipByte(dbFolder + "/Soft.db", 100);
    EXPECT_EQ(CreateFailure([&] { Create(); }), kDbInitFailed);
    EXPECT_TRUE(Traced("Error 196625"));  // 0x30011
    EXPECT_EQ(Status(), Korvat::Interface::Available);
    EXPECT_TRUE(Events().empty());
}

TEST_F(InstrumentBuilderTest, WithoutTrustedCertificateEveryStartFails)
{
    AddBoard("uid-1", "Soft");
    DbFixtures::MakeModelDb(dbFolder, "Soft", rows);
    DbFixtures::MakeSignedSet(dbFolder, "Soft");
    manager->GetDeviceInfoVector();
    // InitAuthentication was never called on this builder, so the start fails with the usual outer
    // code.
    EXPECT_EQ(CreateFailure([&] { Create(); }), kDbInitFailed);
    // A builder made without the root key text cannot set up authentication over the same folder.
    InstrumentBuilder buildTrusted(services.services, *manager);
    EXPECT_FALSE(buildTrusted.InitAuthentication(dbFolder));
    EXPECT_EQ(Status(), Korvat::Interface::Available);
}

TEST_F(InstrumentBuilderTest, AliasesThatDoNotFitTheBoardsFailTheStart)
{
    AddBoard("uid-1", "Soft");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> aliases;
        const char* trace;
    };
    for (const Case& c : {Case{"second alias after the only board", {{"A", "T"}, {"B", "uid-1"}}, "Error 917524"},
                          Case{"an alias naming no board", {{"Chip", "uid-9"}}, nullptr},
                          Case{"no alias", {}, "Error 196609"}}) {
        SCOPED_TRACE(c.name);
        const std::string name = "Soft";
        // Each case deletes and detaches the database so Prepare writes and attaches a fresh one
        // from the case's aliases.
        std::filesystem::remove_all(dbFolder + "/Soft.db");
        Database::GetInstance()->Detach(name);
        rows.aliases = c.aliases;
        traced.clear();
        ModelTest::Events().clear();
        Prepare();
        EXPECT_EQ(CreateFailure([&] { Create(); }), kDbInitFailed);
        if (c.trace) {
            EXPECT_TRUE(Traced(c.trace));
        }
        EXPECT_EQ(Status(), Korvat::Interface::Available);
        EXPECT_TRUE(Events().empty());
    }
}

TEST_F(InstrumentBuilderTest, AliasWalkVerifiesBoardsAndTakesTemplatedOnesInAliasOrder)
{
    // The expectations below fit a walk over First, Fixed, Second. First is templated and takes a.
    // Fixed names b and checks that b is present. Second is templated and takes b.
    rows.aliases = {{"Second", "T"}, {"Fixed", "b"}, {"First", "T"}};
    Prepare();
    InstrumentDbAuthenticator authenticator(DbFixtures::RootKeys().publicKeyText);
    ASSERT_TRUE(authenticator.Initialize(dbFolder, dbFolder));
    // The database is attached here directly, without a Create, so the alias walk can run on its
    // own.
    Database::GetInstance()->AttachVerified("Soft", authenticator);
    Korvat::Device::InstrumentModelBuilderImpl impl(services.services);
    {
        HWAddressAliasTable aliases("Soft");
        impl.ResolveHwAddrAliases({"a", "b", "c"}, aliases);
        EXPECT_EQ(aliases.GetValueAsString("First"), "a");
        EXPECT_EQ(aliases.GetValueAsString("Fixed"), "b");
        // Only a templated alias moves on to the next board.
        EXPECT_EQ(aliases.GetValueAsString("Second"), "b");
    }
    HWAddressAliasTable aliases("Soft");
    // With boards a, c and d, the fixed alias naming b finds no board, so the walk throws.
    EXPECT_EQ(BuilderMessage([&] { impl.ResolveHwAddrAliases({"a", "c", "d"}, aliases); }),
              "Build Devices: At least one board was missing from device");
    // The walk itself reports nothing through the services; it only throws.
    EXPECT_EQ(services.ReportedCount(), 0);
}

TEST_F(InstrumentBuilderTest, TwoBoardsTakeTemplatedAliasesInTheDevicesOrder)
{
    Register("Pair", "u1;u2");
    // u2 is added before u1. The assertion below pins u2 as the device's first board, even though
    // the registration lists u1 first.
    AddBoard("u2", "Part");
    AddBoard("u1", "Part");
    rows.modules = {{"A_chip", "MedusanModule", "Register=10", "Medusan:Second:0", ""}};
    rows.aliases = {{"Second", "T"}, {"First", "T"}};
    Prepare("Pair");
    ASSERT_EQ(manager->GetDeviceInfo({"Pair", 1}).boards.at(0).uid, "u2");
    IConnectedInstrument* instrument = Create({"Pair", 1});
    const HWAddressAliasTable* aliases = instrument->GetModel()->GetHwAddressAliasTable();
    // Templated aliases take the boards in the device's order, so First gets u2 and Second gets
    // u1.
    EXPECT_EQ(aliases->GetValueAsString("First"), "u2");
    EXPECT_EQ(aliases->GetValueAsString("Second"), "u1");
    auto* chip = dynamic_cast<ModelTest::RegisterModule*>(instrument->GetModel()->GetHWModuleByAppName("A_chip"));
    // The module address names Second, so the chip is bound to u1's link.
    EXPECT_EQ(chip->Board(), links["u1"].get());
    EXPECT_EQ(instrument->GetAllDevices().size(), 2u);
    builder->Destroy(instrument);
}

TEST_F(InstrumentBuilderTest, TwoBoardsAndOneAliasAreInconsistent)
{
    Register("Pair", "u1;u2");
    AddBoard("u1", "Part");
    AddBoard("u2", "Part");
    rows.aliases = {{"Chip", "u1"}};
    Prepare("Pair");
    // Two boards with only one fixed alias fail the start and are reported as inconsistent board
    // names.
    EXPECT_EQ(CreateFailure([&] { Create({"Pair", 1}); }), kDbInitFailed);
    EXPECT_THAT(services.ReportedErrors(), HasSubstr("Instrument initialized with inconsistent board names"));
    EXPECT_EQ(Status({"Pair", 1}), Korvat::Interface::Available);
    // The check falls between the model phase and the device phase. The model parts are reset and
    // destroyed, but no device phase is ever run.
    EXPECT_THAT(Events(), Contains("M000_DeviceInitCommand ExtResetAllMedusan"));
    EXPECT_THAT(Events(), Contains("A_chip destroyed"));
    EXPECT_THAT(Events(), Not(Contains("A_chip AcquireDeviceResources")));
}

TEST_F(InstrumentBuilderTest, AFailingDevicePhaseDestroysTheNewInstrumentAndTheModel)
{
    AddBoard("uid-1", "Soft");
    Prepare();
    // Every part now throws in its device phase.
    ModelTest::Failing().insert("AcquireDeviceResources");
    EXPECT_EQ(CreateFailure([&] { Create(); }), kDbInitFailed);
    EXPECT_EQ(Status(), Korvat::Interface::Available);
    // Each part is destroyed exactly once despite the failure.
    EXPECT_EQ(CountOf("A_chip destroyed"), 1);
    EXPECT_EQ(CountOf("M000_DeviceInitCommand destroyed"), 1);
    ModelTest::Failing().clear();
    // Once the fault is cleared a start succeeds again, which shows the failed start left no lock
    // behind.
    builder->Destroy(Create());
}

TEST_F(InstrumentBuilderTest, CommandsOfTheWrongKindAreRefused)
{
    AddBoard("uid-1", "Soft");
    // The device-init name is mapped to a plain device command class for the third case.
    ModelTest::ScopedCommandClass plain{"MedusanInitCommand", &ModelTest::PlainDeviceCommand::Build};
    struct Case {
        const char* name;
        std::vector<std::array<std::string, 5>> sequencer;
        std::vector<std::array<std::string, 5>> device;
        const char* refused;
    };
    for (const Case& c : {
             Case{"device command among sequencer commands",
                  {{"S_led", "LedOnCommand", "", "", ""}, {"S_x", "DeviceInitCommand", "", "", ""}},
                  {{"M000_DeviceInitCommand", "DeviceInitCommand", "", "", ""}},
                  "DeviceInitCommand"},
             Case{"sequencer command among device commands",
                  {{"S_led", "LedOnCommand", "", "", ""}},
                  {{"M000_DeviceInitCommand", "DeviceInitCommand", "", "", ""}, {"M001_x", "LedOnCommand", "", "", ""}},
                  "LedOnCommand"},
             Case{"device-init id on another device command",
                  {{"S_led", "LedOnCommand", "", "", ""}},
                  {{"M000_DeviceInitCommand", "MedusanInitCommand", "", "", ""}},
                  "MedusanInitCommand"},
         }) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dbFolder + "/Soft.db");
        Database::GetInstance()->Detach("Soft");
        rows.sequencerCommands = c.sequencer;
        rows.deviceCommands = c.device;
        traced.clear();
        Prepare();
        EXPECT_EQ(CreateFailure([&] { Create(); }), kDbInitFailed);
        EXPECT_TRUE(Traced("Error 917617"));  // 0xE0071
        // The trace names the refused class, followed by a comma.
        EXPECT_TRUE(Traced(std::string("Desc ") + c.refused + ","));
        EXPECT_EQ(Status(), Korvat::Interface::Available);
    }
}

TEST_F(InstrumentBuilderTest, LockFailureReachesTheCallerAndUnlocksNothing)
{
    AddBoard("uid-1", "Soft");
    Prepare();
    // The device is already locked, so Create fails at the lock step.
    manager->Lock(soft);
    try {
        Create();
        ADD_FAILURE() << "no error";
    } catch (const Korvat::Interface::DeviceError& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Device is not available"));
    }
    // The builder did not take the lock, so it releases nothing and the device stays InUse.
    EXPECT_EQ(Status(), Korvat::Interface::InUse);
}

TEST_F(InstrumentBuilderTest, DestroyOfAnUnknownInstrumentUnlocksNothing)
{
    AddBoard("uid-1", "Soft");
    Prepare();
    IConnectedInstrument* instrument = Create();
    // Built over the same model and links, but not created by this builder.
    ConnectedInstrument stranger(instrument->GetModel(), links);
    EXPECT_EQ(BuilderMessage([&] { builder->Destroy(&stranger); }),
              "Provided instrument is not managed by this InstrumentBuilder");
    EXPECT_THAT(services.ReportedErrors(), HasSubstr("Provided instrument is not managed by this InstrumentBuilder"));
    // The refused Destroy leaves the real instrument's lock in place.
    EXPECT_EQ(Status(), Korvat::Interface::InUse);
    builder->Destroy(instrument);
    EXPECT_EQ(Status(), Korvat::Interface::Available);
}

TEST_F(InstrumentBuilderTest, AStopAfterTheBoardLeftTheBusStillUnlocksAndDestroys)
{
    const Korvat::Id board = AddBoard("uid-1", "Soft");
    Prepare();
    IConnectedInstrument* instrument = Create();
    // The board leaves the bus while the instrument is still running.
    bus.RemoveBoard(board);
    ModelTest::Events().clear();
    builder->Destroy(instrument);
    EXPECT_THAT(Events(), ElementsAre("S_led destroyed", "M000_DeviceInitCommand ExtResetAllMedusan",
                                      "M000_DeviceInitCommand destroyed", "A_chip destroyed"));
    // The lock file for the device is removed even though its board is gone.
    EXPECT_FALSE(std::filesystem::exists(dir.file("locks") + "/uid_2D1.lck"));
}
