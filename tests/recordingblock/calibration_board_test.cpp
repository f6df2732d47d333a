// The LO leakage calibration run on software boards that show a leakage
// optimum per LO and lineup, by itself and as the recording block's attach
// runs it.
#include <gtest/gtest.h>

#include <cmath>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CalibrationBlockLib.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Protocol/DeviceProtocol.h"
#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "recordingblock/CalibrationBoardRig.h"
#include "recordingblock/RecordingBlockTestSupport.h"
#include "support/RaisedBy.h"

using CalibrationTest::CalibrationBoard;
using CalibrationTest::Optimum;

namespace {

// These are the LO keys checked on each chip. Optima are looked up at 2 * key / 1000, so key 6080
// maps to 12.16.
constexpr int kCalibratedKeys[] = {6000, 6080, 6160};

// board.Stored gives i0, q0, i1, q1. The first pair must match lineup 0's optimum and the second
// pair lineup 1's, within tolerance.
void ExpectOptimaStored(CalibrationBoard& board, int chips, double tolerance = 1e-3)
{
    for (int c = 0; c < chips; ++c)
        for (int key : kCalibratedKeys) {
            SCOPED_TRACE(testing::Message() << "chip " << c << ", LO " << key);
            const auto [i0, q0, i1, q1] = board.Stored(c, key);
            const auto [wantI0, wantQ0] = Optimum(0, 2 * key / 1000.0);
            const auto [wantI1, wantQ1] = Optimum(1, 2 * key / 1000.0);
            EXPECT_NEAR(i0, wantI0, tolerance);
            EXPECT_NEAR(q0, wantQ0, tolerance);
            EXPECT_NEAR(i1, wantI1, tolerance);
            EXPECT_NEAR(q1, wantQ1, tolerance);
        }
}

}  // namespace

TEST(CalibrationOnBoard, RecoversEveryLoAndLineupOptimumOfEveryChip)
{
    // One and two chips are run. Each chip must end with no board failure, the DCI/DCQ flag set
    // and three frequency-table entries.
    for (int chips : {1, 2}) {
        SCOPED_TRACE(chips);
        CalibrationBoard board(chips);
        CalibrationTest::Traces traces;
        CalibrationBlockLib::ExecuteCalibration(board.instrument);
        for (int c = 0; c < chips; ++c) {
            EXPECT_EQ(board.Board(c).Failure(), "");
            EXPECT_TRUE(board.Synth(c).GetDciDcqFlag());
            EXPECT_EQ(board.Synth(c).GetFreqTable().size(), 3u);
        }
        ExpectOptimaStored(board, chips);
        // A whole run writes one ExecuteCalibration trace line.
        EXPECT_EQ(traces.Of("ExecuteCalibration").size(), 1u);
    }
}

TEST(CalibrationOnBoard, LaterTunesWriteTheStoredPairs)
{
    CalibrationBoard board(1, {{"cal_enable", "1"}});
    CalibrationBlockLib::ExecuteCalibration(board.instrument);
    auto& chip = dynamic_cast<MedusanModule&>(*board.instrument->GetModel()->GetHWModuleByAppName("M000_Medusan"));
    SeqCompiler compiler;
    std::vector<std::unique_ptr<SeqPage>> pages;
    // The chip's initialization is compiled first, then a tune to LO 6080. After each compile its
    // pages are moved into pages, so both programs run in that order.
    compiler.Compile(chip.Initialize(), 0x80000);
    for (auto& page : compiler.Pages()) pages.push_back(std::move(page));
    bool above = false;
    compiler.Compile(board.Synth(0).SetLoFrequency(6080, &above, false), 0x80000);
    for (auto& page : compiler.Pages()) pages.push_back(std::move(page));
    // Every page is run on the chip's sequencer and waited for before any register is read.
    for (auto& page : pages) {
        chip.GetSequencer()->LoadFirmware(*page);
        ASSERT_TRUE(chip.GetSequencer()->Run(0));
        ASSERT_TRUE(chip.GetSequencer()->WaitForSeqeuncerTermination(10));
    }
    const auto [i0, q0, i1, q1] = board.Stored(0, 6080);
    // Each stored value is expected in its register as 32768 times the value, truncated to int and
    // then cast to 16 bits. For example, 0.25 becomes 8192.
    const std::pair<uint32_t, double> written[] = {{0x2046, i0}, {0x2047, q0}, {0x2056, i1}, {0x2057, q1}};
    for (const auto& [address, value] : written) {
        SCOPED_TRACE(address);
        // A zero would match a register that was never written, so each value must be nonzero for
        // the check to show a write.
        EXPECT_NE(value, 0);
        EXPECT_EQ(board.Board(0).Peek(address), static_cast<uint16_t>(static_cast<int>(32768 * value)));
    }
}

