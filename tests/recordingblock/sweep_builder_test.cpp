/*
 * Exercises RecordingSweepBuilder through SweepRig and FixedMapper. SweepRig supplies the builder,
 * its settings and its model. Each FixedMapper group gives transmit, receive and bypass ports and
 * a chip number. The tests run from small pieces up: module-name prefixes and hertz rounding, the
 * chip-indexed getters and the codes they raise, and the power-to-gain-step formula and table.
 * They go on to BuildSweep's early exits, the plan read from general-parameter keys, the LO chain,
 * and each chip's port plan and RF sources. The tests call ReadBuildPlan with the mapper before
 * ReadLoOrder, FormChipPortPlan and TakeSweepRfSources.
 */
#include <gtest/gtest.h>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/DBID.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "modelsupport/ModelTestParts.h"
#include "recordingblock/SweepBuilderRig.h"
#include "support/CodeOf.h"
#include "support/RaisedBy.h"

using SweepBuilderTest::FixedMapper;
using SweepBuilderTest::SweepRig;
using TestSupport::CodeOf;

TEST(SweepBuilderIds, PrefixesAndWholeHertzFrequencies)
{
    // The module index is zero-padded to three digits: 7 gives "M007_" and 12 gives "M012_".
    EXPECT_EQ(DBID::prefix(0), "M000_");
    EXPECT_EQ(DBID::prefix(7), "M007_");
    EXPECT_EQ(DBID::prefix(12), "M012_");
    EXPECT_EQ(DBID::RxLineup(3), "M003_RxLineup");
    // The frequency is rounded to a whole hertz before dividing by 1e9. So 0.4 Hz above 3 GHz
    // drops to exactly 3.0, while 0.6 Hz rounds up to 3e9 + 1.
    EXPECT_EQ(RecordingSweepBuilder::ToSweepGHz(3e9 + 0.4), 3.0);
    EXPECT_EQ(RecordingSweepBuilder::ToSweepGHz(3e9 + 0.6), (3e9 + 1) / 1e9);
}

TEST(SweepBuilderObject, ChipCountAndCheckedGetters)
{
    SweepRig rig(2);
    RecordingSweepBuilder& b = *rig.builder;
    EXPECT_EQ(b.GetNumChips(), 2);
    // Two chips give 48 gain steps of -1, and zero chips give none.
    EXPECT_EQ(b.rxGainSteps, std::vector<int>(48, -1));
    EXPECT_EQ(b.GetMaxPagesCommonDenominator(), 1u);
    // Nothing built yet: no chip results at all.
    EXPECT_EQ(CodeOf([&] { b.GetSweepProgram(0); }), 0xE006C);

    // Leaves chipSweepData with one empty entry per chip, which the getters below can then index.
    b.releaseSweepDataAndRecObj();
    ASSERT_EQ(b.chipSweepData.size(), 2u);
    b.chipSweepData[1].rxPageSizes = {10, 20, 30};
    b.chipSweepData[1].rxMemSize = 60;
    EXPECT_EQ(b.GetRxPageSize(1, 2), 30u);
    EXPECT_EQ(b.GetNumRxPages(1), 3u);
    EXPECT_EQ(b.GetRxMemSize(1), 60u);
    // One past the last page and -1 both raise code 6 naming GetRxPageSize. This code differs from
    // the 0xE006C raised for a bad chip.
    for (int page : {3, -1}) {
        SCOPED_TRACE(page);
        const XException e = TestSupport::RaisedBy([&] { b.GetRxPageSize(1, page); });
        EXPECT_EQ(e.Code(), 6);
        EXPECT_EQ(e.Description(), "Provided page Index parameter is out of bounds");
        EXPECT_EQ(e.Function(), "GetRxPageSize");
    }
    // Each getter is called with chip 2, one past the count, and with -1. Each must raise 0xE006C
    // carrying its own name as the function.
    const std::pair<const char*, std::function<void(int)>> getters[] = {
        {"GetSweepProgram", [&](int c) { b.GetSweepProgram(c); }},
        {"GetRecordingObjects", [&](int c) { b.GetRecordingObjects(c); }},
        {"GetInitCode", [&](int c) { b.GetInitCode(c); }},
        {"GetRxMemSize", [&](int c) { b.GetRxMemSize(c); }},
        {"GetNumRxPages", [&](int c) { b.GetNumRxPages(c); }},
        {"GetRxPageSize", [&](int c) { b.GetRxPageSize(c, 0); }},
    };
    for (const auto& [name, getter] : getters) {
        SCOPED_TRACE(name);
        for (int chip : {2, -1}) {
            const XException e = TestSupport::RaisedBy([&] { getter(chip); });
            EXPECT_EQ(e.Code(), 0xE006C);
            EXPECT_EQ(e.Function(), name);
        }
    }
    // A chip without an init page is refused like a chip that does not exist.
    EXPECT_EQ(CodeOf([&] { b.GetInitCode(0); }), 0xE006C);
    // Once a page is present, GetInitCode returns the first init page itself.
    b.chipSweepData[0].initCode.push_back(new SeqPage());
    EXPECT_EQ(b.GetInitCode(0), b.chipSweepData[0].initCode.front());
}

