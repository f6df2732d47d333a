// The receive-lineup recording command over a real model: record lengths and
// port order, the port-selection cache of a build, page ownership and the
// running record position, and the planner's capacity, shift and gain.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/MedusanRxLineupCommand.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanRxLineupModule.h"
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "dbfixtures/DeviceDb.h"
#include "golden_il/IlPrinter.h"
#include "model/RaisedBy.h"
#include "modules/ChipRig.h"
#include "support/GoldenFile.h"
#include "support/ScopedTraceCallback.h"

using ModelTest::Raised;
using ModelTest::RaisedBy;

namespace {

// Config register addresses whose compiled writes RunScript prints as Config.RX_MIU_StartAddr_lo
// and Config.RX_MIU_StartAddr_hi.
constexpr uint32_t kStartAddressLo = 0x1060;
constexpr uint32_t kStartAddressHi = 0x1061;

// Chip "M0" with its receive lineup "M0_rx" and two commands over it:
// "M0_RxLineup" without and "M1_RxLineup" with a multi-chip ambiguity of 40.
struct RxCommandRig : ChipTest::ChipRig {
    // extraParams is appended only to M0_RxLineup's parameters; ParamsPickModeAndAdc uses it to
    // set RecordingMode and ADC.
    explicit RxCommandRig(const std::string& extraParams = "")
    {
        rows.modules.push_back(ChipTest::ModuleRow("M0_rx", "MedusanRxLineupModule"));
        rows.sequencerCommands.push_back({"M0_RxLineup", "MedusanRxLineupCommand", "",
                                          "RX_Lineup=M0_rx;MultiChipCyclesAmbiguity=0" + extraParams, ""});
        rows.sequencerCommands.push_back(
            {"M1_RxLineup", "MedusanRxLineupCommand", "", "RX_Lineup=M0_rx;MultiChipCyclesAmbiguity=40", ""});
        // The fixture's general parameters plus a 480 MHz digital PLL clock, from which the
        // duration test gets 5 samples per microsecond at decimation 8.
        for (const auto& row : DbFixtures::RxLineupGeneralParameters())
            rows.generalParameters.push_back(row);
        rows.generalParameters.emplace_back("DigitalPllCloclInMhz", "480");
    }
    MedusanRxLineupCommand& Command(const std::string& appId = "M0_RxLineup")
    {
        return dynamic_cast<MedusanRxLineupCommand&>(*GetModel().GetSequencerCommandByAppName(appId));
    }
    IInstrumentModel& GetModel()
    {
        // Builds once and keeps the model, so every Command call in a test reaches the same
        // command objects and their per-Context state.
        if (model == nullptr)
            model = &Build();
        return *model;
    }
    IInstrumentModel* model = nullptr;
};

std::unique_ptr<RecordObject> NewRecord()
{
    // Each record gets its own RecBlockSweepIndex, and the returned unique_ptr owns the record.
    return std::make_unique<RecordObject>(new RecBlockSweepIndex(0, 1.0, 0));
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The values the compiled code writes to one config register, in order.
// Instructions are four words; a write has opcode 0, the bus type at bits 4-5,
// the address at 7-21 and the value at 23-38.
std::vector<uint32_t> ConfigWritesTo(const std::vector<CompilerOutput>& pages, uint32_t address)
{
    std::vector<uint32_t> values;
    for (const CompilerOutput& page : pages)
        for (std::size_t i = 0; i + 3 < page.codeWords.size(); i += 4) {
            uint64_t word = 0;
            for (int k = 0; k < 4; ++k)
                word |= static_cast<uint64_t>(page.codeWords[i + k]) << (16 * k);
            // Keeps writes only: opcode 0, bus type 0, and the 15-bit address equal to the
            // requested register.
            if ((word & 0xF) == 0 && ((word >> 4) & 0x3) == 0 && ((word >> 7) & 0x7FFF) == address)
                values.push_back(static_cast<uint32_t>((word >> 23) & 0xFFFF));
        }
    return values;
}

std::string Hex(uint32_t value)
{
    std::ostringstream out;
    // Hex(26) gives "0x1A".
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

std::string JoinHex(const std::vector<uint32_t>& values)
{
    std::string text;
    // Each value is prefixed with a space, so an empty list prints nothing after the register
    // label.
    for (uint32_t v : values)
        text += " " + Hex(v);
    return text;
}

// A fixture's lines, one command operation each, on "M0_RxLineup" in one build:
//   init DECIMATION SHIFT | pagestart BEHAVIOUR | pagestop BEHAVIOUR
//   ports P... (a new record's ports) | record SAMPLES (step-CW, that record)
// Prints each operation's IL, then every record's layout, then what the page,
// compiled after the chip's init, writes to the record start address.
std::string RunScript(const std::string& input)
{
    // One rig, command and Context serve every line, so the port-selection cache, page ownership
    // and record position carry from line to line.
    RxCommandRig rig;
    MedusanRxLineupCommand& command = rig.Command();
    Context context;
    std::vector<std::unique_ptr<RecordObject>> records;
    // Collects each operation's IL in script order for the compile at the end.
    PILFunc program(new ILFunction(__FILE__, "program", __LINE__, "ANY"));
    std::ostringstream out;
    std::istringstream lines(input);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = Words(line);
        // Blank lines and lines starting with '#' are skipped and not echoed.
        if (w.empty() || w[0][0] == '#')
            continue;
        out << "> " << line << "\n";
        try {
            PILFunc il;
            if (w[0] == "init") {
                il = command.Initialize(context, std::stoi(w.at(1)), std::stoi(w.at(2)));
            } else if (w[0] == "pagestart" || w[0] == "pagestop") {
                const auto behaviour = static_cast<OWNERSHIP_BEHAVIOR_TYPE>(std::stoi(w.at(1)));
                il = w[0] == "pagestart" ? command.OnPageStart(context, behaviour)
                                         : command.OnPageStop(context, behaviour);
            } else if (w[0] == "ports") {
                std::vector<int> ports;
                for (std::size_t i = 1; i < w.size(); ++i)
                    ports.push_back(std::stoi(w[i]));
                // Each ports line starts a new record, and later record lines write into the
                // newest one.
                records.push_back(NewRecord());
                il = command.SetRecordingPorts(context, *records.back(), ports);
            } else if (w[0] == "record") {
                il = command.DoRecord(context, Korvat::SLOW_STEP_CW, *records.at(records.size() - 1),
                                      std::stoi(w.at(1)));
            } else {
                // An unknown operation ends the run and returns only this message, dropping the
                // output so far.
                return "unknown line: " + line;
            }
            out << PrintIl(*il);
            // Printed first, then moved into the program, so il must not be used after this.
            program->Add(std::move(il));
        } catch (const XException& e) {
            // The first refused operation ends the script with its code, description and reason;
            // nothing is compiled.
            out << "error " << Hex(e.Code()) << " (" << e.Description() << ") [" << e.ReasonDescription() << "]\n";
            return out.str();
        }
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        out << "record " << i << ": samples " << records[i]->GetNumberOfSamples() << ", per port "
            << records[i]->GetCyclesPerPort() << ", segment " << records[i]->GetSegmentSize() << ", first samples";
        // Shows, for each port, the memory index of its first sample in the record.
        for (const auto& [port, index] : records[i]->GetRxPortsToMemoryIndexes())
            out << " " << port << "->" << index;
        out << "\n";
    }
    SeqCompiler compiler;
    // The chip's init is compiled first in the same compiler and its output dropped, so the
    // program's pages follow it.
    compiler.Compile(rig.Module<MedusanModule>("M0_chip").Initialize(), 0x80000);
    const std::vector<CompilerOutput> pages = compiler.Compile(std::move(program), 0x80000);
    // Counts records attached to compiled pages across all pages.
    std::size_t attached = 0;
    for (const CompilerOutput& page : pages)
        attached += page.records.size();
    out << "compiled: pages " << pages.size() << ", records " << attached << "\n";
    out << "Config.RX_MIU_StartAddr_lo:" << JoinHex(ConfigWritesTo(pages, kStartAddressLo)) << "\n";
    out << "Config.RX_MIU_StartAddr_hi:" << JoinHex(ConfigWritesTo(pages, kStartAddressHi)) << "\n";
    return out.str();
}

class RxLineupGolden : public testing::TestWithParam<std::string> {};

TEST_P(RxLineupGolden, MatchesFixture)
{
    TestSupport::CheckGoldenFixture(GOLDEN_DIR, GetParam(), RunScript, {"error", "unknown line"});
}

// One test per fixture in GOLDEN_DIR, named by the fixture.
INSTANTIATE_TEST_SUITE_P(RxLineupCommand, RxLineupGolden,
                         testing::ValuesIn(TestSupport::GoldenFixtures(GOLDEN_DIR)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(RxLineupCommand, RecordLengthFollowsPolicyModeAdcAndAmbiguity)
{
    RxCommandRig rig;
    struct Case {
        const char* command;
        Korvat::SamplingPolicy policy;
        RECORDING_MODE mode;
        ADC_SELECT adc;
        int samples, perPort, cycles, leading;
    };
    // With decimation 8, per-port length is samples plus leading and trailing guard (100 + 14 + 2
    // = 116). Decimated cycles are 48 per sample (116 × 48 = 5568), raw 6 (116 × 6 = 696) and ADCW
    // one per two (120 / 2 = 60). CHIRP adds no guard.
    for (const Case& c : {
             Case{"M0_RxLineup", Korvat::SLOW_STEP_CW, RECORDING_MODE_DECIMATED, ADC_SELECT_ADC0, 100, 116, 5568, 14},
             Case{"M0_RxLineup", Korvat::FAST_STEP_CW, RECORDING_MODE_DECIMATED, ADC_SELECT_ADC0, 100, 116, 5568, 14},
             // Ambiguity 40 at decimation 8: trailing guard 5.
             Case{"M1_RxLineup", Korvat::SLOW_STEP_CW, RECORDING_MODE_DECIMATED, ADC_SELECT_ADC0, 100, 122, 5856, 17},
             Case{"M0_RxLineup", Korvat::CHIRP, RECORDING_MODE_DECIMATED, ADC_SELECT_ADC0, 100, 100, 4800, 0},
             Case{"M0_RxLineup", Korvat::SLOW_STEP_CW, RECORDING_MODE_RAW, ADC_SELECT_ADC0, 100, 116, 696, 14},
             Case{"M0_RxLineup", Korvat::SLOW_STEP_CW, RECORDING_MODE_ADCW, ADC_SELECT_ADCW, 104, 120, 60, 14},
             Case{"M0_RxLineup", Korvat::SLOW_STEP_CW, RECORDING_MODE_ADCW, ADC_SELECT_ADCW, 102, 118, 59, 14},
         }) {
        SCOPED_TRACE(std::string(c.command) + " policy " + std::to_string(c.policy) + " mode " +
                     std::to_string(c.mode) + " adc " + std::to_string(c.adc));
        Context context;
        MedusanRxLineupCommand& command = rig.Command(c.command);
        // The token is per Context, so fields set here only affect this case's call.
        auto& token = static_cast<MedusanRxLineupParameters&>(*command.GetCommandToken(context));
        token.decimationFactor = 8;
        token.recordingMode = c.mode;
        token.adcSelect = c.adc;
        int perPort = 0, cycles = 0;
        command.CalculateADSRNumberOfCycles(c.policy, token, c.samples, perPort, cycles);
        EXPECT_EQ(perPort, c.perPort);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(token.leadingGuardSamples, c.leading);
    }
}

TEST(RxLineupCommand, LineupErrorsPassThrough)
{
    RxCommandRig rig;
    Context context;
    MedusanRxLineupCommand& command = rig.Command();
    auto& token = static_cast<MedusanRxLineupParameters&>(*command.GetCommandToken(context));
    token.decimationFactor = 8;
    auto record = NewRecord();
    std::vector<int> ports{0};
    command.SetRecordingPorts(context, *record, ports);
    // The chip's init leaves the wideband ADC off.
    token.adcSelect = ADC_SELECT_ADCW;
    // Selecting the wideband ADC while the chip's init leaves it off is refused by the lineup with
    // 0xE002D.
    EXPECT_EQ(RaisedBy([&] { command.DoRecord(context, Korvat::SLOW_STEP_CW, *record, 104); }).code, 0xE002Du);
    // A decimation the lineup does not take.
    EXPECT_EQ(RaisedBy([&] { command.Initialize(context, 0, 0); }).code, 0xEu);
}

TEST(RxLineupCommand, PortsStoreInReceiveIndexOrder)
{
    std::vector<int> indexes;
    for (int p = 0; p < 8; ++p)
        indexes.push_back(MedusanRxLineupCommand::GetPortRxIndex(p));
    // For ports 0 to 7, the receive index swaps 1 and 2 within each group of four.
    EXPECT_EQ(indexes, (std::vector<int>{0, 2, 1, 3, 4, 6, 5, 7}));
    struct Case {
        std::vector<int> ports, ranks;
    };
    // Result ranks each port by its receive index: {5, 0, 2} has indexes 6, 0, 1, giving ranks 2,
    // 0, 1. An empty list gives an empty result.
    for (Case c : {Case{{5, 0, 2}, {2, 0, 1}}, Case{{1, 2}, {1, 0}}, Case{{23, 12, 0}, {2, 1, 0}}, Case{{}, {}}}) {
        EXPECT_EQ(MedusanRxLineupCommand::GetRxPortIndexes(c.ports), c.ranks);
    }
}

TEST(RxLineupCommand, PortSelectionIsEmittedOnlyWhenTheBuildsPortsChange)
{
    RxCommandRig rig;
    MedusanRxLineupCommand& command = rig.Command();
    // Reports whether SetRecordingPorts emitted any command and checks that the record keeps the
    // ports in the given order.
    auto emitted = [&](Context& context, std::vector<int> ports) {
        auto record = NewRecord();
        PILFunc il = command.SetRecordingPorts(context, *record, ports);
        EXPECT_EQ(record->GetRxPorts(), ports);
        return il->GetCommands().Count() > 0;
    };
    Context build;
    command.Initialize(build, 8, 0);
    // No ports select nothing. The same list twice emits only once, and the same ports reordered
    // emit again, so the cache compares order.
    EXPECT_FALSE(emitted(build, {}));
    EXPECT_TRUE(emitted(build, {0, 1, 2}));
    EXPECT_FALSE(emitted(build, {0, 1, 2}));
    EXPECT_TRUE(emitted(build, {0, 2, 1}));
    // The cache belongs to the build: the next one selects again.
    Context next;
    command.Initialize(next, 8, 0);
    EXPECT_TRUE(emitted(next, {0, 2, 1}));
}

TEST(RxLineupCommand, DurationRecordsTheSamplesTheMemoryRateGives)
{
    RxCommandRig rig;
    MedusanRxLineupCommand& command = rig.Command();
    Context context;
    command.Initialize(context, 8, 0);  // 480 MHz / 12 / 8: 5 samples per microsecond
    // At 5 samples per microsecond, 2.0 µs gives 10 samples and 2.5 µs (12.5) gives 13.
    for (auto [duration, samples] : {std::pair{2.0, 10}, std::pair{2.5, 13}}) {
        auto record = NewRecord();
        std::vector<int> ports{0};
        command.SetRecordingPorts(context, *record, ports);
        PILFunc il = command.DoRecord(context, Korvat::SLOW_STEP_CW, *record, duration);
        // The recording function is the compile's to own; this IL is never compiled.
        for (const auto& [tag, called] : il->GetCalledFuncs())
            delete called;
        EXPECT_EQ(record->GetNumberOfSamples(), samples) << duration;
        EXPECT_DOUBLE_EQ(record->GetRxMemorySampleFrequency(), 5.0);
    }
    auto record = NewRecord();
    // Negative, very large and NaN durations are all refused with 0xE.
    for (double bad : {-1.0, 1e12, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(RaisedBy([&] { command.DoRecord(context, Korvat::SLOW_STEP_CW, *record, bad); }).code, 0xEu)
            << bad;
}

TEST(RxLineupCommand, RecordWithoutADecimationFactorIsRefused)
{
    RxCommandRig rig;
    MedusanRxLineupCommand& command = rig.Command();
    Context context;
    // The token is set directly, without Initialize, so DoRecord sees decimation 0 and refuses.
    static_cast<MedusanRxLineupParameters&>(*command.GetCommandToken(context)).decimationFactor = 0;
    auto record = NewRecord();
    EXPECT_EQ(RaisedBy([&] { command.DoRecord(context, Korvat::SLOW_STEP_CW, *record, 100); }).code, 0xEu);
}

TEST(RxLineupCommand, CapacityShiftAndGainForThePlanner)
{
    RxCommandRig rig;
    MedusanRxLineupCommand& command = rig.Command();
    Korvat::Recording::SamplingParams params{};
    params.cicDecimationRatio = 3;
    params.N_averaging_int = 2;
    // With decimation 3 and averaging 2, 18 channels pass. 19 pass only when the last argument is
    // false.
    EXPECT_EQ(RaisedBy([&] { command.CheckRxLineupCapacity(params, 18, true); }).code, 0u);
    EXPECT_EQ(RaisedBy([&] { command.CheckRxLineupCapacity(params, 19, false); }).code, 0u);
    // The overload is raised with severity 1, and the reason names the channel count, averaging,
    // decimation and the 18-channel limit.
    const Raised over = RaisedBy([&] { command.CheckRxLineupCapacity(params, 19, true); });
    EXPECT_EQ(over.code, 0xE0042u);
    EXPECT_EQ(over.severity, 1);
    EXPECT_EQ(over.reasonText, "RX lineup capacity exceeded (19 RX channels, Averaging 2, Decimation factor 3) - you "
                               "should reduce number of channels to  18, increase decimation factor or avoid "
                               "averaging.");
    params.cicDecimationRatio = 2;
    params.N_averaging_int = 1;
    // Decimation 2 without averaging allows 24 channels but not 25.
    EXPECT_EQ(RaisedBy([&] { command.CheckRxLineupCapacity(params, 24, true); }).code, 0u);
    EXPECT_EQ(RaisedBy([&] { command.CheckRxLineupCapacity(params, 25, true); }).code, 0xE0042u);

    // Shift rises with averaging as a base-2 logarithm rounded up (2 gives 1, 3 and 4 give 2, 5
    // gives 3), stays 0 for 0 and 1, and stops at 15.
    for (auto [averaging, shift] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {32768, 15}, {1 << 30, 15}}) {
        params.N_averaging_int = averaging;
        EXPECT_EQ(command.CalcRxLineupMiuShift(params), shift) << averaging;
    }
    params.cicDecimationRatio = 4;
    params.N_averaging_int = 4;
    params.gainIfFrequency_Mhz = 1.25;
    params.sampleFreq_Mhz = 40.0;
    // The command's gain equals the lineup module's for the same decimation, IF frequency, sample
    // rate and averaging. The last argument, 2, is the shift averaging 4 gives above.
    EXPECT_DOUBLE_EQ(command.CalcDigitalLineUpGain(params),
                     rig.Module<MedusanRxLineupModule>("M0_rx").GetDigitalRxLineupGainPerFrequency(4, 1.25, 40.0, 4, 2));
}

TEST(RxLineupCommand, ParamsPickModeAndAdc)
{
    struct Case {
        const char* params;
        RECORDING_MODE mode;
        ADC_SELECT adc;
    };
    // No parameters give decimated mode on ADC0. Lowercase values are not recognised: mode falls
    // back to decimated and ADC to ADCW.
    for (const Case& c : {Case{"", RECORDING_MODE_DECIMATED, ADC_SELECT_ADC0},
                          Case{";RecordingMode=RAW;ADC=ADC0", RECORDING_MODE_RAW, ADC_SELECT_ADC0},
                          Case{";RecordingMode=ADCW;ADC=ADCW", RECORDING_MODE_ADCW, ADC_SELECT_ADCW},
                          Case{";RecordingMode=raw;ADC=adc0", RECORDING_MODE_DECIMATED, ADC_SELECT_ADCW}}) {
        SCOPED_TRACE(c.params);
        RxCommandRig rig(c.params);
        EXPECT_EQ(rig.Command().GetRecordingMode(), c.mode);
        EXPECT_EQ(rig.Command().GetAdcSelect(), c.adc);
    }
}

TEST(RxLineupCommand, ModelBuildFailsOnAMissingLimitOrAWrongLineup)
{
    struct Case {
        const char* what;
        std::function<void(RxCommandRig&)> edit;
        ErrorsList code;
    };
    // Each edit changes the rows before Build. back() is M1_RxLineup's row and column 3 its
    // parameters. A missing general parameter gives 0x3000F, a lineup that is the chip or unknown
    // gives 0xE004E, and a missing RX_Lineup or MultiChipCyclesAmbiguity gives 0xD.
    for (const Case& c : {
             Case{"limit absent", [](RxCommandRig& r) { std::erase_if(r.rows.generalParameters, [](const auto& kv) {
                                                             return kv.first == "RBW_Mhz_max";
                                                         }); },
                  0x3000F},
             Case{"clock absent", [](RxCommandRig& r) { std::erase_if(r.rows.generalParameters, [](const auto& kv) {
                                                             return kv.first == "DigitalPllCloclInMhz";
                                                         }); },
                  0x3000F},
             Case{"lineup is the chip", [](RxCommandRig& r) { r.rows.sequencerCommands.back()[3] =
                                                                  "RX_Lineup=M0_chip;MultiChipCyclesAmbiguity=0"; },
                  0xE004E},
             Case{"lineup unknown", [](RxCommandRig& r) { r.rows.sequencerCommands.back()[3] =
                                                              "RX_Lineup=M9_rx;MultiChipCyclesAmbiguity=0"; },
                  0xE004E},
             Case{"no lineup", [](RxCommandRig& r) { r.rows.sequencerCommands.back()[3] = "MultiChipCyclesAmbiguity=0"; },
                  0xD},
             Case{"no ambiguity", [](RxCommandRig& r) { r.rows.sequencerCommands.back()[3] = "RX_Lineup=M0_rx"; },
                  0xD},
         }) {
        SCOPED_TRACE(c.what);
        RxCommandRig rig;
        c.edit(rig);
        EXPECT_EQ(RaisedBy([&] { rig.Build(); }).code, c.code);
    }
}

// Filled by CollectWarning while the trace callback is installed; the test clears it before the
// call.
std::vector<std::pair<int, std::string>> warnings;

// Matches the trace callback signature; the first argument is ignored, and severity and
// name-prefixed text are stored.
void CollectWarning(uint64_t, TRACE_SEVERITY_ENUM severity, const char* name, const char* text)
{
    warnings.emplace_back(severity, std::string(name) + ": " + text);
}

TEST(RxLineupCommand, ParameterlessInitializeOnlyWarns)
{
    RxCommandRig rig;
    // Calls through ISequencerCommand so the parameterless Initialize is picked, not the command's
    // own (Context, decimation, shift) overload.
    auto& command = static_cast<ISequencerCommand&>(rig.Command());
    const TestSupport::ScopedTraceCallback tracing(&CollectWarning);
    warnings.clear();
    PILFunc il = command.Initialize();
    EXPECT_EQ(il->GetCommands().Count(), 0);
    // Exactly one warning of severity 2 and no IL commands, so the call changes nothing else.
    EXPECT_EQ(warnings, (std::vector<std::pair<int, std::string>>{
                            {2, "Initialize: Parameter-less Initialize method of RXLineup command called"}}));
}

}  // namespace
