/*
 * Builds a connected calibration rig. It fills device database rows for a number of chips,
 * optionally switched to the internal tuner, with per-port gain rows on all chips, sweep LO
 * generator rows and a calibration plan on every board, sweep and calibration general parameters
 * followed by the caller's extras, and init rows in which two fixed registers precede the
 * caller's. After Build and Connect, each software chip interprets its pages in front of the
 * leakage scene. Helpers reach a chip's software board, and its analog synthesizer through the
 * chip's tune command. Trace capture uses one process-wide callback that appends to a
 * mutex-guarded list.
 */
#include "recordingblock/CalibrationBoardRig.h"

#include <mutex>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/DBID.h"
#include "Core/xCore/xCore.Shared/Commands/InternalTuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "dbfixtures/DeviceDb.h"

namespace CalibrationTest {

namespace {

// This list is shared by every Traces object and written from whichever thread traces, which is
// why it has a mutex.
std::mutex traceMutex;
std::vector<std::pair<std::string, std::string>> traceLines;

void KeepCalibrationTrace(uint64_t, TRACE_SEVERITY_ENUM, const char* name, const char* text)
{
    const std::lock_guard<std::mutex> lock(traceMutex);
    traceLines.emplace_back(name, text);
}

}  // namespace

CalibrationBoard::CalibrationBoard(int chips, DbFixtures::ParameterRows extra,
                                   std::vector<std::pair<std::string, std::string>> init, bool internalTuner)
{
    rig.rows = DbFixtures::DeviceModelRows(chips);
    if (internalTuner)
        DbFixtures::UseInternalTuner(rig.rows, chips);
    DbFixtures::UsePerPortGainRows(rig.rows, chips);
    rig.boards = DbFixtures::DeviceChipTables(chips);
    for (DbFixtures::ChipTables& board : rig.boards) {
        for (const auto& row : DbFixtures::SweepLogenRows())
            board.logen.push_back(row);
        DbFixtures::AddCalibrationPlan(board);
    }
    // The two fixed rows go ahead of the caller's rows.
    init.insert(init.begin(), {{"RF1.BIAS1_CFG1_LONET_CFG1", "4112:0001"}, {"RF1.LOGEN_RF1RF2_DAC_REF", "40E2:0009"}});
    rig.sql = {DbFixtures::DeviceCommandTablesSql(chips), DbFixtures::DeviceInitTableSql(init),
               DbFixtures::SweepTablesSql(), DbFixtures::CalibrationBandsSql(chips)};
    rig.boardUids.clear();
    // Board names follow the form uid-<chip>, the same form that Board() uses to look chips up.
    for (int c = 0; c < chips; ++c)
        rig.boardUids.push_back("uid-" + std::to_string(c));
    for (const auto& row : DbFixtures::SweepGeneralParameters(chips))
        rig.rows.generalParameters.push_back(row);
    for (const auto& row : DbFixtures::CalibrationGeneralParameters())
        rig.rows.generalParameters.push_back(row);
    // The extras come last, after the sweep and calibration rows.
    for (const auto& row : extra)
        rig.rows.generalParameters.push_back(row);
    rig.Build();
    instrument = &rig.Connect();
    for (int c = 0; c < chips; ++c) {
        SoftBoard::Chip& chip = Board(c);
        // Every page runs to its end at the first status poll.
        chip.Interpret(SoftBoard::InterpreterSettings{1u << 30, uint64_t{1} << 40});
        chip.SetScene(SoftBoard::CalibrationLeakageScene());
    }
}

SoftBoard::Chip& CalibrationBoard::Board(int chip)
{
    return rig.Board("uid-" + std::to_string(chip)).GetChip();
}

MedusanAnalogSynthModule& CalibrationBoard::Synth(int chip)
{
    // dynamic_cast on a reference throws std::bad_cast if this chip's tune command is not an
    // InternalTuneFrequencyCommand.
    auto& tune = dynamic_cast<InternalTuneFrequencyCommand&>(
        *instrument->GetModel()->GetSequencerCommandByAppName(DBID::TuneFreq(chip)));
    return *tune.GetAnalogSynth();
}

std::tuple<double, double, double, double> CalibrationBoard::Stored(int chip, int key)
{
    // auto makes a copy of the table, and a missing key yields all zeros.
    const auto table = Synth(chip).GetFreqTable();
    const auto found = table.find(key);
    return found == table.end() ? std::tuple<double, double, double, double>{} : found->second;
}

Traces::Traces()
{
    // The static initializer runs once per process, so the callback is added once however many
    // Traces are made, and it is never removed.
    static const bool added = [] {
        TraceClass::AddTraceCallback(KeepCalibrationTrace);
        return true;
    }();
    (void)added;
    const std::lock_guard<std::mutex> lock(traceMutex);
    // Clearing here means Of sees only the lines since the latest Traces was made, whichever
    // object calls it.
    traceLines.clear();
}

std::vector<std::string> Traces::Of(const std::string& function) const
{
    const std::lock_guard<std::mutex> lock(traceMutex);
    std::vector<std::string> lines;
    // Matching texts are returned in the order they arrived.
    for (const auto& [name, text] : traceLines)
        if (name == function)
            lines.push_back(text);
    return lines;
}

}  // namespace CalibrationTest
