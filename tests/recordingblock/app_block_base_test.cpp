// The application block base over the real device accessor and software
// boards: finding, connecting, starting and releasing devices.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "Applications/AppBlocks/Common/AppBlockBase.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/LibraryServices/IDataAccessor.h"
#include "Libraries/ProjectUtils/XException.h"
#include "dbfixtures/DbFixtures.h"
#include "dbfixtures/DeviceDb.h"
#include "modelsupport/ModelTestParts.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "softboard/SoftBus.h"
#include "support/RaisedBy.h"
#include "support/TempDir.h"

using Korvat::Device::DeviceAccessor;
using Korvat::Interface::DeviceUniqueId;

namespace {

// A data accessor that reports one folder as both the setting folder and the database folder.
// Attaching a device database does nothing.
class BaseDbFolder : public Korvat::Interface::IDataAccessor {
public:
    explicit BaseDbFolder(std::string folder) : folder_(std::move(folder)) {}
    std::string GetSettingFolder() const override { return folder_; }
    std::string GetDbFolder() const override { return folder_; }
    void AttachDeviceDb(const std::string&) override {}

private:
    std::string folder_;
};

// The smallest block: what it was handed, and an attach that can fail.
class ProbeBlock : public AppBlockBase {
public:
    using AppBlockBase::AppBlockBase;
    // The base attach runs before the count and the optional throw. A refused attach has therefore
    // already passed through the base, and attaches counts failed attempts too.
    void AttachInstrument(IConnectedInstrument* instrument) override
    {
        AppBlockBase::AttachInstrument(instrument);
        ++attaches;
        if (failAttach) throw std::runtime_error("attach refused");
    }
    void Start() override {}
    void Stop() override {}
    void Trigger() override {}
    bool HasCalculator() const { return GetSamplingCalculator() != nullptr; }

    bool failAttach = false;
    int attaches = 0;
};

// Software boards of type "Soft" (one chip each), the signed database "Soft"
// with general parameters, and an accessor over the bus that trusts the
// fixtures' root key.
class AppBlockBaseTest : public testing::Test {
protected:
    AppBlockBaseTest()
    {
        // Each test starts from ModelTest's reset state. In dbFolder it then builds globals.db
        // with a VIDPIDList row, a "Soft" model database and that model's signed set.
        ModelTest::Reset();
        services.services.dataAccessor = std::make_shared<BaseDbFolder>(dbFolder);
        DbFixtures::MakeGlobals(dbFolder);
        DbFixtures::ExecSql(dbFolder + "/globals.db",
                            "CREATE TABLE GeneralParametersTable(ParamKey TEXT, ParamValue TEXT);"
                            "INSERT INTO GeneralParametersTable VALUES('VIDPIDList', '1111:2222');");
        DbFixtures::ModelRows rows = DbFixtures::OneChipBoardRows();
        // This replaces the board rows' general parameters, leaving cal_enable 0 as the only one.
        rows.generalParameters = {{"cal_enable", "0"}};
        DbFixtures::MakeModelDb(dbFolder, "Soft", rows);
        DbFixtures::MakeSignedSet(dbFolder, "Soft");
    }
    ~AppBlockBaseTest() override
    {
        // The block goes before the accessor because destroying the block releases, through that
        // accessor, the devices it started. The database singleton is finished last.
        block.reset();
        accessor.reset();
        Database::GetInstance()->Fini();
    }

