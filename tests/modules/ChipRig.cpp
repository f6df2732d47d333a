/*
 * Sets up a ChipRig. Build writes the fixture database into a temporary folder, signs it and opens
 * it in the process-wide Database. It then has the instrument model builder create the model.
 * Connect adds a software board and USB link for each UID and runs the modules' device phase. The
 * constructor registers two test command classes for the rig's lifetime and seeds the M0_chip
 * module row.
 */
#include "modules/ChipRig.h"

#include <stdexcept>

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Model/HWModulesBuilder.h"
#include "Libraries/Device/UsbDeviceCom.h"

namespace ChipTest {

namespace {
const std::string kName = "Chip";
// The database is process-wide: a second rig's would silently read the
// first one's while that is open.
int rigsHoldingTheDatabase = 0;
}

// The ScopedClass members hold the registrations until the rig is destroyed. Reset clears records
// left by earlier rigs.
ChipRig::ChipRig()
    : sequencerCommand_("RecordingSequencerCommand", &ModelTest::RecordingSequencerCommand::BuildWithoutTokens),
      deviceCommand_("PlainDeviceCommand", &ModelTest::PlainDeviceCommand::Build)
{
    ModelTest::Reset();
    rows = DbFixtures::ChipModelRows({ModuleRow("M0_chip", "MedusanModule")});
    boards = {DbFixtures::DefaultChipTables()};
}

// The connected instrument is released first because it was made from the model and the links,
// then the model, then the links. Fini runs even if Build never did.
ChipRig::~ChipRig()
{
    connected_.reset();
    model_.reset();
    links_.clear();
    if (holdsDatabase_) --rigsHoldingTheDatabase;
    Database::GetInstance()->Fini();
}

// A rig that already holds the database passes the check again, so a second Build on the same rig
// is allowed.
IInstrumentModel& ChipRig::Build()
{
    if (!holdsDatabase_ && rigsHoldingTheDatabase > 0)
        throw std::logic_error("another ChipRig of this process still holds the database");
    if (!holdsDatabase_) {
        holdsDatabase_ = true;
        ++rigsHoldingTheDatabase;
    }
    DbFixtures::MakeGlobals(dir_.str());
    const std::string path = DbFixtures::MakeModelDb(dir_.str(), kName, rows);
    for (const DbFixtures::ChipTables& board : boards)
        DbFixtures::AddChipTables(path, board);
    if (!iqRows.empty())
        DbFixtures::AddIqCalibrationTable(path, iqRows);
    for (const std::string& statement : sql)
        DbFixtures::ExecSql(path, statement);
    DbFixtures::MakeSignedSet(dir_.str(), kName);
    Database::GetInstance()->Init_(dir_.str());
    Korvat::Device::InstrumentModelBuilder builder(
        std::make_unique<Korvat::Device::InstrumentModelBuilderImpl>(services_, DbFixtures::RootKeys().publicKeyText));
    // The signed set is verified with the fixture's root public key; a failed check throws before
    // any model is built.
    if (!builder.InitAuthentication(dir_.str()))
        throw std::runtime_error("the fixture's certificate does not verify");
    model_ = builder.CreateInstrumentModel(kName, boardUids);
    return *model_;
}

// Needs a built model, since the connected instrument is made from model_. Each UID becomes a
// board whose string 0 is that UID.
IConnectedInstrument& ChipRig::Connect()
{
    for (const std::string& uid : boardUids) {
        SoftBoard::BoardSpec spec;
        spec.strings[0] = uid;
        ids_[uid] = bus.AddBoard(spec);
        links_[uid] = std::make_unique<Korvat::Device::UsbDeviceCom>(services_, uid, bus, ids_[uid]);
    }
    // The bus log is cleared before the device phase, so it holds only traffic from that phase
    // onward.
    bus.ClearLog();
    connected_ = std::make_unique<ConnectedInstrument>(model_.get(), links_);
    HWModulesBuilder().AcquireDeviceResources(*connected_);
    return *connected_;
}

std::array<std::string, 5> ModuleRow(const std::string& appId, const std::string& className,
                                     const std::string& params, const std::string& address)
{
    return {appId, className, params, address, ""};
}

}  // namespace ChipTest
