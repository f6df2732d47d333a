// The receive lineup's conversions and gain, and recordings as called
// functions: defined once per sweep build, called by name afterwards, and
// compiled into one page with the body placed once.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanRxLineupModule.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "golden_il/IlPrinter.h"
#include "modules/ChipRig.h"
#include "support/CodeOf.h"
#include "support/ScopedTraceCallback.h"

using ChipTest::ChipRig;
using ChipTest::ModuleRow;
using TestSupport::CodeOf;

namespace {

struct RxRig : ChipRig {
    explicit RxRig(const std::string& params = "")
    {
        rows.modules.push_back(ModuleRow("M0_rx", "MedusanRxLineupModule", params));
        Build();
    }
    MedusanRxLineupModule& rx() { return Module<MedusanRxLineupModule>("M0_rx"); }
};

// Instructions of `program` compiled after the chip's init on one compiler.
std::size_t Instructions(ChipRig& rig, PILFunc program)
{
    SeqCompiler compiler;
    compiler.Compile(rig.Module<MedusanModule>("M0_chip").Initialize(), 0x80000);
    std::size_t words = 0;
    for (const CompilerOutput& page : compiler.Compile(std::move(program), 0x80000))
        words += page.codeWords.size();
    return words / 4;
}

// A program that writes TX_en whole first, as a bit write of it needs.
PILFunc ProgramStart()
{
    PILFunc il(new ILFunction(__FILE__, "program", __LINE__, "ANY"));
    il->Write(0x2000u, 0);
    return il;
}

// Frees the recording functions of IL that is printed but never compiled.
void FreeCalled(const ILFunction& il)
{
    for (const auto& [tag, called] : il.GetCalledFuncs())
        delete called;
}

}  // namespace

TEST(RxLineupConversions, QuantAndDequant)
{
    RxRig rig;
    MedusanRxLineupModule& rx = rig.rx();
    struct Case {
        double value;
        int bits;
        LINEUPS_SIGNEDNESS signedness;
        double fullScale;
        int code;
    };
    for (const Case& c : {Case{2.0, 12, LINEUPS_SIGNED, 0.5, 2047}, Case{-2.0, 12, LINEUPS_SIGNED, 0.5, 0xF800},
                          Case{0.3083, 12, LINEUPS_SIGNED, 0.5, 0x04EE}, Case{-0.0781, 12, LINEUPS_SIGNED, 0.5, 0xFEC1},
                          Case{1.0, 6, LINEUPS_UNSIGNED, 0.25, 63}, Case{-0.1, 6, LINEUPS_UNSIGNED, 0.25, 0},
                          Case{0.125, 6, LINEUPS_UNSIGNED, 0.25, 32},
                          // Far beyond an int once scaled: limited, not wrapped.
                          Case{1e12, 12, LINEUPS_SIGNED, 0.5, 2047}, Case{-1e12, 12, LINEUPS_SIGNED, 0.5, 0xF800},
                          Case{1e12, 6, LINEUPS_UNSIGNED, 0.25, 63}, Case{-1e12, 6, LINEUPS_UNSIGNED, 0.25, 0}}) {
        SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.bits));
        EXPECT_EQ(rx.quant(c.value, c.bits, c.signedness, c.fullScale), c.code);
    }
    EXPECT_DOUBLE_EQ(rx.dequant(0xFEC1, 12, LINEUPS_SIGNED, 0.5), -319.0 / 4096.0);
    EXPECT_DOUBLE_EQ(rx.dequant(0x04EE, 12, LINEUPS_SIGNED, 0.5), 1262.0 / 4096.0);
    EXPECT_DOUBLE_EQ(rx.dequant(32, 6, LINEUPS_UNSIGNED, 0.25), 0.125);
}

TEST(RxLineupConversions, GainAtDcAndAtTheCicNull)
{
    RxRig rig;
    MedusanRxLineupModule& rx = rig.rx();
    // c^3 * 2^sh is 2^21 for every power of two, A is 1, H is 0.9996.
    for (int n : {1, 2, 4, 8, 16, 32, 64, 128}) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(rx.GetDigitalRxLineupGainPerFrequency(n, 0.0, 100.0, 1, 0), 31.9872, 1e-9);
        EXPECT_NEAR(rx.GetDigitalRxLineupGainPerFrequency(n, 0.0, 100.0, 4, 2), 31.9872, 1e-9);
    }
    // At fs / N the CIC response has its first zero.
    EXPECT_NEAR(rx.GetDigitalRxLineupGainPerFrequency(4, 25.0, 100.0, 1, 0), 0.0, 1e-9);
    // N = 4 at fs / 8: w = pi / 4, the CIC gives 1 / sin(pi / 8), the shift is
    // 15, and at x = pi the ADF gives 1.5 and the HBF |2 (-k1 - k3 - k5 - k7) + 0.5|.
    const double c = 1.0 / std::sin(std::numbers::pi / 8);
    const double h = std::fabs(2 * (-0.3083 + 0.0781 - 0.0259 + 0.0063) + 0.5);
    EXPECT_NEAR(rx.GetDigitalRxLineupGainPerFrequency(4, 12.5, 100.0, 1, 0), c * c * c * 0.5 * 1.5 * h, 1e-12);
    // Ratios whose shift would be negative or undefined are refused.
    EXPECT_EQ(CodeOf([&] { rx.GetDigitalRxLineupGainPerFrequency(129, 0.0, 100.0, 1, 0); }), 0xEu);
    EXPECT_EQ(CodeOf([&] { rx.GetDigitalRxLineupGainPerFrequency(0, 0.0, 100.0, 1, 0); }), 0xEu);
}