    Korvat::Id AddBoard(const std::string& uid)
    {
        SoftBoard::BoardSpec spec;
        // String 0 carries the board's UID and string 2 carries "Soft", the name of the model
        // database made in the constructor.
        spec.strings[0] = uid;
        spec.strings[2] = "Soft";
        return bus->AddBoard(spec);
    }
    ProbeBlock& MakeBlock()
    {
        // The bus moves into the accessor, so MakeBlock can run only once per test. Boards stay
        // reachable through the raw bus pointer.
        block = std::make_unique<ProbeBlock>(services.services, dir.str(), dbFolder);
        accessor = std::make_shared<DeviceAccessor>(services.services, nullptr, nullptr, std::move(ownedBus),
                                                    DbFixtures::RootKeys().publicKeyText);
        block->SetDeviceAccessor(accessor);
        return *block;
    }
    Korvat::Id Only()
    {
        // The fixtures add at most one board, so exactly one device is expected. at(0) throws
        // instead of reading past an empty list.
        const std::vector<Korvat::Id> ids = accessor->GetDevices(true);
        EXPECT_EQ(ids.size(), 1u);
        return ids.at(0);
    }

    TestSupport::TempDir dir;
    // dbFolder is initialized from dir, which is declared above it, so dir already exists when
    // this runs.
    std::string dbFolder = dir.file("DB");
    RecordingTest::TestServices services{{"Setting.path", dir.str()}};
    std::unique_ptr<SoftBoard::Bus> ownedBus = std::make_unique<SoftBoard::Bus>();
    // The pointer stays valid after ownedBus is moved, because only ownership moves and the Bus
    // object stays where it is.
    SoftBoard::Bus* bus = ownedBus.get();
    std::shared_ptr<DeviceAccessor> accessor;
    std::unique_ptr<ProbeBlock> block;
    // These scoped registrations bind the command and module builders to these class names for the
    // fixture's lifetime.
    ModelTest::ScopedCommandClass initClass{"DeviceInitCommand", &ModelTest::RecordingInitCommand::Build};
    ModelTest::ScopedCommandClass ledClass{"LedOnCommand", &ModelTest::RecordingSequencerCommand::BuildWithTokens};
    ModelTest::ScopedModuleClass chipClass{"MedusanModule", &ModelTest::RegisterModule::Build};
};

}  // namespace

// The database folder given to the block does not exist, so the constructor throws before any
// device work.
TEST(AppBlockBaseConstruction, ADatabaseFolderWithoutGlobalsRefusesTheBlock)
{
    TestSupport::TempDir dir;
    RecordingTest::TestServices services;
    const XException e =
        TestSupport::RaisedBy([&] { ProbeBlock block(services.services, dir.str(), dir.file("missing")); });
    EXPECT_EQ(e.Code(), 0x30010);
    EXPECT_EQ(e.Description(), "Initialization of DB failed");
    EXPECT_EQ(e.Function(), "AppBlockBase");
}

TEST_F(AppBlockBaseTest, WithoutAnAccessorEveryDeviceOperationFindsNoInstrument)
{
    ProbeBlock& probe = MakeBlock();
    // The session hands an empty accessor when its own is the simulated one.
    probe.SetDeviceAccessor(nullptr);
    // All three calls must raise the same code 19, "Instrument not found", with the reason naming
    // the missing accessor.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { probe.AttachOrConnect(DeviceUniqueId{"Soft", 1}); }, [&] { probe.ConnectAny(); },
             [&] { probe.GetDeviceInfoVector(); }}) {
        const XException e = TestSupport::RaisedBy(call);
        EXPECT_EQ(e.Code(), 19);
        EXPECT_EQ(e.Description(), "Instrument not found");
        EXPECT_EQ(e.ReasonDescription(), "No device accessor is set");
    }
}