TEST(SweepBuilderObject, WithoutChipModulesEveryCheckedGetterRefuses)
{
    // With zero chips, index 0 is already out of range for every getter.
    SweepRig rig(0);
    RecordingSweepBuilder& b = *rig.builder;
    EXPECT_EQ(b.GetNumChips(), 0);
    EXPECT_TRUE(b.rxGainSteps.empty());
    b.releaseSweepDataAndRecObj();
    EXPECT_TRUE(b.chipSweepData.empty());
    EXPECT_EQ(CodeOf([&] { b.GetSweepProgram(0); }), 0xE006C);
    EXPECT_EQ(CodeOf([&] { b.GetRecordingObjects(0); }), 0xE006C);
    EXPECT_EQ(CodeOf([&] { b.GetInitCode(0); }), 0xE006C);
    EXPECT_EQ(CodeOf([&] { b.GetRxMemSize(0); }), 0xE006C);
    EXPECT_EQ(CodeOf([&] { b.GetNumRxPages(0); }), 0xE006C);
    EXPECT_EQ(CodeOf([&] { b.GetRxPageSize(0, 0); }), 0xE006C);
}

TEST(SweepBuilderGainStep, FormulaWithDefaultsAndWithMissingKeys)
{
    struct Case {
        double power, freq;
        int step;
    };
    // Rows pair a power with a frequency and the expected step. The -100 and 40 rows show the step
    // held at 0 and 14 at these inputs.
    const Case cases[] = {{-10, 6000, 14}, {-30, 6000, 9}, {-30, 3000, 8}, {-40, 9000, 6}, {-50, 6000, 0},
                          {-100, 6000, 0}, {40, 6000, 14}};
    for (int variant = 0; variant < 2; ++variant) {
        // The fixture's keys hold the defaults; absent keys give the same.
        std::vector<std::pair<std::string, std::string>> extra;
        SweepRig rig(1, extra);
        // Erasing the four keys must give the same steps, so their absent defaults match the
        // fixture's values.
        if (variant == 1)
            for (const char* key : {"PowerToGainStepMode", "powerOffset", "freqSlopeDb", "freqZeroAttInMhz"})
                rig.builder->generalParameters->SelectAll().erase(key);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(variant) + ": " + std::to_string(c.power) + " dBm " + std::to_string(c.freq));
            EXPECT_EQ(rig.builder->powerToGainstep(c.power, c.freq), c.step);
        }
    }
}

TEST(SweepBuilderGainStep, TableModeAndUnsupportedMode)
{
    SweepRig rig(1, {{"PowerToGainStepMode", "1"}});
    RecordingSweepBuilder& b = *rig.builder;
    // Mode 1 reads a table indexed by frequency instead of the formula.
    EXPECT_EQ(b.powerToGainstep(-10, 3000), 7);   // 7.9 truncated
    EXPECT_EQ(b.powerToGainstep(-10, 5999), 7);   // the row at or below
    EXPECT_EQ(b.powerToGainstep(99, 9500), 17);   // not clamped, power unused
    EXPECT_EQ(b.powerToGainstep(-10, 6000), 14);

    // Mode 2 is refused with 0xD0009 and the reason text.
    b.generalParameters->SelectAll()["PowerToGainStepMode"] = "2";
    const XException e = TestSupport::RaisedBy([&] { b.powerToGainstep(-10, 6000); });
    EXPECT_EQ(e.Code(), 0xD0009);
    EXPECT_EQ(e.ReasonDescription(), "Selected powerToGainStep mode not supported");
    EXPECT_EQ(e.Function(), "powerToGainstep");
}