TEST(CalibrationOnBoard, UnusableConfigurationIsRefusedBeforeAnySweep)
{
    struct Case {
        const char* key;
        const char* value;
    };
    // Each case sets one unusable key. The run must throw 0x12 with the key in its message, before
    // any board run or table entry. If nothing throws, message stays empty and the find check
    // fails.
    for (const Case& c : {Case{"cal_Nconstellation", "2"}, Case{"cal_txGain", "0x200C"}, Case{"cal_txPort", "24"},
                          Case{"cal_rxPort", "-1"}}) {
        SCOPED_TRACE(c.key);
        CalibrationBoard board(1, {{c.key, c.value}});
        std::string message;
        try {
            CalibrationBlockLib::ExecuteCalibration(board.instrument);
        } catch (const XException& e) {
            message = e.what();
            EXPECT_EQ(static_cast<int>(e.Code()), 0x12);
        }
        EXPECT_NE(message.find(c.key), std::string::npos) << message;
        EXPECT_EQ(board.Board(0).Runs(), 0);
        EXPECT_TRUE(board.Synth(0).GetFreqTable().empty());
    }
}

TEST(CalibrationOnBoard, FailedSanityChecksStopOnlyWhenAsked)
{
    // With the TX-MR value at full scale every optimum above 0 fails.
    const std::vector<std::pair<std::string, std::string>> fullScale{{"Config.TX_MR_FixedVal", "0x200C:0x7FFF"}};
    {
        // With cal_SanityCheck 1, the first failed LO, 6000, stops the run with 0xE0073, leaving
        // no table entry and the flag cleared.
        CalibrationBoard board(1, {{"cal_SanityCheck", "1"}}, fullScale);
        CalibrationTest::Traces traces;
        EXPECT_EQ(RecordingBlockTest::CodeOf([&] { CalibrationBlockLib::ExecuteCalibration(board.instrument); }),
                  0xE0073);
        EXPECT_EQ(traces.Of("IandQcalculations").front(), "LO Calibration failed LO: 6000[MHz]");
        EXPECT_TRUE(board.Synth(0).GetFreqTable().empty());
        EXPECT_FALSE(board.Synth(0).GetDciDcqFlag());
    }
    {
        // With cal_SanityCheck 0 the run goes on and logs six failure lines, the second one for LO
        // 6080. The optima are still stored.
        CalibrationBoard board(1, {{"cal_SanityCheck", "0"}}, fullScale);
        CalibrationTest::Traces traces;
        CalibrationBlockLib::ExecuteCalibration(board.instrument);
        const std::vector<std::string> failed = traces.Of("IandQcalculations");
        ASSERT_EQ(failed.size(), 6u);
        EXPECT_EQ(failed[1], "LO Calibration failed LO: 6080[MHz]");
        ExpectOptimaStored(board, 1);
    }
}

