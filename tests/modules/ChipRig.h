#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/ConnectedInstrument.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Libraries/Device/Impl/InstrumentModelBuilder.h"
#include "Libraries/LibraryServices/Services.h"
#include "dbfixtures/ChipDb.h"
#include "modelsupport/ModelTestParts.h"
#include "softboard/SoftBus.h"
#include "support/TempDir.h"

namespace ChipTest {

// A signed instrument database "Chip" holding the chip modules' tables, built
// into a real instrument model by the instrument model builder through the
// module registry, and software boards to bind it to. Fill the public rows,
// then Build(); Connect() binds the model to boards named by `boardUids`.
class ChipRig {
public:
    ChipRig();
    ~ChipRig();

    DbFixtures::ModelRows rows;
    std::vector<DbFixtures::ChipTables> boards;
    // Written as IqCalibration_TABLE when not empty.
    std::vector<std::array<double, 13>> iqRows;
    // Run on the database file after the tables are written.
    std::vector<std::string> sql;
    // The boards the aliases resolve to and Connect() links, in order.
    std::vector<std::string> boardUids{"uid-1"};

    // Writes, signs and attaches the database and builds the model; the
    // model phase's errors propagate.
    IInstrumentModel& Build();
    // Links a software board per UID and runs every module's device phase;
    // its errors propagate, the connected instrument stays.
    IConnectedInstrument& Connect();

    template <typename M>
    M& Module(const std::string& appId)
    {
        return dynamic_cast<M&>(*model_->GetHWModuleByAppName(appId));
    }
    IDeviceCom* Link(const std::string& uid) { return links_.at(uid).get(); }
    SoftBoard::Board& Board(const std::string& uid) { return bus.GetBoard(ids_.at(uid)); }
    std::string Folder() const { return dir_.str(); }

    SoftBoard::Bus bus;

private:
    TestSupport::TempDir dir_;
    bool holdsDatabase_ = false;
    Korvat::Interface::Services services_;
    ModelTest::ScopedCommandClass sequencerCommand_;
    ModelTest::ScopedCommandClass deviceCommand_;
    std::unique_ptr<IInstrumentModel> model_;
    ConnectedInstrument::OwnedLinks links_;
    std::map<std::string, Korvat::Id> ids_;
    std::unique_ptr<ConnectedInstrument> connected_;
};

// A module row on the chip of board "Chip".
std::array<std::string, 5> ModuleRow(const std::string& appId, const std::string& className,
                                     const std::string& params = "", const std::string& address = "Medusan:Chip:0");

}  // namespace ChipTest