TEST(SweepBuilderFlow, NoSettingsOrCleanSettings)
{
    SweepRig rig(1);
    FixedMapper mapper;
    RecordingSweepBuilder bare(rig.services, rig.model);
    // A builder made without SetSweepParameters refuses to build with 0x50000.
    const XException e = TestSupport::RaisedBy([&] { bare.BuildSweep(mapper); });
    EXPECT_EQ(e.Code(), 0x50000);
    EXPECT_EQ(e.ReasonDescription(), "Called Build Sweep without setting sweep parameters");
    EXPECT_EQ(e.Function(), "BuildSweep");

    // Events are cleared so that only this build's hooks would appear.
    ModelTest::Events().clear();
    rig.settings->ClearDirtyFlag();
    // Settings that are not dirty make BuildSweep return at once: no hooks, no chip data, and the
    // flag stays clear.
    rig.builder->BuildSweep(mapper);
    EXPECT_TRUE(ModelTest::Events().empty());
    EXPECT_TRUE(rig.builder->chipSweepData.empty());
    EXPECT_FALSE(rig.settings->IsDirty());
}

TEST(SweepBuilderFlow, TwoChipsWithoutLoPortFailBeforeTheReleaseAndKeepTheFlag)
{
    SweepRig rig(2);
    // Without the LO port key, two chips cannot form the chain.
    rig.builder->generalParameters->SelectAll().erase("MC_RX_LO_transmission_port");
    rig.builder->releaseSweepDataAndRecObj();
    // This page shows whether the build released chip data before it failed.
    rig.builder->chipSweepData[0].sweepProgram.push_back(new SeqPage());
    FixedMapper mapper;
    mapper.groups = {{{0}, {1}, {}, 0}};
    ModelTest::Events().clear();
    const XException e = TestSupport::RaisedBy([&] { rig.builder->BuildSweep(mapper); });
    EXPECT_EQ(e.Code(), 0x3000E);
    EXPECT_EQ(e.ReasonDescription(), "");
    // The failure comes before the release, so the earlier page is still there. The dirty flag
    // stays set, so a later build is not skipped as a clean one is.
    EXPECT_EQ(rig.builder->GetSweepProgram(0).size(), 1u);
    EXPECT_TRUE(rig.settings->IsDirty());
    // The begin hooks ran; the end hooks do not after a failure.
    const auto& events = ModelTest::Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "S_test OnBuildSweepBegin"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "S_test OnBuildSweepEnd"), events.end());
}

TEST(SweepBuilderPlan, ModesAndClocksFromTheKeys)
{
    struct Case {
        int chips;
        std::vector<std::pair<std::string, std::string>> keys;
        bool multiChip, loChain;
        int loPort;
    };
    // Two chips by default run multi-chip with the LO chain on port 4. ExecChipByChip 1 turns off
    // both and gives port -1. MultichipUseExtRF 0 keeps multi-chip but drops the chain.
    const Case cases[] = {
        {1, {}, false, false, -1},
        {2, {}, true, true, 4},
        {2, {{"ExecChipByChip", "1"}}, false, false, -1},
        {2, {{"MultichipUseExtRF", "0"}}, true, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chips);
        SweepRig rig(c.chips, c.keys);
        // Chip-by-chip planning must not need the LO port key, so it is erased for that case.
        if (c.chips == 2 && !c.multiChip) rig.builder->generalParameters->SelectAll().erase("MC_RX_LO_transmission_port");
        FixedMapper mapper;
        rig.builder->ReadBuildPlan(mapper);
        const SweepBuildPlan& p = rig.builder->plan;
        EXPECT_EQ(p.multiChip, c.multiChip);
        EXPECT_EQ(p.loChain, c.loChain);
        EXPECT_EQ(p.loPort, c.loPort);
        EXPECT_EQ(p.seqClockMhz, 320.0);
        // A 320 MHz sequencer clock gives 320e6 × 1e-3 = 320000 cycles per millisecond and 32000
        // per 100 µs.
        EXPECT_EQ(p.cyclesPerMs, 320000u);
        EXPECT_EQ(p.cyclesPer100us, 32000u);
        EXPECT_EQ(p.gainPolicy, 3u);
        EXPECT_TRUE(p.backwardCompatible);
        // One loop counter is kept per chip.
        EXPECT_EQ(rig.builder->loopCounters.size(), static_cast<std::size_t>(c.chips));
    }
}