TEST(RxLineup, ParameterlessInitializeWarnsAndEmitsNothing)
{
    static std::vector<std::pair<int, std::string>> traces;
    const TestSupport::ScopedTraceCallback tracing(
        +[](uint64_t, TRACE_SEVERITY_ENUM severity, const char* name, const char* text) {
            traces.emplace_back(severity, std::string(name) + ": " + text);
        });
    RxRig rig;
    traces.clear();
    PILFunc il = rig.rx().Initialize();
    EXPECT_EQ(PrintIl(*il), "tag virtual PILFunc IRxLineupModule::Initialize()\n");
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], std::make_pair(2, std::string("Initialize: Parameter-less Initialize method of RXLineup module called")));
}

TEST(RxLineup, MemoryBlockOutsideZeroToThreeCarriesTheBlockAsReason)
{
    RxRig rig;
    for (int block : {4, -1, 0x7FFFFFFF}) {
        int32_t reason = 0;
        EXPECT_EQ(CodeOf([&] { rig.rx().ExtSetRxMemPageOwnership(RX_PAGE_OWNER_HOST, block); }, &reason), 0xE002Bu);
        EXPECT_EQ(reason, block);
    }
}

TEST(RxLineup, NoChipModuleOfTheSameChip)
{
    ChipRig rig;
    rig.rows.modules.push_back(ModuleRow("M0_rx", "MedusanRxLineupModule", "", "Medusan:Chip:1"));
    try {
        rig.Build();
        FAIL() << "built without its chip";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0xE002Cu);
        EXPECT_EQ(e.ReasonDescription(), "Looking for: Chip_1");
    }
}

TEST(RxRecording, DefinedOncePerSweepBuildThenCalledByName)
{
    RxRig rig;
    MedusanRxLineupModule& rx = rig.rx();
    PILFunc first = rx.DoRecord(960, ADC_SELECT_ADC0, 160);
    ASSERT_EQ(first->GetCalledFuncs().size(), 1u);
    EXPECT_EQ(first->GetCalledFuncs().begin()->first, "Rec_960_0_160_0");

    PILFunc again = rx.DoRecord(960, ADC_SELECT_ADC0, 160);
    EXPECT_EQ(PrintIl(*again),
              "tag PILFunc MedusanRxLineupModule::DoRecordCommon(int, ADC_SELECT, int, bool)\ncall Rec_960_0_160_0\n");
    // The transmit variant is another function.
    PILFunc withTx = rx.DoRecordAndEnableTx(960, ADC_SELECT_ADC0, 160);
    ASSERT_EQ(withTx->GetCalledFuncs().size(), 1u);
    EXPECT_EQ(withTx->GetCalledFuncs().begin()->first, "Rec_960_0_160_1");

    for (void (MedusanRxLineupModule::*hook)() :
         {&MedusanRxLineupModule::OnBuildSweepBegin, &MedusanRxLineupModule::OnBuildSweepEnd}) {
        (rx.*hook)();
        PILFunc next = rx.DoRecord(960, ADC_SELECT_ADC0, 160);
        EXPECT_EQ(next->GetCalledFuncs().size(), 1u);
        FreeCalled(*next);
    }
    FreeCalled(*first);
    FreeCalled(*withTx);
}

TEST(RxRecording, AFailedRecordingLeavesNoNameBehind)
{
    RxRig rig;
    MedusanRxLineupModule& rx = rig.rx();
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(CodeOf([&] { rx.DoRecord(100, ADC_SELECT_ADC0, 0); }), 0xA0001u);
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(CodeOf([&] { rx.DoRecord(960, ADC_SELECT_ADCW, 0); }), 0xE002Du);
}

TEST(RxRecording, TwoIdenticalRecordingsCompileWithTheBodyPlacedOnce)
{
    RxRig rig;
    MedusanRxLineupModule& rx = rig.rx();

    PILFunc once = ProgramStart();
    once->Add(rx.DoRecordAndEnableTx(960, ADC_SELECT_ADC0, 160));
    const std::size_t single = Instructions(rig, std::move(once));

    rx.OnBuildSweepBegin();
    PILFunc twice = ProgramStart();
    twice->Add(rx.DoRecordAndEnableTx(960, ADC_SELECT_ADC0, 160));
    twice->Add(rx.DoRecordAndEnableTx(960, ADC_SELECT_ADC0, 160));
    const std::size_t doubled = Instructions(rig, std::move(twice));
    // One more call, not another copy of the 16-command body.
    EXPECT_EQ(doubled, single + 1);

    // A call by name alone has nothing to link to.
    PILFunc orphan = ProgramStart();
    orphan->Add(rx.DoRecordAndEnableTx(960, ADC_SELECT_ADC0, 160));
    EXPECT_EQ(CodeOf([&] { Instructions(rig, std::move(orphan)); }), 0xE0017u);
}
