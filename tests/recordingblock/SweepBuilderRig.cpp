/*
 * Assembles the sweep builder's rig. It fills the chip rig's module rows, general parameters, LO
 * rows and SQL scripts according to the kind, then builds the model. Over that model it creates
 * sweep settings with a sampling calculator for the model's instrument, and a builder bound to
 * those settings. The steps must run in this order: the settings read the built rig's folder, the
 * calculator needs the instrument ID, and the builder takes the model pointer that Build returns.
 */
#include "recordingblock/SweepBuilderRig.h"

#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/RecordingUtils/Impl/SamplingParamsCalculator.h"
#include "dbfixtures/DeviceDb.h"
#include "dbfixtures/SweepDb.h"

namespace SweepBuilderTest {

SweepRig::SweepRig(int chips, std::vector<std::pair<std::string, std::string>> extra, Kind kind, bool internalTuner,
                   const std::string& sql, const std::vector<std::array<double, 6>>& logen)
{
    if (kind == kDevice) {
        chip.rows = DbFixtures::DeviceModelRows(chips);
        if (internalTuner) DbFixtures::UseInternalTuner(chip.rows, chips);
        DbFixtures::UsePerPortGainRows(chip.rows, chips);
        chip.boards = DbFixtures::DeviceChipTables(chips);
        for (DbFixtures::ChipTables& board : chip.boards) {
            // Each board's LO table receives the standard sweep LO rows first and the caller's
            // logen rows after them.
            for (const auto& row : DbFixtures::SweepLogenRows()) board.logen.push_back(row);
            for (const auto& row : logen) board.logen.push_back(row);
        }
        chip.sql = {DbFixtures::DeviceCommandTablesSql(chips), DbFixtures::DeviceInitTableSql()};
        chip.boardUids.clear();
        // Whatever UIDs the rig held are replaced by uid-0, uid-1, and so on, one per chip.
        for (int c = 0; c < chips; ++c) chip.boardUids.push_back("uid-" + std::to_string(c));
    } else {
        // A model needs a module: without chips, a timer.
        chip.rows.modules = {ChipTest::ModuleRow("Timer", "TimerModule")};
        // The timer module survives only when chips is 0. Otherwise modules M0_chip, M1_chip and
        // so on, addressed Medusan:Chip:0, Medusan:Chip:1 and so on, replace it.
        if (chips > 0) chip.rows.modules.clear();
        for (int c = 0; c < chips; ++c)
            chip.rows.modules.push_back(ChipTest::ModuleRow("M" + std::to_string(c) + "_chip", "MedusanModule", "",
                                                            "Medusan:Chip:" + std::to_string(c)));
    }
    // Later rows win.
    for (const auto& row : DbFixtures::SweepGeneralParameters(chips)) chip.rows.generalParameters.push_back(row);
    for (const auto& row : extra) chip.rows.generalParameters.push_back(row);
    chip.sql.push_back(DbFixtures::SweepTablesSql());
    // An empty sql adds no script, so the sweep tables script stays last.
    if (!sql.empty()) chip.sql.push_back(sql);
    model = &chip.Build();
    settings = std::make_unique<SweepParameters>(services, chip.Folder());
    settings->SetSamplingCalculator(Korvat::Recording::SamplingParamsCalculator(services, model->GetInstrumentID()));
    builder = std::make_unique<RecordingSweepBuilder>(services, model);
    builder->SetSweepParameters(settings.get());
}

SweepRig::~SweepRig()
{
    // The builder is released here, so it is gone before the settings it was handed and the model
    // it reads are destroyed.
    builder.reset();
}

}  // namespace SweepBuilderTest