TEST(CalibrationOnBoard, TheTuneCommandMustBeTheInternalTuner)
{
    // Without the internal tuner, the run throws 0x50015 with a message naming M000_TuneFrequency.
    CalibrationBoard board(1, {}, {}, false);
    std::string message;
    try {
        CalibrationBlockLib::ExecuteCalibration(board.instrument);
    } catch (const XException& e) {
        EXPECT_EQ(static_cast<int>(e.Code()), 0x50015);
        message = e.what();
    }
    EXPECT_NE(message.find("M000_TuneFrequency is not a InternalTuneFrequencyCommand"), std::string::npos) << message;
}

TEST(CalibrationOnBoard, APassRecordsEveryGridPointInOrderAndTheStoredPairLast)
{
    // cal_Nconstellation 3 gives a 3×3 grid. With the flag off each result records 9 phasors. With
    // it on, a tenth is recorded at the result's own dcI and dcQ.
    CalibrationBoard board(1, {{"cal_Nconstellation", "3"}});
    auto& chip = dynamic_cast<MedusanModule&>(*board.instrument->GetModel()->GetHWModuleByAppName("M000_Medusan"));
    DeviceProtocol protocol(chip.GetMedusanDevice());
    CalibrationBlockLib lib(board.instrument);
    // The single chip's sweep state is set up by hand instead of through ExecuteCalibration, so
    // the output of one Record pass can be checked step by step.
    lib.sweepData.resize(1);
    lib.sweepData[0].sequencer = chip.GetSequencer();
    lib.sweepData[0].protocol = &protocol;
    const CalibrationConfig config = lib.ReadConfig(0, false);
    lib.txPort = config.txPort;
    lib.rxPort = config.rxPort;

    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        board.Synth(0).SetDciDcqFlag(flag);
        lib.results = {CalibrationResults(6.0), CalibrationResults(static_cast<double>(6.08f))};
        for (CalibrationResults& r : lib.results) {
            // Each result gets its grid values, then the pair 0.25, -0.125 that the tenth step
            // uses when the flag is on.
            CalibrationBlockLib::SetDC_IandDC_Qvalues(r.dcIValues, r.dcQValues, 0, 0, 0, {1.0, 1.0}, 3);
            r.dcI = 0.25;
            r.dcQ = -0.125;
        }
        lib.BuildSweepCalibration(0, Korvat::RFSource(1), config);
        lib.Record(0, config, false);
        for (const CalibrationResults& r : lib.results) {
            SCOPED_TRACE(r.loFrequency);
            ASSERT_EQ(r.phasorI.size(), flag ? 10u : 9u);
            const auto [bestI, bestQ] = Optimum(1, 2 * r.loFrequency);
            // 11 whole periods per step: the phasor's size is half the tone's.
            for (std::size_t j = 0; j < r.phasorI.size(); ++j) {
                const double dcI = j < 9 ? r.dcIValues[j] : r.dcI;
                const double dcQ = j < 9 ? r.dcQValues[j] : r.dcQ;
                // Each phasor's magnitude must be 4000 times the distance from the truncated DC
                // pair to lineup 1's optimum, within 1. A step exactly at the optimum therefore
                // gives a magnitude near 0.
                EXPECT_NEAR(std::hypot(r.phasorI[j], r.phasorQ[j]),
                            4000 * std::hypot(std::trunc(32768 * dcI) / 32768 - bestI,
                                              std::trunc(32768 * dcQ) / 32768 - bestQ),
                            1)
                    << j;
            }
        }
        // Sweep data and record objects are released before the next flag round builds them again.
        lib.ReleaseCalibrationSweepDataAndRecObj();
    }
    lib.sweepData[0].protocol = nullptr;
}

