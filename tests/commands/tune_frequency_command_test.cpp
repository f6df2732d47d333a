/*
 * Tests the tune-frequency sequencer commands (plain, new, combined, internal and multi-band) by
 * building a chip model from module, command and general-parameter rows and comparing the IL each
 * call returns as printed text. Noting synthesizers record every SetLoFrequency call as an IL
 * comment, so the expected text shows which synthesizer was tuned, to what value, with which flag
 * and trailing argument. Each test builds its model lazily on the first lookup, then drives
 * TuneFrequency, TuneDeltaFrequency and ClosePLLs under one Context; a fresh Context stands for a
 * new build in which per-build tuning state starts over. Refusals are checked by the error code,
 * and sometimes the reason text, that RaisedBy captures.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/InternalTuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MultiBandTuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Model/Context.h"
#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Core/xCore/xCore.Shared/Modules/ISynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "Libraries/sequencer_compiler/ILCommands.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"
#include "golden_il/IlPrinter.h"
#include "model/RaisedBy.h"
#include "modules/ChipRig.h"

using ModelTest::RaisedBy;
using testing::HasSubstr;
using testing::Not;

namespace {

// A synthesizer that notes each tuning as a comment, "<AppID> lo <MHz> in
// <flag it was handed> trailing <bool>", and then reports its "Reports"
// parameter through the flag pointer.
class NoteSynth : public ISynthModule {
public:
    explicit NoteSynth(HWModuleInfo& info) : ISynthModule(info) {}
    // Factory that the fixture's ScopedModuleClass registers under the class name "NoteSynth", so
    // module rows naming that class get this type when the rig builds.
    static std::unique_ptr<IHWModule> Build(HWModuleInfo& info) { return std::make_unique<NoteSynth>(info); }

    void AcquireModelResources(IInstrumentModel&) override {}
    // Noting "init" lets tests see which synthesizers a command initializes and in what order.
    PILFunc Initialize() override { return Note(GetAppID() + " init"); }
    // `flag` is dereferenced before it is written, so callers must pass a valid pointer. The note
    // records the flag as handed in, before it is overwritten with this module's own report.
    PILFunc SetLoFrequency(double lo, bool* flag, bool trailing) override
    {
        PILFunc il = Note(GetAppID() + " lo " + std::to_str(lo) + " in " + std::to_string(*flag) + " trailing " +
                          std::to_string(trailing));
        *flag = parameters_->GetValueAsIntOrDefault("Reports", 1) != 0;
        return il;
    }
    PILFunc IsLocked(ILParamShort&) override { return Note(GetAppID() + " locked"); }

private:
    // Each note is a fresh function holding a single comment command, so a command's output
    // concatenates these in call order.
    static PILFunc Note(const std::string& text)
    {
        PILFunc il(new ILFunction(__FILE__, "note", __LINE__, "ANY"));
        il->Comment(text);
        return il;
    }
};

// The IL as PrintIl writes it, without the tag line.
std::string Body(const PILFunc& il)
{
    // Each printed IL starts with a tag line. `find` returning npos gives npos + 1 == 0, so text
    // without a newline is kept whole.
    const std::string text = PrintIl(*il);
    return text.substr(text.find('\n') + 1);
}

std::string Comment(const std::string& text)
{
    // The printed form of one comment command, newline included, so expected bodies can be built
    // by concatenation.
    return "comment " + text + "\n";
}

// A chip model with noting synthesizers and the tune command rows of a test.
class TuneTest : public testing::Test {
protected:
    // The NoteSynth registration is in place before any test body runs. The model is only built
    // later, from Get, so rows naming NoteSynth resolve.
    TuneTest() : noteSynth_("NoteSynth", &NoteSynth::Build) {}

    void Module(const std::string& appId, const std::string& className, const std::string& params = "")
    {
        rig.rows.modules.push_back(ChipTest::ModuleRow(appId, className, params));
    }
    void Command(const std::string& appId, const std::string& className, const std::string& params)
    {
        // Sequencer rows carry the AppID, the class and the parameter string; the other two fields
        // stay empty here.
        rig.rows.sequencerCommands.push_back({appId, className, "", params, ""});
    }
    void General(const std::string& key, const std::string& value)
    {
        rig.rows.generalParameters.emplace_back(key, value);
    }
    template <typename C>
    C& Get(const std::string& appId)
    {
        // The model is built on the first Get only, so every row must be added before then; rows
        // pushed afterwards never reach the model.
        if (model == nullptr)
            model = &rig.Build();
        // A reference dynamic_cast throws std::bad_cast if the AppID belongs to a command of
        // another class.
        return dynamic_cast<C&>(*model->GetSequencerCommandByAppName(appId));
    }

    ChipTest::ChipRig rig;
    IInstrumentModel* model = nullptr;
    // Left empty for every tuning call in these tests.
    std::vector<int> ports;

private:
    ModelTest::ScopedModuleClass noteSynth_;
};

// TuneFrequencyCommand: LO on the grid of the band width from the band start,
// the rest on the NCO of RF source 0 (the real lineup, 160 MHz clock).
class PlainTuneTest : public TuneTest {
protected:
    PlainTuneTest()
    {
        // The LO synthesizer is a noting one on RF source 2, while the lineup is the real module,
        // so NCO writes are checked against its genuine output.
        Module("M0_lo", "NoteSynth", "RFSource=2");
        Module("M0_tx", "TxLineupModule");
    }
    void Plain(const std::string& appId, const std::string& width)
    {
        Command(appId, "TuneFrequencyCommand",
                "MedusanAnalogSynthModuleName=M0_lo;TxLineupModuleName=M0_tx;NCOStartBandFrequencyInMHz=10;"
                "NCOBandWidthFrequencyInMHz=" +
                    width);
    }
    std::string Nco(Korvat::RFSource source, double mhz, bool flag, bool trailing = false)
    {
        // Expected NCO text comes from the real lineup's own SetNCOFreq with the same arguments,
        // so tests need no hard-coded register writes.
        return Body(rig.Module<TxLineupModule>("M0_tx").SetNCOFreq(source, mhz, flag, trailing));
    }
};

// Tuning state lives in the Context: within `build` an unchanged LO is not retuned and the last
// NCO value feeds the delta, while `next` starts from zero.
TEST_F(PlainTuneTest, LoOnTheBandGridIsTunedOncePerBuildAndTheNcoCarriesTheRest)
{
    Plain("M0_TuneFrequency", "100");
    auto& command = Get<TuneFrequencyCommand>("M0_TuneFrequency");
    Context build;
    struct Step {
        double f;
        const char* lo;  // null: the LO is kept
        double nco;
    };
    // 2450: k = ceil(2440 / 100) = 25. 2410: the NCO exactly at the band start.
    for (const Step& s : {Step{2450, "2500", -50}, Step{2460, nullptr, -40}, Step{2410, "2400", 10}}) {
        SCOPED_TRACE(s.f);
        // An empty prefix when the LO is kept. The LO note shows flag 0 handed in, and the NCO
        // then receives the true flag that NoteSynth reported.
        const std::string lo = s.lo ? Comment(std::string("M0_lo lo ") + s.lo + " in 0 trailing 0") : "";
        // The request names source 1, but the expected NCO write goes to source 0.
        EXPECT_EQ(Body(command.TuneFrequency(build, s.f, ports, Korvat::RF_SOURCE_1, false)),
                  lo + Nco(Korvat::RF_SOURCE_0, s.nco, true));
    }
    // The delta goes to the NCO of source 1 from the last NCO, with the kept flag.
    EXPECT_EQ(Body(command.TuneDeltaFrequency(build, 5, ports, Korvat::RF_SOURCE_0, false)),
              Nco(Korvat::RF_SOURCE_1, 15, true));
    // This command emits nothing when closing PLLs.
    EXPECT_EQ(Body(command.ClosePLLs(build)), "");

    // A new build starts from a zero LO: the same frequency tunes the LO again.
    Context next;
    // Nothing has been tuned in `next` yet, so the delta is 0 + 5 and the flag passed on is false.
    EXPECT_EQ(Body(command.TuneDeltaFrequency(next, 5, ports, Korvat::RF_SOURCE_0, false)),
              Nco(Korvat::RF_SOURCE_1, 5, false));
    // The LO equals the previous build's 2400 but is tuned again. The trailing argument, now true,
    // reaches both the LO note and the NCO write.
    EXPECT_EQ(Body(command.TuneFrequency(next, 2410, ports, Korvat::RF_SOURCE_0, true)),
              Comment("M0_lo lo 2400 in 0 trailing 1") + Nco(Korvat::RF_SOURCE_0, 10, true, true));
}

// A bad band width is not refused while the model builds; it is refused only when a tuning is
// asked for. Frequencies that cannot be placed are refused under a different code that carries the
// frequency text.
TEST_F(PlainTuneTest, WidthsWithoutAGridAndFrequenciesOffItAreRefused)
{
    Plain("M0_TuneFrequency", "100");
    // All commands are added before the first Get, which builds the model once with all four of
    // them.
    for (const char* width : {"0", "-100", "nan"})
        Plain(std::string("M0_width_") + width, width);
    Context build;
    for (const char* width : {"0", "-100", "nan"}) {
        SCOPED_TRACE(width);
        auto& command = Get<TuneFrequencyCommand>(std::string("M0_width_") + width);
        EXPECT_EQ(RaisedBy([&] { command.TuneFrequency(build, 2450, ports, Korvat::RF_SOURCE_0, false); }).code,
                  0x12u);
    }
    auto& command = Get<TuneFrequencyCommand>("M0_TuneFrequency");
    for (double f : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e12}) {
        SCOPED_TRACE(f);
        auto raised = RaisedBy([&] { command.TuneFrequency(build, f, ports, Korvat::RF_SOURCE_0, false); });
        EXPECT_EQ(raised.code, 0xA0002u);
        // The reason text is the refused frequency, formatted the same way the test formats it.
        EXPECT_EQ(raised.reasonText, std::to_str(f));
    }
}

// Synth1 takes absolute frequencies and Synth2 takes offsets from the last absolute frequency of
// the build. Only a repeat of the same frequency within one Context is skipped.
TEST_F(TuneTest, NewTuneSkipsTheFrequencyItHasAndTunesTheSecondSynthByOffset)
{
    Module("M0_s1", "NoteSynth", "RFSource=0");
    Module("M0_s2", "NoteSynth", "RFSource=1");
    Command("M0_TuneFrequency", "NewTuneFrequencyCommand", "Synth1=M0_s1;Synth2=M0_s2");
    auto& command = Get<NewTuneFrequencyCommand>("M0_TuneFrequency");
    // Synth1 is initialized before Synth2.
    EXPECT_EQ(Body(command.Initialize()), Comment("M0_s1 init") + Comment("M0_s2 init"));

    Context build;
    // Before any tuning the offset is from 0.
    EXPECT_EQ(Body(command.TuneDeltaFrequency(build, 7, ports, Korvat::RF_SOURCE_0, true)),
              Comment("M0_s2 lo 7 in 0 trailing 1"));
    // Synth1's note shows trailing 1 even though false was passed.
    EXPECT_EQ(Body(command.TuneFrequency(build, 6000, ports, Korvat::RF_SOURCE_1, false)),
              Comment("M0_s1 lo 6000 in 0 trailing 1"));
    // Same frequency in the same Context: nothing is emitted.
    EXPECT_EQ(Body(command.TuneFrequency(build, 6000, ports, Korvat::RF_SOURCE_1, false)), "");
    // 6000 + 7 = 6007, and here the passed trailing false shows as 0.
    EXPECT_EQ(Body(command.TuneDeltaFrequency(build, 7, ports, Korvat::RF_SOURCE_0, false)),
              Comment("M0_s2 lo 6007 in 0 trailing 0"));
    EXPECT_EQ(Body(command.ClosePLLs(build)), "");
    Context next;
    // A new Context forgets 6000, so Synth1 is tuned again.
    EXPECT_EQ(Body(command.TuneFrequency(next, 6000, ports, Korvat::RF_SOURCE_1, false)),
              Comment("M0_s1 lo 6000 in 0 trailing 1"));
}

// Wait cycles are clock / 2 times the configured wait. With 481 the factor is 240, so the defaults
// come to 20 and 200 units (4800 and 48000 cycles), and M1's 1 and 2 give 240 and 480.
TEST_F(TuneTest, CombinedTuneWaitsHalfTheClockTimesItsWaitsAfterEveryTuning)
{
    Module("M0_s0", "NoteSynth", "RFSource=0");
    Module("M0_s1", "NoteSynth", "RFSource=1");
    General("DigitalPllCloclInMhz", "481");
    Command("M0_TuneFrequency", "CombinedTuneFrequencyCommand",
            "RFSource1Synth=M0_s0;RFSource2Synth=M0_s1;PortStateCommand=S_test");
    Command("M1_TuneFrequency", "CombinedTuneFrequencyCommand",
            "RFSource1Synth=M0_s0;RFSource2Synth=M0_s1;PortStateCommand=S_test;TuneWaitTime=1;TuneDeltaWaitTime=2");
    auto& command = Get<CombinedTuneFrequencyCommand>("M0_TuneFrequency");
    // Clock factor 481 / 2 = 240.
    EXPECT_EQ(command.TuneWaitCycles(), 4800u);
    EXPECT_EQ(command.DeltaWaitCycles(), 48000u);
    EXPECT_EQ(Get<CombinedTuneFrequencyCommand>("M1_TuneFrequency").TuneWaitCycles(), 240u);
    EXPECT_EQ(Get<CombinedTuneFrequencyCommand>("M1_TuneFrequency").DeltaWaitCycles(), 480u);

    Context build;
    // Never skipped; any source but 0 takes the second synthesizer.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Body(command.TuneFrequency(build, 6000, ports, Korvat::RF_SOURCE_2, false)),
                  Comment("M0_s1 lo 6000 in 0 trailing 1") + "wait 4800\n");
    // The delta goes to source 0's synthesizer from the last frequency, 6000 - 3 = 5997, followed
    // by the longer delta wait.
    EXPECT_EQ(Body(command.TuneDeltaFrequency(build, -3, ports, Korvat::RF_SOURCE_0, true)),
              Comment("M0_s0 lo 5997 in 0 trailing 1") + "wait 48000\n");
}

// Every case is refused at build time. Cases cover swapped synthesizers, the same synthesizer for
// both sources, a lineup given as a synthesizer, a negative wait, and a clock so large that the
// default delta wait comes to 50000000 × 200 cycles.
TEST_F(TuneTest, CombinedTuneRefusesSynthesizersOnOtherSourcesAndWaitsBeyondACycleCount)
{
    struct Case {
        const char* params;
        const char* clock;
        ErrorsList code;
    };
    for (const Case& c : {Case{"RFSource1Synth=M0_s1;RFSource2Synth=M0_s0", "480", 0xE0045},
                          Case{"RFSource1Synth=M0_s0;RFSource2Synth=M0_s0", "480", 0xE0045},
                          Case{"RFSource1Synth=M0_s0;RFSource2Synth=M0_tx", "480", 0xE004E},
                          Case{"RFSource1Synth=M0_s0;RFSource2Synth=M0_s1;TuneWaitTime=-1", "480", 0x12},
                          Case{"RFSource1Synth=M0_s0;RFSource2Synth=M0_s1", "100000000", 0x12}}) {
        SCOPED_TRACE(c.params);
        // Each case builds its own rig, because a refused build leaves nothing to reuse and the
        // clock differs between cases.
        ChipTest::ChipRig one;
        one.rows.modules.push_back(ChipTest::ModuleRow("M0_s0", "NoteSynth", "RFSource=0"));
        one.rows.modules.push_back(ChipTest::ModuleRow("M0_s1", "NoteSynth", "RFSource=1"));
        one.rows.modules.push_back(ChipTest::ModuleRow("M0_tx", "TxLineupModule"));
        one.rows.generalParameters.emplace_back("DigitalPllCloclInMhz", c.clock);
        one.rows.sequencerCommands.push_back({"M0_TuneFrequency", "CombinedTuneFrequencyCommand", "",
                                              std::string(c.params) + ";PortStateCommand=S_test", ""});
        EXPECT_EQ(RaisedBy([&] { one.Build(); }).code, c.code);
    }
}

// Every operation that reaches a module before AcquireModelResources bound it
// is refused, not a null dereference.
TEST(TuneFrequencyCommands, ModuleOperationsBeforeTheModelPhaseAreRefused)
{
    // The band parameters are valid, so any refusal below comes from the unbound modules alone.
    const std::string band = "NCOStartBandFrequencyInMHz=10;NCOBandWidthFrequencyInMHz=200";
    CommandInfo info{"M0_TuneFrequency", "", "", band, "", "M0"};
    TuneFrequencyCommand plain(info);
    NewTuneFrequencyCommand next(info);
    CombinedTuneFrequencyCommand combined(info);
    InternalTuneFrequencyCommand internal(info);
    std::vector<int> ports;
    // The class name in the trace shows which of the four commands failed.
    for (ITuneFrequencyCommand* command : std::vector<ITuneFrequencyCommand*>{&plain, &next, &combined, &internal}) {
        SCOPED_TRACE(typeid(*command).name());
        Context build;
        EXPECT_EQ(RaisedBy([&] { command->Initialize(); }).code, 0xD0002u);
        for (Korvat::RFSource source : {Korvat::RF_SOURCE_0, Korvat::RF_SOURCE_1}) {
            EXPECT_EQ(RaisedBy([&] { command->TuneFrequency(build, 2450, ports, source, false); }).code, 0xD0002u);
            EXPECT_EQ(RaisedBy([&] { command->TuneDeltaFrequency(build, 5, ports, source, false); }).code, 0xD0002u);
        }
    }
}

// InternalTuneFrequencyCommand on the real analog synthesizer (its 20 GHz
// plan row) with noting digital synthesizers M0_d1 (source 0) and M0_d2
// (source 1). The reference clock of 40 MHz gives an LO step of 80 MHz.
struct InternalRig {
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // `commands`: AppID and "NCOStartBandFrequencyInMHz;NCOBandWidthFrequencyInMHz"
    // values as "start/width".
    InternalRig(const Pairs& general, const Pairs& commands, const std::string& analogParams = "RFSource=2;SynthMode=0",
                const std::string& digital2Params = "RFSource=1")
    {
        // By default the analog synthesizer sits on RF source 2 and the digital ones on sources 0
        // and 1. The analog and second digital parameters can be overridden to build models the
        // command refuses.
        rig.rows.modules.push_back(ChipTest::ModuleRow("M0_synth", "MedusanAnalogSynthModule", analogParams));
        rig.rows.modules.push_back(ChipTest::ModuleRow("M0_d1", "NoteSynth", "RFSource=0"));
        rig.rows.modules.push_back(ChipTest::ModuleRow("M0_d2", "NoteSynth", digital2Params));
        rig.rows.modules.push_back(ChipTest::ModuleRow("M0_tx", "TxLineupModule"));
        for (const auto& [key, value] : general)
            rig.rows.generalParameters.emplace_back(key, value);
        for (const auto& [appId, band] : commands) {
            // Without a '/', find gives npos, so both start and width become the whole string.
            const std::string start = band.substr(0, band.find('/'));
            const std::string width = band.substr(band.find('/') + 1);
            rig.rows.sequencerCommands.push_back(
                {appId, "InternalTuneFrequencyCommand", "",
                 "AnalogSynth=M0_synth;DigitalSynth1=M0_d1;DigitalSynth2=M0_d2;PortStateCommand=S_test;"
                 "TxLineupModuleName=M0_tx;NCOStartBandFrequencyInMHz=" +
                     start + ";NCOBandWidthFrequencyInMHz=" + width,
                 ""});
        }
    }
    InternalTuneFrequencyCommand& Command(const std::string& appId)
    {
        // The model is built on the first lookup, as in TuneTest::Get.
        if (model == nullptr)
            model = &rig.Build();
        return dynamic_cast<InternalTuneFrequencyCommand&>(*model->GetSequencerCommandByAppName(appId));
    }
    // The analog synthesizer's own tuning to `lo`, and the flag it reports.
    std::string Lo(double lo, bool& flag)
    {
        // Resets the flag and asks the real analog module for its own output with trailing true.
        // Tests use this as the expected LO prefix, and the flag it reports as the flag the
        // digital synthesizers then receive.
        flag = false;
        return Body(rig.Module<MedusanAnalogSynthModule>("M0_synth").SetLoFrequency(lo, &flag, true));
    }

    ChipTest::ChipRig rig;
    IInstrumentModel* model = nullptr;
};

// Trace with step 80 and band 100/200. Policy 1: 6000 - 300 = 5700, 5700 / 80 = 71.25, up to 72 ×
// 80 = 5760, NCO 240. Policy 2: 6300 / 80 = 78.75, down to 78 × 80 = 6240, NCO -240. Policy 3 at
// 6000.5: 5700.5 / 80 rises to 72 as well, LO 5760 and NCO 240.5.
TEST_F(TuneTest, InternalSplitFollowsTheNcoPolicy)
{
    struct Case {
        const char* policy;
        const char* command;  // start/width
        double f;
        double lo;
        double nco;
    };
    const std::vector<Case> cases{
        // Policy 1: the lowest grid point at or above f - start - width.
        {"1", "100/200", 6000, 5760, 240},
        // Policy 2: the highest grid point at or below f + start + width.
        {"2", "100/200", 6000, 6240, -240},
        // Policy 3 around 6000: at the centre policy 2, above it policy 1.
        {"3", "100/200", 6000, 6240, -240},
        {"3", "100/200", 6000.5, 5760, 240.5},
        // Policy 0: one step away when the rounded NCO is below the start.
        {"0", "100/200", 6000, 6080, -80},
        {"0", "100/200", 6030, 6000, 30},
        {"0", "10/200", 6030, 6080, -50},
        {"0", "10/200", 6075, 6000, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("policy ") + c.policy + ", band " + c.command + ", f " + std::to_str(c.f));
        // Each case needs its own rig, because the policy and regulation centre are general
        // parameters read when the model builds.
        InternalRig one({{"nco_policy", c.policy}, {"RegulationCenterFrequency_MHz", "6000"}},
                        {{"M0_TuneFrequency", c.command}});
        // Starting both outputs at 1, a value no case expects, makes a call that leaves them
        // unwritten fail.
        double nco = 1, lo = 1;
        one.Command("M0_TuneFrequency").CalculateFreqNcoLo(c.f, nco, lo);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(nco, c.nco);
    }

    InternalRig other({{"nco_policy", "4"}}, {{"M0_TuneFrequency", "10/200"}});
    InternalTuneFrequencyCommand& command = other.Command("M0_TuneFrequency");
    double nco = 0, lo = 0;
    // An unknown policy builds fine and is refused only when a split is calculated.
    EXPECT_EQ(RaisedBy([&] { command.CalculateFreqNcoLo(6000, nco, lo); }).code, 0x30000u);
    // A constant offset replaces every policy.
    command.SetConstantNcoOffset(12.5);
    // With the offset set, the NCO takes 12.5 while the LO stays at the requested 6000.
    command.CalculateFreqNcoLo(6000, nco, lo);
    EXPECT_EQ(lo, 6000);
    EXPECT_EQ(nco, 12.5);
}

TEST_F(TuneTest, InternalTunesTheLoOnlyWhenItChangesWithinOneBuild)
{
    // A clock of 400 is set; the step of 80 follows from the 40 MHz reference.
    InternalRig one({{"DigitalPllCloclInMhz", "400"}}, {{"M0_TuneFrequency", "10/200"}});
    InternalTuneFrequencyCommand& command = one.Command("M0_TuneFrequency");
    EXPECT_EQ(command.ClassName(), "InternalTuneFrequencyCommand");
    EXPECT_EQ(command.GetAnalogSynth(), &one.rig.Module<MedusanAnalogSynthModule>("M0_synth"));
    EXPECT_EQ(command.GetDigitalSynth2(), &one.rig.Module<ISynthModule>("M0_d2"));
    const std::string init = Body(command.Initialize());
    // Initialize emits more than the two digital notes, so only their presence and order are
    // checked.
    EXPECT_THAT(init, HasSubstr(Comment("M0_d1 init") + Comment("M0_d2 init")));

    bool flag = false;
    const std::string lo = one.Lo(20000, flag);
    const std::string in = " in " + std::to_string(flag) + " trailing 0";
    Context build;
    // 19970: k = 250, NCO -30 (not below the start 10).
    EXPECT_EQ(Body(command.TuneFrequency(build, 19970, ports, Korvat::RF_SOURCE_0, false)),
              lo + Comment("M0_d1 lo -30" + in));
    // The same LO: only the NCO, on the source's digital synthesizer, with the kept flag.
    EXPECT_EQ(Body(command.TuneFrequency(build, 19950, ports, Korvat::RF_SOURCE_1, false)),
              Comment("M0_d2 lo -50" + in));
    // -50 + 5 = -45, again on source 1's digital synthesizer.
    EXPECT_EQ(Body(command.TuneDeltaFrequency(build, 5, ports, Korvat::RF_SOURCE_1, false)),
              Comment("M0_d2 lo -45" + in));
    // Closing the PLLs outside regulation: four bit writes; the LO is tuned again.
    EXPECT_EQ(Body(command.ClosePLLs(build)),
              "writebit 0x5101 mask 0x9249 value 0x1001\nwritebit 0x4101 mask 0x9249 value 0x1001\n"
              "writebit 0x50D1 mask 0x8081 value 0x0000\nwritebit 0x40D1 mask 0x8081 value 0x0000\n");
    // Same frequency as before, yet the LO is written again, because ClosePLLs dropped the kept
    // LO.
    EXPECT_EQ(Body(command.TuneFrequency(build, 19950, ports, Korvat::RF_SOURCE_0, false)),
              lo + Comment("M0_d1 lo -50" + in));

    // A new build tunes the LO again; without "CheckPllLockingStatus" no lock read-back.
    Context next;
    // 19970 gives k = 250 again; the new Context forces the LO write.
    EXPECT_EQ(Body(command.TuneFrequency(next, 19970, ports, Korvat::RF_SOURCE_0, false)),
              lo + Comment("M0_d1 lo -30" + in));
}

// Half the 400 MHz clock bounds the NCO at ±200 inclusive. 200.001 and NaN are refused, and a
// refused tuning leaves the previous tuning state in place.
TEST_F(TuneTest, InternalRefusesAnNcoBeyondHalfTheClockAndKeepsItsToken)
{
    InternalRig one({{"DigitalPllCloclInMhz", "400"}}, {{"M0_TuneFrequency", "10/200"}});
    InternalTuneFrequencyCommand& command = one.Command("M0_TuneFrequency");
    bool flag = false;
    const std::string lo = one.Lo(20000, flag);
    Context build;
    struct Case {
        double offset;
        bool passes;
    };
    // Cases run in order in one Context, so -200 is the last one that passed.
    for (const Case& c : {Case{200, true}, Case{-200, true}, Case{200.001, false}, Case{-200.001, false},
                          Case{std::numeric_limits<double>::quiet_NaN(), false}}) {
        SCOPED_TRACE(c.offset);
        command.SetConstantNcoOffset(c.offset);
        auto raised = RaisedBy([&] { command.TuneFrequency(build, 20000, ports, Korvat::RF_SOURCE_0, false); });
        EXPECT_EQ(raised.code, c.passes ? 0u : 0xE004Au);
    }
    // The last tuning that passed set the token: NCO -200 under the LO of 20000.
    EXPECT_EQ(Body(command.TuneDeltaFrequency(build, 1, ports, Korvat::RF_SOURCE_0, false)),
              Comment("M0_d1 lo -199 in " + std::to_string(flag) + " trailing 0"));
}

TEST_F(TuneTest, InternalReadsThePllLocksBackAfterTuningOnceInitialized)
{
    InternalRig one({{"CheckPllLockingStatus", "1"}}, {{"M0_TuneFrequency", "10/200"}});
    InternalTuneFrequencyCommand& command = one.Command("M0_TuneFrequency");
    // Building the read-back needs no Initialize. It is five rounds, each reading two lock
    // registers and then waiting, closed by one trace record.
    PILFunc readBack = command.ReadLockIndicatorToParamMem(12345.678);
    std::string rounds;
    for (int round = 0; round < 5; ++round)
        rounds += "copy @param_name_undefined# <- 0x50C7\ncopy @param_name_undefined# <- 0x40C7\nwait 32000\n";
    EXPECT_EQ(Body(readBack), rounds + "trace PLL_locked\n");

    // The record names each read, in read order, and carries the frequency.
    ILCmdList& commands = readBack->GetCommands();
    auto& trace = dynamic_cast<ILTrace&>(*commands[commands.Count() - 1]);
    // The frequency attribute shows 12345.678 as 12345.7.
    EXPECT_EQ(trace.metadata->GetAttribute("Freq"), "12345.7");
    std::vector<std::string> order = trace.metadata->GetParamOrderVector();
    ASSERT_EQ(order.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        // Names go pll0 then pll1 within each round, rounds counted from 1. For example i = 3
        // gives pll1_locked_2.
        const int round = i / 2 + 1;
        EXPECT_EQ(order[i], (i % 2 ? "pll1_locked_" : "pll0_locked_") + std::to_string(round));
        // Each round spans three commands (two copies and a wait), so read i sits at (i / 2) × 3 +
        // i % 2 = i + i / 2. For i = 3 that is index 4.
        auto& read = dynamic_cast<ILCopy&>(*commands[i + i / 2]);
        uint32_t address = 0;
        std::string name;
        read.GetDest(address, name);
        // Each read's destination name is the parameter type the trace lists under the matching
        // name.
        EXPECT_EQ(trace.metadata->GetParamType(order[i])->name, name);
    }

    // Tunings read the locks back only once Initialize has looked at the switch.
    Context build;
    // CheckPllLockingStatus is set, but before Initialize no read-back is appended.
    EXPECT_THAT(Body(command.TuneFrequency(build, 19970, ports, Korvat::RF_SOURCE_0, false)),
                Not(HasSubstr("trace PLL_locked")));
    command.Initialize();
    const std::string tuned = Body(command.TuneFrequency(build, 19950, ports, Korvat::RF_SOURCE_0, false));
    // 19950 keeps the LO from 19970 in the same build, so only the NCO note comes before the five
    // read rounds and the trace.
    EXPECT_EQ(tuned, Comment("M0_d1 lo -50 in 1 trailing 0") + rounds + "trace PLL_locked\n");
}

TEST_F(TuneTest, InternalUnderRegulationClosesFivePllRegistersAndSeparatesTheDigitalGain)
{
    // Policy 3 needs a regulation centre (a missing one is refused below). The two fixed values
    // feed the lineup's gain separation.
    InternalRig one({{"nco_policy", "3"},
                     {"RegulationCenterFrequency_MHz", "20000"},
                     {"DigitalGainSeperation_Enable", "1"},
                     {"DigitalGainSeperation_FixedValLineup0", "100"},
                     {"DigitalGainSeperation_FixedValLineup1", "200"}},
                    {{"M0_TuneFrequency", "10/200"}});
    InternalTuneFrequencyCommand& command = one.Command("M0_TuneFrequency");
    Context build;
    // Under regulation, ClosePLLs writes five registers instead of four; the extra one is 0x50C0,
    // written second.
    EXPECT_EQ(Body(command.ClosePLLs(build)),
              "writebit 0x5101 mask 0x9249 value 0x1001\nwritebit 0x50C0 mask 0x0008 value 0x0000\n"
              "writebit 0x4101 mask 0x9249 value 0x1001\nwritebit 0x50D1 mask 0x8081 value 0x0000\n"
              "writebit 0x40D1 mask 0x8081 value 0x0000\n");
    auto& tx = one.rig.Module<TxLineupModule>("M0_tx");
    // The expected tail of Initialize comes from the real lineup's calls with the two fixed values
    // 100 and 200.
    const std::string separation = Body(tx.ExtClearTxPartial()) + Body(tx.Init_TX_MR(100, 200, true));
    const std::string init = Body(command.Initialize());
    // This guards the substr below, where a shorter init would make the unsigned subtraction wrap
    // and substr throw.
    ASSERT_GE(init.size(), separation.size());
    EXPECT_EQ(init.substr(init.size() - separation.size()), separation);
}

TEST_F(TuneTest, InternalRefusesAModelItCannotTuneWith)
{
    struct Case {
        const char* what;
        InternalRig::Pairs general;
        std::string analog;
        std::string digital2;
        ErrorsList code;
    };
    const std::string analog = "RFSource=2;SynthMode=0";
    // Each model differs from a valid one in exactly one row: the analog synthesizer on source 0,
    // both digital synthesizers on one source, a zero reference clock, or regulation without a
    // centre.
    const std::vector<Case> cases{
        {"analog on source 0", {}, "RFSource=0;SynthMode=0", "RFSource=1", 0xE0048},
        {"digital on one source", {}, analog, "RFSource=0", 0xE0049},
        {"no LO grid step", {{"ReferenceClockInGHz", "0"}}, analog, "RFSource=1", 0x12},
        {"regulation without a centre", {{"nco_policy", "3"}}, analog, "RFSource=1", 0x30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InternalRig one(c.general, {{"M0_TuneFrequency", "10/200"}}, c.analog, c.digital2);
        // Refusals happen during Build itself, so the rig is built directly rather than through
        // Command.
        EXPECT_EQ(RaisedBy([&] { one.rig.Build(); }).code, c.code);
    }
    // The analog synthesizer must be the chip's PLL synthesizer.
    InternalRig wrong({}, {});
    wrong.rig.rows.sequencerCommands.push_back(
        {"M0_TuneFrequency", "InternalTuneFrequencyCommand", "",
         "AnalogSynth=M0_d1;DigitalSynth1=M0_d1;DigitalSynth2=M0_d2;PortStateCommand=S_test;"
         "NCOStartBandFrequencyInMHz=10;NCOBandWidthFrequencyInMHz=200",
         ""});
    EXPECT_EQ(RaisedBy([&] { wrong.rig.Build(); }).code, 0xE004Eu);
}

// MultiBandTuneFrequencyCommand over NewTuneFrequencyCommand bands, whose
// noting synthesizers show which band a frequency went to.
class MultiBandTest : public TuneTest {
protected:
    MultiBandTest()
    {
        // All three noting synthesizers sit on source 0. M0_low and M0_high own M0_a and M0_b for
        // absolute tuning and share M0_c for deltas.
        for (const char* synth : {"M0_a", "M0_b", "M0_c"})
            Module(synth, "NoteSynth", "RFSource=0");
        Command("M0_low", "NewTuneFrequencyCommand", "Synth1=M0_a;Synth2=M0_c");
        Command("M0_high", "NewTuneFrequencyCommand", "Synth1=M0_b;Synth2=M0_c");
        Command("M0_TuneFrequency", "MultiBandTuneFrequencyCommand", "");
    }
    // The stored table with the application id first: columns go by name.
    void Bands(const std::string& values)
    {
        // An empty `values` creates the table with no rows. StartFrequencyInMHz is the primary
        // key, so two rows with the same start cannot be inserted.
        rig.sql.push_back(
            "CREATE TABLE MultiBandFrequencyRangeTable (TuneFrequencyCommandAppID TEXT, StartFrequencyInMHz NUMERIC, "
            "EndFrequencyInMHz NUMERIC, PRIMARY KEY (StartFrequencyInMHz));" +
            (values.empty() ? std::string() : "INSERT INTO MultiBandFrequencyRangeTable VALUES " + values + ";"));
    }
    MultiBandTuneFrequencyCommand& MultiBand() { return Get<MultiBandTuneFrequencyCommand>("M0_TuneFrequency"); }
};

// Bands include their start and exclude their end: 7000 goes to the second band, and 8000 and 5999
// are refused.
TEST_F(MultiBandTest, EachFrequencyGoesToItsBandAndEachDeltaToTheBuildsLastBand)
{
    Bands("('M0_low', 6000, 7000), ('M0_high', 7000, 8000)");
    MultiBandTuneFrequencyCommand& command = MultiBand();
    ASSERT_EQ(command.GetBands().size(), 2u);
    EXPECT_EQ(command.GetBands()[1]->appId, "M0_high");
    EXPECT_EQ(command.GetBands()[1]->start, 7000);
    EXPECT_EQ(command.GetBands()[1]->end, 8000);

    Context build;
    // Before any band: the delta is refused, named.
    auto early = RaisedBy([&] { command.TuneDeltaFrequency(build, 2.5, ports, Korvat::RF_SOURCE_0, false); });
    EXPECT_EQ(early.code, 0xA0002u);
    EXPECT_EQ(early.reasonText, "2.5");
    EXPECT_EQ(Body(command.TuneFrequency(build, 6999.9, ports, Korvat::RF_SOURCE_0, false)),
              Comment("M0_a lo 6999.9 in 0 trailing 1"));
    EXPECT_EQ(Body(command.TuneFrequency(build, 7000, ports, Korvat::RF_SOURCE_0, false)),
              Comment("M0_b lo 7000 in 0 trailing 1"));
    for (double outside : {8000.0, 5999.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(outside);
        auto raised = RaisedBy([&] { command.TuneFrequency(build, outside, ports, Korvat::RF_SOURCE_0, false); });
        EXPECT_EQ(raised.code, 0xA0002u);
        EXPECT_EQ(raised.reasonText, std::to_str(outside));
    }
    // Still the band of 7000, though 7000 - 1500 lies in the first band.
    EXPECT_EQ(Body(command.TuneDeltaFrequency(build, -1500, ports, Korvat::RF_SOURCE_0, false)),
              Comment("M0_c lo 5500 in 0 trailing 0"));
    // Forwarding ClosePLLs to the NewTuneFrequencyCommand bands emits nothing.
    EXPECT_EQ(Body(command.ClosePLLs(build)), "");
    // The served command keeps its own token: 7000 again is skipped by it.
    EXPECT_EQ(Body(command.TuneFrequency(build, 7000, ports, Korvat::RF_SOURCE_0, false)), "");

    Context next;
    // A new Context has no last band, so deltas are refused again until a frequency is tuned.
    EXPECT_EQ(RaisedBy([&] { command.TuneDeltaFrequency(next, 1, ports, Korvat::RF_SOURCE_0, false); }).code,
              0xA0002u);
    EXPECT_EQ(Body(command.TuneFrequency(next, 7000, ports, Korvat::RF_SOURCE_0, false)),
              Comment("M0_b lo 7000 in 0 trailing 1"));
}

TEST_F(MultiBandTest, OverlapsGoToTheFirstBandAndACommandServingTwoInitializesTwice)
{
    // 6600 lies in both of the first two rows and goes to the first one as listed, M0_high. Its
    // third row makes M0_high serve two bands.
    Bands("('M0_high', 6500, 8000), ('M0_low', 6000, 7000), ('M0_high', 9000, 9500)");
    MultiBandTuneFrequencyCommand& command = MultiBand();
    Context build;
    EXPECT_EQ(Body(command.TuneFrequency(build, 6600, ports, Korvat::RF_SOURCE_0, false)),
              Comment("M0_b lo 6600 in 0 trailing 1"));
    EXPECT_EQ(Body(command.TuneFrequency(build, 6400, ports, Korvat::RF_SOURCE_0, false)),
              Comment("M0_a lo 6400 in 0 trailing 1"));
    const std::string high = Comment("M0_b init") + Comment("M0_c init");
    // Initialize runs each row's command in row order, so M0_high (M0_b, M0_c) appears once for
    // each of its rows.
    EXPECT_EQ(Body(command.Initialize()), high + Comment("M0_a init") + Comment("M0_c init") + high);
}

TEST_F(MultiBandTest, NoBandsMeanNoInitAndEveryFrequencyRefused)
{
    Bands("");
    MultiBandTuneFrequencyCommand& command = MultiBand();
    // With no rows there is nothing to initialize, and every frequency is refused.
    EXPECT_EQ(Body(command.Initialize()), "");
    Context build;
    EXPECT_EQ(RaisedBy([&] { command.TuneFrequency(build, 6000, ports, Korvat::RF_SOURCE_0, false); }).code,
              0xA0002u);
}

TEST_F(TuneTest, MultiBandRowsMustNameATuningCommand)
{
    struct Case {
        const char* appId;
        ErrorsList code;
    };
    // S_test is a sequencer command of another class; the multi-band
    // command itself would forward to itself.
    for (const Case& c : {Case{"S_test", 0xE004D}, Case{"M0_TuneFrequency", 0xE004D}, Case{"M0_none", 0x50015}}) {
        SCOPED_TRACE(c.appId);
        ChipTest::ChipRig one;
        one.rows.sequencerCommands.push_back({"M0_TuneFrequency", "MultiBandTuneFrequencyCommand", "", "", ""});
        one.sql.push_back(
            "CREATE TABLE MultiBandFrequencyRangeTable (StartFrequencyInMHz NUMERIC, EndFrequencyInMHz NUMERIC, "
            "TuneFrequencyCommandAppID TEXT);INSERT INTO MultiBandFrequencyRangeTable VALUES (1, 2, '" +
            std::string(c.appId) + "');");
        auto raised = RaisedBy([&] { one.Build(); });
        EXPECT_EQ(raised.code, c.code);
        // Only the wrong-class refusals are checked for the AppID as reason text and for severity
        // 0.
        if (c.code == 0xE004D) {
            EXPECT_EQ(raised.reasonText, c.appId);
            EXPECT_EQ(raised.severity, 0);
        }
    }
}

}  // namespace