TEST(SweepBuilderPlan, LoPredecessorInTheChain)
{
    SweepRig rig(3);
    rig.builder->generalParameters->SelectAll()["MC_RxLO_Order"] = "2,0,1";
    FixedMapper mapper;
    mapper.groups = {{{0}, {1}, {}, 2}, {{0}, {1}, {}, 0}, {{0}, {1}, {}, 5}};
    rig.builder->ReadBuildPlan(mapper);
    rig.builder->ReadLoOrder();
    EXPECT_EQ(rig.builder->LoPredecessor(0), 1);
    EXPECT_EQ(rig.builder->LoPredecessor(1), 2);
    EXPECT_EQ(rig.builder->LoPredecessor(2), -1);  // not in the chain

    rig.builder->generalParameters->SelectAll().erase("MC_RxLO_Order");
    // Without the order key, ReadLoOrder raises the same 0x3000E as a missing LO port.
    EXPECT_EQ(CodeOf([&] { rig.builder->ReadLoOrder(); }), 0x3000E);
}

TEST(SweepBuilderPlan, ChipPortPlanStatesAndSources)
{
    SweepRig rig(2);
    rig.settings->RFSources().SetRFSources(std::vector<Korvat::RFSource>(48, Korvat::RF_SOURCE_0),
                                           std::vector<Korvat::RFSource>(48, Korvat::RF_SOURCE_1));
    rig.settings->RFSources().txSources[25] = Korvat::RF_SOURCE_1;
    rig.settings->RFSources().rxSources[27] = Korvat::RF_SOURCE_0;
    FixedMapper mapper;
    // For chip 1, local ports are the global ones minus 24. Transmit 25 becomes local 1, receive
    // 26 and 27 become 2 and 3, and bypass 30 becomes 6. Ports 2 and 3 belong to chip 0 and are
    // left out.
    mapper.groups = {{{2, 25}, {3, 26, 27}, {30}, 1}};
    rig.builder->ReadBuildPlan(mapper);
    rig.builder->ReadLoOrder();
    SweepChipBuild chip;
    chip.chip = 1;
    rig.builder->FormChipPortPlan(chip, 0);
    EXPECT_EQ(chip.txPorts, std::vector<int>{25});
    EXPECT_EQ(chip.localTxPorts, std::vector<int>{1});
    EXPECT_EQ(chip.rxPorts, (std::vector<int>{26, 27}));
    EXPECT_EQ(chip.localRxPorts, (std::vector<int>{2, 3}));
    EXPECT_EQ(chip.bypassPorts, std::vector<int>{30});
    // The expected port states are 1 for transmit, 2 for receive, 3 for bypass and 0 for idle, at
    // the local indexes worked out above.
    std::vector<int> states(24, 0);
    states[1] = 1;
    states[2] = states[3] = 2;
    states[6] = 3;
    EXPECT_EQ(std::vector<int>(chip.portStates.begin(), chip.portStates.end()), states);
    // The overrides at transmit 25 and receive 27 reach local ports 1 and 3. Receive 26 keeps the
    // receive list's RF_SOURCE_1.
    EXPECT_EQ(chip.portRfSources[1], Korvat::RF_SOURCE_1);
    EXPECT_EQ(chip.portRfSources[2], Korvat::RF_SOURCE_1);
    EXPECT_EQ(chip.portRfSources[3], Korvat::RF_SOURCE_0);
    EXPECT_EQ(chip.portRfSources[0], Korvat::RF_SOURCE_1);

    // Chip 0 passes the LO on to master chip 1 through local port 4, which
    // stays idle even when the group uses it.
    mapper.groups = {{{4}, {1}, {}, 1}};
    SweepChipBuild predecessor;
    predecessor.chip = 0;
    rig.builder->FormChipPortPlan(predecessor, 0);
    EXPECT_EQ(predecessor.portStates[4], 0);
    EXPECT_EQ(predecessor.portStates[1], 2);
}

