/*
 * Tests of the transmit lineup module: a rig built with two general-parameter rows overwritten by
 * SQL checks the traces the module raises and the IL it prints, and modules built straight from a
 * row check the codes raised before anything is bound. Collect appends every trace to a file-wide
 * vector through the scoped trace callback that each TxRig holds. The rig empties that vector once
 * Build has run, so each test sees only the traces of its own calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Modules/MedusanDigitalSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanInternalSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "golden_il/IlPrinter.h"
#include "modules/ChipRig.h"
#include "support/CodeOf.h"
#include "support/ScopedTraceCallback.h"

using TestSupport::CodeOf;

namespace {

struct Trace {
    int severity;
    std::string name;
    std::string text;
};
std::vector<Trace> traces;

void Collect(uint64_t, TRACE_SEVERITY_ENUM severity, const char* name, const char* text)
{
    traces.push_back({severity, name, text});
}

// The tracing member is initialized before this constructor body runs, so traces raised during
// Build reach Collect as well; clearing after Build leaves each test only the traces of its own
// calls.
struct TxRig : ChipTest::ChipRig {
    TxRig()
    {
        rows.modules.push_back(ChipTest::ModuleRow("M0_tx", "TxLineupModule"));
        // Both rows are queued before Build, the only call that follows them, so they are in place
        // when the rig builds the module.
        sql.push_back("UPDATE GeneralParametersTable SET ParamValue = '256' WHERE ParamKey = 'DigitalPllCloclInMhz'");
        sql.push_back("UPDATE GeneralParametersTable SET ParamValue = '0' WHERE ParamKey = 'SeqCodeBackwardCompetability'");
        Build();
        traces.clear();
    }
    TxLineupModule& tx() { return Module<TxLineupModule>("M0_tx"); }

    TestSupport::ScopedTraceCallback tracing{&Collect};
};

}  // namespace

TEST(TxLineup, InitializeTracesTheSlopeWordsItWrites)
{
    TxRig rig;
    rig.tx().setChirpRate(1.0, -1.0);
    rig.tx().Initialize();
    std::vector<std::string> slopes;
    // Only severity-3 traces from Initialize count; any other trace the call raises is ignored
    // here.
    for (const Trace& t : traces)
        if (t.name == "Initialize" && t.severity == 3)
            slopes.push_back(t.text);
    EXPECT_EQ(slopes, (std::vector<std::string>{"TX_FO_DDPhi1 65536", "TX_FO_DDPhi2 -65536"}));
}

TEST(TxLineup, AnAbsentGainKeySilencesItsLineupWithAWarningNamingTheKey)
{
    TxRig rig;
    const std::string silent = PrintIl(*rig.tx().Init_TX_MR({77.25, 3}, Korvat::RF_SOURCE_0, 31400, 31400, false));
    EXPECT_NE(silent.find("write 0x2003 0x0029"), std::string::npos) << silent;
    // Exactly one trace is expected: a severity-2 warning from Init_TX_MR naming both the
    // frequency and the group of the missing key.
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].severity, 2);
    EXPECT_EQ(traces[0].name, "Init_TX_MR");
    EXPECT_NE(traces[0].text.find("77.25"), std::string::npos) << traces[0].text;
    EXPECT_NE(traces[0].text.find("group 3"), std::string::npos) << traces[0].text;

    // The key now holds 0.0: asking again is no longer a surprise.
    traces.clear();
    EXPECT_EQ(PrintIl(*rig.tx().Init_TX_MR({77.25, 3}, Korvat::RF_SOURCE_0, 31400, 31400, false)), silent);
    EXPECT_TRUE(traces.empty());
    // A stored key warns nothing; a gain beyond any int amplitude reads as full scale.
    rig.tx().SetDigitalGainTable({1.0, 0}, 400.0);
    const std::string loud = PrintIl(*rig.tx().Init_TX_MR({1.0, 0}, Korvat::RF_SOURCE_1, 0, 0, false));
    EXPECT_NE(loud.find("write 0x2005 0x0000"), std::string::npos) << loud;
    EXPECT_TRUE(traces.empty());
}

TEST(TxLineup, NcoOperationsBeforeTheClockIsReadRaise)
{
    // The module is built from a row with no rig, so nothing is bound or read before these calls;
    // each one must raise 0xD0002 rather than go ahead.
    HWModuleInfo row{"M0_tx", "TxLineupModule", "", "Medusan:Chip:0", ""};
    TxLineupModule tx(row);
    EXPECT_EQ(CodeOf([&] { tx.Initialize(); }), 0xD0002);
    EXPECT_EQ(CodeOf([&] { tx.SetNCOFreq(Korvat::RF_SOURCE_0, 10.0, true, false); }), 0xD0002);
    EXPECT_EQ(CodeOf([&] { tx.SetNCOPhase(Korvat::RF_SOURCE_0, 1.0); }), 0xD0002);
}

TEST(TxLineup, SynthesizersOnTheLineupRaiseBeforeTheirModulesAreBound)
{
    HWModuleInfo digitalRow{"M0_d", "MedusanDigitalSynthModule", "RFSource=0;TxLineupModuleName=M0_tx",
                            "Medusan:Chip:0", ""};
    MedusanDigitalSynthModule digital(digitalRow);
    HWModuleInfo internalRow{"M0_i", "MedusanInternalSynthModule",
                             "NCOStartBandFrequencyInMHz=0;NCOBandWidthFrequencyInMHz=100", "Medusan:Chip:0", ""};
    MedusanInternalSynthModule internal(internalRow);
    bool above = false;
    // Both synthesizers are driven through ISynthModule, so the same two calls check each type's
    // overrides.
    for (ISynthModule* synth : {static_cast<ISynthModule*>(&digital), static_cast<ISynthModule*>(&internal)}) {
        EXPECT_EQ(CodeOf([&] { synth->Initialize(); }), 0xD0002);
        EXPECT_EQ(CodeOf([&] { synth->SetLoFrequency(5050.0, &above, false); }), 0xD0002);
    }
}