TEST(CalibrationOnBoard, AProgramSplitIntoPagesGivesTheSamePairs)
{
    // 25 steps of 7334 samples per LO: the receive memory holds two LOs.
    CalibrationBoard board(1, {{"cal_recordingTime_us", "1100"}});
    CalibrationTest::Traces traces;
    CalibrationBlockLib::ExecuteCalibration(board.instrument);
    const std::vector<std::string> built = traces.Of("BuildSweepCalibration");
    ASSERT_FALSE(built.empty());
    // The first build trace must report three pages, and the optima must still be found as in a
    // single-page run.
    EXPECT_EQ(built[0].rfind("LOCal: Number of pages = 3,", 0), 0u) << built[0];
    ExpectOptimaStored(board, 1);
}

TEST(CalibrationOnBoard, ASecondRunWithTheStoredPairsInForceFindsTheSameOptima)
{
    // With "cal_enable" on, every tune of the second run writes the first
    // run's pairs, and the flag adds a step at each result's pair: the grid
    // values must still be the ones each grid step records with.
    CalibrationBoard board(1);
    CalibrationBlockLib::ExecuteCalibration(board.instrument);
    ASSERT_TRUE(board.Synth(0).GetDciDcqFlag());
    const auto first = board.Synth(0).GetFreqTable();
    // The second run goes through the same board with the first run's pairs in force.
    CalibrationBlockLib::ExecuteCalibration(board.instrument);
    EXPECT_EQ(board.Board(0).Failure(), "");
    ExpectOptimaStored(board, 1);
    for (int key : kCalibratedKeys) {
        SCOPED_TRACE(key);
        // The second run's pairs must match the first run's within 1e-4, tighter than the 1e-3
        // used against the optima.
        const auto [i0, q0, i1, q1] = first.at(key);
        const auto [j0, r0, j1, r1] = board.Stored(0, key);
        EXPECT_NEAR(j0, i0, 1e-4);
        EXPECT_NEAR(r0, q0, 1e-4);
        EXPECT_NEAR(j1, i1, 1e-4);
        EXPECT_NEAR(r1, q1, 1e-4);
    }
}

// Every key of the general parameters has one row, whose value is the last
// source's: the device's defaults, then the sweep's, the calibration's and
// the test's own.
TEST(CalibrationOnBoard, TheDatabaseHoldsOneRowPerGeneralParameter)
{
    CalibrationBoard board(1, {{"cal_enable", "0"}, {"cal_Nconstellation", "3"}});
    const std::string db = board.rig.Folder() + "/Chip.db";
    // Any key stored more than once would be listed, so an empty result means each key has a
    // single row.
    EXPECT_EQ(DbFixtures::QueryLines(
                  db, "SELECT ParamKey FROM GeneralParametersTable GROUP BY ParamKey HAVING COUNT(*) > 1"),
              "");
    // Device defaults for the clocks survive, and the test's own cal_enable and cal_Nconstellation
    // win over the sweep and calibration defaults.
    EXPECT_EQ(DbFixtures::QueryLines(db, "SELECT ParamKey, ParamValue FROM GeneralParametersTable WHERE ParamKey IN "
                                         "('DigitalPllCloclInMhz', 'cal_Nconstellation', 'cal_enable', "
                                         "'ReferenceClockInGHz') ORDER BY ParamKey"),
              "DigitalPllCloclInMhz|640\nReferenceClockInGHz|0.04\ncal_Nconstellation|3\ncal_enable|0\n");
}

// ------------------------------------------------- through the recording block

namespace {

// The recording block over the rig's instrument, as the recorder attaches it.
struct AttachingBlock {
    // The block is given the rig's folder as both of its folders and wraps the rig's already
    // connected instrument.
    explicit AttachingBlock(CalibrationBoard& board)
        : block(services, board.rig.Folder(), board.rig.Folder()), instrument(board.instrument)
    {
    }
    // Every call repeats the block's attach on the same instrument, which is how a second
    // calibration is triggered.
    void Attach() { block.AttachInstrument(instrument); }