TEST(SweepBuilderPlan, SweepRfSourcesFromGroupZero)
{
    SweepRig rig(2);
    rig.settings->RFSources().SetDefaultRFSources(2);
    rig.settings->RFSources().txSources[5] = Korvat::RF_SOURCE_0;
    rig.settings->RFSources().txSources[30] = Korvat::RF_SOURCE_1;
    FixedMapper mapper;
    // rf0 follows the source of group 0's first transmit port, and rfOther is the other source.
    // Here port 5 gives RF_SOURCE_0.
    mapper.groups = {{{5, 30}, {1}, {}, 0}};
    rig.builder->ReadBuildPlan(mapper);
    rig.builder->TakeSweepRfSources();
    EXPECT_EQ(rig.builder->plan.rf0, Korvat::RF_SOURCE_0);
    EXPECT_EQ(rig.builder->plan.rfOther, Korvat::RF_SOURCE_1);

    // With only port 30, which is RF_SOURCE_1, the two sources swap.
    mapper.groups[0].tx = {30};
    rig.builder->TakeSweepRfSources();
    EXPECT_EQ(rig.builder->plan.rf0, Korvat::RF_SOURCE_1);
    EXPECT_EQ(rig.builder->plan.rfOther, Korvat::RF_SOURCE_0);

    mapper.groups[0].tx = {};  // no transmit port: the default source
    rig.builder->TakeSweepRfSources();
    EXPECT_EQ(rig.builder->plan.rf0, Korvat::RF_SOURCE_0);
}

namespace {

std::vector<std::string>& SweepTraceLines()
{
    // A function-local static, so the plain-function trace callback can reach it.
    static std::vector<std::string> lines;
    return lines;
}

void KeepSweepTrace(uint64_t, TRACE_SEVERITY_ENUM, const char* function, const char* text)
{
    // Lines are stored as "function: text", so the expected summary below starts with "BuildSweep:
    // ".
    SweepTraceLines().push_back(std::string(function) + ": " + text);
}

}  // namespace

TEST(SweepBuilderFlow, EveryChipTracesTheSamplingSummaryWhenBuilding)
{
    SweepRig rig(2, {}, SweepRig::kDevice);
    rig.settings->SetFrequencyVector({3.0, 6.5});
    rig.settings->SetRBW(80);
    FixedMapper mapper;
    mapper.groups = {{{0}, {1, 25}, {}, 0}};
    TraceClass::AddTraceCallback(&KeepSweepTrace);
    rig.builder->BeginBuild(mapper);
    rig.builder->BuildAllChipPrograms();
    const Korvat::Recording::SamplingParams& p = rig.builder->GetSamplingParams();
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "BuildSweep: 4, IF-Frequency = %0.2fKhz,    Decimation(=2*cicDecimation) = %d, RBW_KHz = 80, "
                  "N_window = %d, N_avg(internal, external) = (%d, %d)",
                  p.ifFrequency_Mhz * 1000, 2 * p.cicDecimationRatio, static_cast<int>(p.N_window), p.N_averaging_int,
                  p.N_averaging_ext);
    // One summary per chip: two chips give two identical lines.
    EXPECT_EQ(std::count(SweepTraceLines().begin(), SweepTraceLines().end(), expected), 2);
    EXPECT_EQ(rig.builder->ifFrequency, p.ifFrequency_Mhz);
    // The copy's digital lineup gain is the receive lineup's, not the calculator's 0.
    EXPECT_NE(p.digitalLineupGain, 0);
    // The plan's base frequencies are the settings' frequency vector, unchanged.
    EXPECT_EQ(rig.builder->plan.baseFrequencies, (std::vector<double>{3.0, 6.5}));
}