TEST_F(AppBlockBaseTest, AttachingADeviceNobodyStartedStartsItAndDisconnectReleasesIt)
{
    const Korvat::Id board = AddBoard("uid-1");
    ProbeBlock& probe = MakeBlock();
    // Attaching by model name starts the free device, and the block remembers "Soft" as its last
    // device id.
    probe.AttachOrConnect(std::string("Soft"));
    const Korvat::Id id = Only();
    ASSERT_NE(probe.GetAttachedInstrument(), nullptr);
    EXPECT_EQ(probe.GetAttachedInstrument(), accessor->GetInstrument(id));
    EXPECT_EQ(accessor->GetStatus(id), Korvat::Interface::InUse);
    EXPECT_TRUE(probe.IsConnectedByBlock());
    EXPECT_EQ(probe.GetConnectedDeviceId().Value(), id.Value());
    EXPECT_EQ(probe.GetLastDeviceId(), "Soft");
    // Read after the start, from the database the start verified.
    EXPECT_TRUE(probe.HasCalculator());
    // The RF sources are read after the start and must list 24 TX sources.
    EXPECT_EQ(probe.ConstRFSources().txSources.size(), 24u);

    // Disconnect undoes what the block started: the instrument is gone, the status is back to
    // Available, the board is closed and the connected id is -1.
    probe.Disconnect();
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_EQ(accessor->GetStatus(id), Korvat::Interface::Available);
    EXPECT_FALSE(bus->GetBoard(board).IsOpen());
    EXPECT_FALSE(probe.IsConnectedByBlock());
    EXPECT_EQ(probe.GetConnectedDeviceId().Value(), -1);
}

TEST_F(AppBlockBaseTest, ADeviceTheSessionStartedIsUsedAndLeftRunning)
{
    const Korvat::Id board = AddBoard("uid-1");
    ProbeBlock& probe = MakeBlock();
    const Korvat::Id id = Only();
    // The session connects and starts the device before the block attaches, so the block does not
    // count it as its own.
    accessor->Connect(id);
    accessor->Start(id);
    probe.AttachOrConnect(DeviceUniqueId{"Soft", 1});
    EXPECT_EQ(probe.GetAttachedInstrument(), accessor->GetInstrument(id));
    EXPECT_FALSE(probe.IsConnectedByBlock());
    // An attach by identity is not remembered for a reconnect.
    EXPECT_EQ(probe.GetLastDeviceId(), "");

    probe.Disconnect();
    // Even destroying the block leaves the session's device with an instrument and its board open.
    block.reset();
    EXPECT_NE(accessor->GetInstrument(id), nullptr);
    EXPECT_TRUE(bus->GetBoard(board).IsOpen());
}

TEST_F(AppBlockBaseTest, DestroyingTheBlockReleasesTheDeviceItStarted)
{
    const Korvat::Id board = AddBoard("uid-1");
    // The block starts the device itself, so destroying it without a Disconnect must still release
    // the device.
    MakeBlock().AttachOrConnect(DeviceUniqueId{"Soft", 1});
    block.reset();
    const Korvat::Id id = Only();
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_FALSE(bus->GetBoard(board).IsOpen());
}

TEST_F(AppBlockBaseTest, AFailingAttachRollsBackWhatTheCallStartedAndThrowsAPlainException)
{
    const Korvat::Id board = AddBoard("uid-1");
    ProbeBlock& probe = MakeBlock();
    probe.failAttach = true;
    try {
        probe.AttachOrConnect(std::string("Soft"));
        FAIL() << "attach succeeded";
    } catch (const std::exception& e) {
        // The exact type is std::exception, not the runtime_error the probe threw and not an
        // XException.
        EXPECT_EQ(typeid(e), typeid(std::exception));
    }
    const Korvat::Id id = Only();
    // attaches 1 shows the base attach ran before the throw. Everything the call started is
    // undone, including the remembered device id.
    EXPECT_EQ(probe.attaches, 1);
    EXPECT_EQ(accessor->GetInstrument(id), nullptr);
    EXPECT_EQ(accessor->GetStatus(id), Korvat::Interface::Available);
    EXPECT_FALSE(bus->GetBoard(board).IsOpen());
    EXPECT_FALSE(probe.IsConnectedByBlock());
    EXPECT_EQ(probe.GetLastDeviceId(), "");

    // Found already started, nothing is rolled back but the failure is the same.
    accessor->Connect(id);
    accessor->Start(id);
    // Only the device's own start is skipped: the attach still throws, and the session's
    // instrument stays.
    EXPECT_THROW(probe.AttachOrConnect(DeviceUniqueId{"Soft", 1}), std::exception);
    EXPECT_NE(accessor->GetInstrument(id), nullptr);
}