    Korvat::Interface::Services services;
    RecordingBlock block;
    IConnectedInstrument* instrument;
};

// rfind(prefix, 0) == 0 is a prefix test, so only lines starting "complete lo calibration = "
// count as one run each.
int CompletedCalibrations(const CalibrationTest::Traces& traces)
{
    int runs = 0;
    for (const std::string& line : traces.Of("ExecuteCalibration"))
        runs += line.rfind("complete lo calibration = ", 0) == 0 ? 1 : 0;
    return runs;
}

}  // namespace

TEST(CalibrationAtAttach, RunsOncePerAttachUnlessCalEnableIs0)
{
    // cal_enable 0 skips calibration, while 1 and 2 both run it. A second Attach runs it again,
    // for a total of 2.
    for (const char* enable : {"0", "1", "2"}) {
        SCOPED_TRACE(enable);
        const bool runs = std::string(enable) != "0";
        CalibrationBoard board(1, {{"cal_enable", enable}});
        CalibrationTest::Traces traces;
        AttachingBlock rig(board);
        rig.Attach();
        EXPECT_EQ(CompletedCalibrations(traces), runs ? 1 : 0);
        EXPECT_EQ(board.Board(0).Runs() > 0, runs);
        EXPECT_EQ(board.Synth(0).GetDciDcqFlag(), runs);
        if (runs)
            ExpectOptimaStored(board, 1);
        else
            EXPECT_TRUE(board.Synth(0).GetFreqTable().empty());
        rig.Attach();
        EXPECT_EQ(CompletedCalibrations(traces), runs ? 2 : 0);
    }
}

TEST(CalibrationAtAttach, AFailedCalibrationFailsTheAttachAndCleansUp)
{
    struct Case {
        const char* name;
        DbFixtures::ParameterRows general;
        std::vector<std::pair<std::string, std::string>> init;
    };
    const Case cases[] = {
        {"unusable grid", {{"cal_Nconstellation", "2"}}, {}},
        // With the TX-MR value at full scale every optimum above 0 fails.
        {"failed sanity check", {{"cal_SanityCheck", "1"}}, {{"Config.TX_MR_FixedVal", "0x200C:0x7FFF"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationBoard board(1, c.general, c.init);
        CalibrationTest::Traces traces;
        AttachingBlock rig(board);
        const XException e = TestSupport::RaisedBy([&] { rig.Attach(); });
        // Both failures surface as 0xD0001 with an empty reason. Settings stay unloaded, the
        // instrument stays attached and the flag is left cleared.
        EXPECT_EQ(e.Code(), 0xD0001);
        EXPECT_EQ(e.ReasonDescription(), "");
        EXPECT_EQ(CompletedCalibrations(traces), 0);
        EXPECT_FALSE(rig.block.IsSettingsLoaded());
        EXPECT_EQ(rig.block.GetAttachedInstrument(), board.instrument);
        EXPECT_FALSE(board.Synth(0).GetDciDcqFlag());
    }
}

// A timer-only model has no chips. Calibration traces completion once without building a sweep,
// and the attach succeeds.
TEST(CalibrationAtAttach, AnInstrumentWithoutChipsOnlyTracesCompletion)
{
    SoftBoard::ManualClock clock;
    ChipTest::ChipRig chips;
    chips.rows.modules = {ChipTest::ModuleRow("Timer", "TimerModule")};
    chips.rows.generalParameters = {{"cal_enable", "1"}};
    chips.sql = {DbFixtures::SweepTablesSql()};
    chips.Build();
    IConnectedInstrument& instrument = chips.Connect();
    CalibrationTest::Traces traces;
    Korvat::Interface::Services services;
    RecordingBlock block(services, chips.Folder(), chips.Folder());
    block.AttachInstrument(&instrument);
    EXPECT_EQ(CompletedCalibrations(traces), 1);
    EXPECT_TRUE(traces.Of("BuildSweepCalibration").empty());
    EXPECT_EQ(block.GetAttachedInstrument(), &instrument);
}