TEST_F(AppBlockBaseTest, NoMatchingOrNoFreeDeviceIsInstrumentNotFound)
{
    AddBoard("uid-1");
    ProbeBlock& probe = MakeBlock();
    const Korvat::Id id = Only();
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* function;
    };
    // Same model, other kind; another model.
    for (const Case& c : {Case{"kind", [&] { probe.AttachOrConnect(DeviceUniqueId{"Soft", 2}); }, "AttachOrConnect"},
                          Case{"model", [&] { probe.AttachOrConnect(std::string("Other")); }, "AttachOrConnect"}}) {
        SCOPED_TRACE(c.what);
        const XException e = TestSupport::RaisedBy(c.call);
        EXPECT_EQ(e.Code(), 19);
        EXPECT_EQ(e.Function(), c.function);
    }
    EXPECT_EQ(probe.attaches, 0);

    // Started by this process (status 0): no device is free.
    accessor->Connect(id);
    accessor->Start(id);
    // ConnectAny looks only for free devices, so the started one is skipped and the error names
    // ConnectAny.
    const XException e = TestSupport::RaisedBy([&] { probe.ConnectAny(); });
    EXPECT_EQ(e.Code(), 19);
    EXPECT_EQ(e.Function(), "ConnectAny");
    EXPECT_EQ(probe.attaches, 0);
}

TEST_F(AppBlockBaseTest, ConnectAnyAttachesTheFirstFreeDevice)
{
    AddBoard("uid-1");
    ProbeBlock& probe = MakeBlock();
    // ConnectAny attaches the single free board and marks it as connected by the block.
    probe.ConnectAny();
    EXPECT_EQ(probe.attaches, 1);
    EXPECT_TRUE(probe.IsConnectedByBlock());
    ASSERT_EQ(probe.GetDeviceInfoVector().size(), 1u);
    // The info for the board names model Soft, kind 1.
    EXPECT_EQ(probe.GetDeviceInfoVector()[0].uniqueId, (DeviceUniqueId{"Soft", 1}));
}

namespace {

// An accessor whose Start leaves the device without an instrument.
class NoInstrumentAccessor : public DeviceAccessor {
public:
    using DeviceAccessor::DeviceAccessor;
    // Start and Stop only log the call and never create an instrument, so the block sees a started
    // device without one.
    void Start(const Korvat::Id& id) override { calls.push_back("Start " + std::to_string(id.Value())); }
    void Stop(const Korvat::Id& id) override { calls.push_back("Stop " + std::to_string(id.Value())); }
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(AppBlockBaseTest, AStartedDeviceWithoutAnInstrumentIsReleasedBeforeTheSearchGoesOn)
{
    const Korvat::Id board = AddBoard("uid-1");
    block = std::make_unique<ProbeBlock>(services.services, dir.str(), dbFolder);
    // This is built by hand instead of through MakeBlock so that the accessor is the logging
    // subclass; the bus still moves into it.
    auto bare = std::make_shared<NoInstrumentAccessor>(services.services, nullptr, nullptr, std::move(ownedBus),
                                                       DbFixtures::RootKeys().publicKeyText);
    accessor = bare;
    block->SetDeviceAccessor(accessor);
    const Korvat::Id id = Only();
    // The attach fails with code 19, and the accessor must have logged a Start and then a Stop for
    // the same id.
    EXPECT_EQ(TestSupport::RaisedBy([&] { block->AttachOrConnect(DeviceUniqueId{"Soft", 1}); }).Code(), 19);
    const std::string n = std::to_string(id.Value());
    EXPECT_EQ(bare->calls, (std::vector<std::string>{"Start " + n, "Stop " + n}));
    EXPECT_FALSE(bus->GetBoard(board).IsOpen());
    EXPECT_FALSE(block->IsConnectedByBlock());
    EXPECT_EQ(block->attaches, 0);
}
