/*
 * Tests the receive and transmit gain commands on a GainRig. Per-port rows are matched by port and
 * by a frequency range that strictly holds the frequency, falling back to the default row. Matches
 * are turned into gain steps kept in a plan keyed by port, range and step. The plan exists only
 * under gain policy 1 or 2 and after Initialize; policies 0 and 3 leave it off. Set instead writes
 * a step's codes through the TR module of the port's chip. Every test builds its own rig, so
 * policy and LO port come from its general parameters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/RxGainCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TxGainCommand.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "commands/GainRig.h"
#include "dbfixtures/DbFixtures.h"
#include "golden_il/IlPrinter.h"
#include "model/RaisedBy.h"

namespace {

using CommandTest::GainRig;
using CommandTest::GainTables;
using ModelTest::RaisedBy;
using Korvat::Utils::PowerRatioUnit;

// Shorthand for the unit argument of the Set and SetRxGainTable calls.
constexpr auto dB = PowerRatioUnit::Db;


// dynamic_cast to a reference throws std::bad_cast if the app id names a command of another class.
template <typename C>
C& Command(IInstrumentModel& model, const char* appId)
{
    return dynamic_cast<C&>(*model.GetSequencerCommandByAppName(appId));
}

// Specific rows of TX port 0 between 1 and 3 GHz for RX ports 1 to 5.
TEST(RxGainCommand, PlannedStepsFollowTheGainInDbClampedAtTheMinimum)
{
    // At 2 GHz, 0 dB maps to step 11, -3 dB to 10 and -4 dB to 9, while -33 and -40 dB both clamp
    // at step 0.
    GainRig rig("1");
    GainTables tables;
    const std::vector<double> gains{0, -3, -4, -33, -40};
    for (int r = 1; r <= 5; ++r)
        tables.rxRows.push_back({0, double(r), 1000, 3000, gains[r - 1]});
    auto& rx = Command<RxGainCommand>(rig.Build(tables), "M0_RxGain");
    rx.Initialize();
    rx.SetRxGainTable({1, 2, 3, 4, 5}, {0}, 2.0, dB);

    const std::vector<double> steps{11, 10, 9, 0, 0};
    for (int r = 1; r <= 5; ++r) {
        SCOPED_TRACE(r);
        const RxAnalogSetGainValues value = rx.GetRxGainValue(r, 0, 2.0);
        EXPECT_EQ(value.rxPort, r);
        EXPECT_EQ(value.gainStep, steps[r - 1]);
        // Matched by range under policy 1: no other TX port need be tried.
        EXPECT_FALSE(value.keepSearching);
        EXPECT_FALSE(value.portsOnly);
    }
}

TEST(RxGainCommand, OnlyRangesStrictlyHoldingTheFrequencyMatchElseTheDefaultRow)
{
    GainRig rig("1");
    GainTables tables;
    tables.rxDefault = -6;
    tables.rxRows = {{0, 1, 1000, 3000, -3}};
    auto& rx = Command<RxGainCommand>(rig.Build(tables), "M0_RxGain");
    rx.Initialize();
    struct Case {
        double tx, rx, f;
        double stop, start, gain;
    };
    // The 1000 to 3000 MHz row matches only strictly inside its range. At 1.0 or 3.0 GHz, and for
    // RX port 2 with no row, the default (-1, -1, -6) comes back. A match returns its range in
    // GHz, 1.0 to 3.0.
    for (const Case& c : {Case{0, 1, 2.0, 3.0, 1.0, -3}, Case{0, 1, 1.0, -1, -1, -6}, Case{0, 1, 3.0, -1, -1, -6},
                          Case{0, 2, 2.0, -1, -1, -6}, Case{0, 2, 2.0, -1, -1, -6}}) {
        SCOPED_TRACE(std::to_string(c.rx) + " at " + std::to_string(c.f));
        const GainRange range = rx.RxGain_Get(c.tx, c.rx, c.f);
        EXPECT_EQ(range.stop, c.stop);
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.gain, c.gain);
    }
    // The default's plan key carries -1, -1 at every frequency.
    rx.SetRxGainTable({2}, {0}, 2.5, dB);
    ASSERT_EQ(rx.Plan().size(), 1u);
    // The default row's -6 dB is planned as step 9 under range -1, -1.
    EXPECT_EQ(rx.Plan().begin()->first, RxGainCommand::PlanKey(0, 2, -1, -1, 9));
}

TEST(RxGainCommand, SpecificGainsOfOneRxPortMustAgreeWhileDefaultsGiveWay)
{
    GainRig rig("1");
    GainTables tables;
    tables.rxDefault = -9;
    // RX 2: TX 0 and TX 1 disagree. RX 3: a default (TX 0) then a specific
    // gain (TX 1). RX 4: a specific (TX 0) then a default (TX 1).
    tables.rxRows = {{0, 2, 1000, 3000, -3}, {1, 2, 1000, 3000, -6}, {1, 3, 1000, 3000, -3}, {0, 4, 1000, 3000, -3}};
    auto& rx = Command<RxGainCommand>(rig.Build(tables), "M0_RxGain");
    rx.Initialize();

    // RX 3 and RX 4 are each planned for TX 0 and TX 1, giving four entries; a default and a
    // specific gain for one RX port don't conflict.
    rx.SetRxGainTable({3, 4}, {0, 1}, 2.0, dB);
    EXPECT_EQ(rx.Plan().size(), 4u);

    // RX 2 has -3 dB for TX 0 and -6 dB for TX 1, so the second raises 0x50000 after TX 0's step
    // 10 entry has already been added.
    const auto raised = RaisedBy([&] { rx.SetRxGainTable({2}, {0, 1}, 2.0, dB); });
    EXPECT_EQ(raised.code, 0x50000u);
    // The entry planned before the conflict stays.
    EXPECT_EQ(rx.Plan().count(RxGainCommand::PlanKey(0, 2, 1.0, 3.0, 10)), 1u);
    EXPECT_EQ(rx.Plan().size(), 5u);
}

TEST(RxGainCommand, TheLoTransmissionPortOfEveryChipIsSkipped)
{
    // With port 6 as the LO transmission port, TX 30 (index 30 mod 24 = 6) is skipped and its
    // lookup raises 0x18. Without the parameter, TX 30 plans the default's step 11, just like 31.
    for (const char* lo : {"6", ""}) {
        SCOPED_TRACE(lo);
        GainRig rig("1");
        if (*lo)
            rig.General("MC_RX_LO_transmission_port", lo);
        auto& rx = Command<RxGainCommand>(rig.Build({}), "M0_RxGain");
        rx.Initialize();
        rx.SetRxGainTable({1}, {30, 31}, 2.0, dB);
        EXPECT_EQ(RaisedBy([&] { rx.GetRxGainValue(1, 30, 2.0); }).code, *lo ? 0x18u : 0u);
        EXPECT_EQ(rx.GetRxGainValue(1, 31, 2.0).gainStep, 11);
    }
}

// A port text that reads as no int is refused rather than truncated, and
// leaves the plan off.
TEST(RxGainCommand, ALoTransmissionPortOutsideTheIntsIsRefused)
{
    // Neither "nan" nor "1e10" fits an int. Initialize raises 0x12, so SetRxGainTable then finds
    // no plan and raises 0xD0002.
    for (const char* lo : {"nan", "1e10"}) {
        SCOPED_TRACE(lo);
        GainRig rig("1");
        rig.General("MC_RX_LO_transmission_port", lo);
        auto& rx = Command<RxGainCommand>(rig.Build({}), "M0_RxGain");
        EXPECT_EQ(RaisedBy([&] { rx.Initialize(); }).code, 0x12u);
        EXPECT_EQ(RaisedBy([&] { rx.SetRxGainTable({1}, {0}, 2.0, dB); }).code, 0xD0002u);
    }
}

// Rows for 5 to 6 GHz at -3 dB and 1 to 3 GHz at -6 dB. Under policy 2, and at 8 GHz under either
// policy, the lookup returns the 1 to 3 GHz step 9 with portsOnly set, not the in-range step 10.
TEST(RxGainCommand, PolicyTwoAndUnmatchedFrequenciesTakeThePairsFirstEntry)
{
    GainTables tables;
    tables.rxRows = {{0, 1, 5000, 6000, -3}, {0, 1, 1000, 3000, -6}};
    for (const char* policy : {"1", "2"}) {
        SCOPED_TRACE(policy);
        GainRig rig(policy);
        auto& rx = Command<RxGainCommand>(rig.Build(tables), "M0_RxGain");
        rx.Initialize();
        rx.SetRxGainTable({1}, {0}, 5.5, dB);
        rx.SetRxGainTable({1}, {0}, 2.0, dB);
        // 5.5 GHz holds under policy 1 only; 8 GHz nowhere.
        const RxAnalogSetGainValues inRange = rx.GetRxGainValue(1, 0, 5.5);
        EXPECT_EQ(inRange.gainStep, *policy == '1' ? 10 : 9);
        EXPECT_EQ(inRange.portsOnly, *policy != '1');
        const RxAnalogSetGainValues outside = rx.GetRxGainValue(1, 0, 8.0);
        EXPECT_EQ(outside.gainStep, 9);
        EXPECT_TRUE(outside.portsOnly);
        EXPECT_TRUE(outside.keepSearching);
    }
}

TEST(RxGainCommand, PerPortOperationsNeedAnInitializeUnderPolicyOneOrTwo)
{
    // Under policy 3, Initialize returns IL holding only its tag. It sizes LastAnalogGains to 24
    // entries ending in -1 but leaves the per-port table null, so every per-port call raises
    // 0xD0002.
    GainRig rig("3");
    auto& rx = Command<RxGainCommand>(rig.Build({}), "M0_RxGain");
    EXPECT_EQ(RaisedBy([&] { rx.RxGain_Get(0, 1, 2.0); }).code, 0xD0002u);
    PILFunc init = rx.Initialize();
    EXPECT_EQ(PrintIl(*init), "tag virtual PILFunc RxGainCommand::Initialize()\n");
    EXPECT_EQ(rx.LastAnalogGains().size(), 24u);
    EXPECT_EQ(rx.LastAnalogGains().at(23), -1);
    EXPECT_EQ(rx.Get_RxGainPerPort(), nullptr);
    EXPECT_EQ(RaisedBy([&] { rx.SetRxGainTable({1}, {0}, 2.0, dB); }).code, 0xD0002u);
    EXPECT_EQ(RaisedBy([&] { rx.GetRxGainValue(1, 0, 2.0); }).code, 0xD0002u);
}

TEST(GainCommands, AMissingDefaultRowIsRefusedAtInitialize)
{
    // Under policy 2, neither command initializes without its default row; both raise 0x30001.
    GainRig rig("2");
    GainTables tables;
    tables.rxDefaultRow = false;
    tables.txDefaultRow = false;
    IInstrumentModel& model = rig.Build(tables);
    EXPECT_EQ(RaisedBy([&] { Command<RxGainCommand>(model, "M0_RxGain").Initialize(); }).code, 0x30001u);
    EXPECT_EQ(RaisedBy([&] { Command<TxGainCommand>(model, "M0_TxGain").Initialize(); }).code, 0x30001u);
}

TEST(RxGainCommand, GetRxGainValueOfAnUnplannedPairRaisesCode24)
{
    GainRig rig("1");
    auto& rx = Command<RxGainCommand>(rig.Build({}), "M0_RxGain");
    rx.Initialize();
    // The exception is caught directly so the description can be checked too: code 24 (0x18) has
    // no text of its own.
    try {
        rx.GetRxGainValue(1, 0, 2.0);
        FAIL();
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x18u);
        EXPECT_EQ(e.Description(), "Error isn't recognized: 24");
    }
}

// Another instrument's table of the same name, attached earlier, must not
// be read: sqlite resolves an unqualified name in attach order.
TEST(GainCommands, PerPortTablesAreReadFromTheInstrumentsOwnNamespace)
{
    GainRig rig("1");
    GainTables tables;
    tables.rxDefault = -3;
    tables.txDefault = -2;
    tables.rxRows = {{0, 1, 1000, 3000, -6}};
    tables.txRows = {{0, 1000, 3000, -4}};
    IInstrumentModel& model = rig.Build(tables);
    GainTables other;
    other.rxDefault = -30;
    other.txDefault = -20;
    other.rxRows = {{0, 1, 1000, 3000, -33}};
    other.txRows = {{0, 1000, 3000, -22}};
    // The other tables go straight into globals.db. The expected values below are the rig's own
    // (-6 and -3 for RX, -4 and -2 for TX), never the other set's -33, -30, -22 or -20.
    for (const std::string& statement : other.Sql())
        DbFixtures::ExecSql(rig.Folder() + "/globals.db", statement);
    // The connection sees the new tables once it reads globals again.
    Database::GetInstance()->ExecuteQuery("SELECT count(*) FROM globals.sqlite_master;");

    auto& rx = Command<RxGainCommand>(model, "M0_RxGain");
    auto& tx = Command<TxGainCommand>(model, "M0_TxGain");
    rx.Initialize();
    tx.Initialize();
    EXPECT_EQ(rx.RxGain_Get(0, 1, 2.0).gain, -6);
    EXPECT_EQ(rx.RxGain_Get(0, 2, 2.0).gain, -3);
    EXPECT_EQ(tx.TxGain_Get(0, 2.0).gain, -4);
    EXPECT_EQ(tx.TxGain_Get(1, 2.0).gain, -2);
    // Each row yields its start and stop in MHz, default row first: (-1, -1) and then (1000,
    // 3000).
    EXPECT_EQ(rx.GetStartAndStopFreqsSteps(), (std::vector<double>{-1, -1, 1000, 3000}));
    EXPECT_EQ(tx.GetStartAndStopFreqsSteps(), (std::vector<double>{-1, -1, 1000, 3000}));
}

TEST(GainCommands, StartAndStopOfAnEmptyTableIsRefused)
{
    // With no rows and no default rows, reading the frequencies raises 0x30001 under policy 3 as
    // well.
    GainRig rig("3");
    GainTables tables;
    tables.rxDefaultRow = false;
    tables.txDefaultRow = false;
    IInstrumentModel& model = rig.Build(tables);
    EXPECT_EQ(RaisedBy([&] { Command<RxGainCommand>(model, "M0_RxGain").GetStartAndStopFreqsSteps(); }).code,
              0x30001u);
    EXPECT_EQ(RaisedBy([&] { Command<TxGainCommand>(model, "M0_TxGain").GetStartAndStopFreqsSteps(); }).code,
              0x30001u);
}

// Port 5's register 0x4052: hiGain at bit 11, the code at bits 0 to 3; the
// TX codes at bits 8, 9 and 4 to 7.
TEST(GainCommands, SetWritesTheStepsCodesThroughThePortsTrModule)
{
    GainRig rig("3");
    IInstrumentModel& model = rig.Build({});
    auto& rx = Command<RxGainCommand>(model, "M0_RxGain");
    // Worked codes for the expectations below: hiGain at bit 11 turns step 7 into 0x0807. TX key
    // 12 puts paGain 2 at bits 8 and 9 (0x0200) and drvGain 12 at bits 4 to 7 (0x00C0), giving
    // 0x02C0 in port 3's register 0x4032.
    auto& tx = Command<TxGainCommand>(model, "M0_TxGain");

    // 10 log10(2) = 3.01: key 3.
    EXPECT_EQ(PrintIl(*rx.Set(5, 2.0, PowerRatioUnit::Linear)),
              "tag _SetRxGainPerPort_Port_5_Gain_2_\nwrite 0x4052 0x0003\nlabel RX analog gain stabilization\n");
    // Step 7 sets hiGain; port 29 is index 5 too.
    EXPECT_EQ(PrintIl(*rx.Set(29, 7.5, dB)),
              "tag _SetRxGainPerPort_Port_29_Gain_7.5_\nwrite 0x4052 0x0807\nlabel RX analog gain stabilization\n");
    // Key 12: paGain 2, drvGain 12.
    EXPECT_EQ(PrintIl(*tx.Set(3, 12, dB)),
              "tag _SetTxGainPerPort_Port_3_Gain_12_\nwrite 0x4032 0x02C0\nlabel TX analog gain stabilization\n");

    struct Case {
        const char* name;
        double gain;
        int port;
        ErrorsList code;
    };
    // A 15 dB gain has no step row, and a NaN gain likewise raises 0x3000E. Port 48 lies beyond
    // the rig's ports 0 to 47 and raises 0x3000F. Both commands behave the same.
    for (const Case& c : {Case{"step without a row", 15, 3, 0x3000E}, Case{"unknown port", 0, 48, 0x3000F},
                          Case{"nan gain", std::nan(""), 3, 0x3000E}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RaisedBy([&] { rx.Set(c.port, c.gain, dB); }).code, c.code);
        EXPECT_EQ(RaisedBy([&] { tx.Set(c.port, c.gain, dB); }).code, c.code);
    }
    // The limits reported are 24 for the RX maximum and 0 for the TX minimum.
    EXPECT_EQ(rx.GetMaxPortNumber(), 24);
    EXPECT_EQ(tx.GetMinPortNumber(), 0);
}

TEST(GainCommands, APortOnAChipWithoutTrModuleIsRefused)
{
    GainRig rig("3");
    // Port 60 sits on chip 1, which has no TR module row, so Set raises 0xE004E naming Chip_1.
    rig.rows.ports.emplace_back("60", "Port:Chip:1:0");
    IInstrumentModel& model = rig.Build({});
    const auto raised = RaisedBy([&] { Command<RxGainCommand>(model, "M0_RxGain").Set(60, 0, dB); });
    EXPECT_EQ(raised.code, 0xE004Eu);
    EXPECT_EQ(raised.reasonText, "no TRModule on chip Chip_1");
    EXPECT_EQ(RaisedBy([&] { Command<TxGainCommand>(model, "M0_TxGain").Set(60, 0, dB); }).code, 0xE004Eu);
}

// The trace callback is a plain function with no context, so the Init_TX_MR texts it sees are
// collected in this file-level vector.
std::vector<std::string> lineupWarnings;
void CollectLineupWarnings(uint64_t, TRACE_SEVERITY_ENUM, const char* name, const char* text)
{
    if (std::string(name) == "Init_TX_MR")
        lineupWarnings.push_back(text);
}

TEST(TxGainCommand, TheWeakestPortSetsTheGroupsDigitalGainAndEachPortItsStep)
{
    GainRig rig("1");
    GainTables tables;
    // Ports 1 and 2 hold -10 and -40 dB between 1 and 3 GHz, with no digital gain yet.
    tables.txRows = {{1, 1000, 3000, -10}, {2, 1000, 3000, -40}};
    IInstrumentModel& model = rig.Build(tables);
    auto& tx = Command<TxGainCommand>(model, "M0_TxGain");
    tx.Initialize();

    // Before any digital gain the analog part is hugely negative.
    tx.SetTxGainTable(1, 2.0, dB, 0);
    EXPECT_EQ(tx.GetTxGainValue(1, 2.0).gainStep, 0);

    // With digital gain over ports 1 and 2, the minimum becomes -12 and both ports are then
    // replanned at 2 GHz.
    tx.SetMinimumDigitalGainTable({1, 2}, 2.0, 0, 3);
    EXPECT_EQ(tx.GetMinimumDigitalGain(), -12);
    tx.SetTxGainTable(1, 2.0, dB, 0);
    tx.SetTxGainTable(2, 2.0, dB, 0);
    // Port 1 now has steps 0 and 14 in one range: the lowest comes first.
    EXPECT_EQ(tx.GetTxGainValue(1, 2.0).gainStep, 0);
    EXPECT_EQ(tx.Plan().count(TxGainCommand::PlanKey(1, 1.0, 3.0, 14)), 1u);
    const TxAnalogSetGainValues second = tx.GetTxGainValue(2, 2.0);
    EXPECT_EQ(second.txPort, 2);
    EXPECT_EQ(second.gainStep, 0);

    // The lineup holds the group's gain at that frequency only.
    TraceClass::AddTraceCallback(&CollectLineupWarnings);
    auto& lineup = rig.Module<TxLineupModule>("M0_tx");
    // With {2.0, 3}, Init_TX_MR traces no warning; with {2.0, 4} it traces exactly one.
    lineup.Init_TX_MR({2.0, 3}, Korvat::RF_SOURCE_0, 0, 0, true);
    EXPECT_TRUE(lineupWarnings.empty());
    lineup.Init_TX_MR({2.0, 4}, Korvat::RF_SOURCE_0, 0, 0, true);
    EXPECT_EQ(lineupWarnings.size(), 1u);
}

TEST(TxGainCommand, PlanLookupsAndRefusals)
{
    GainRig rig("2");
    GainTables tables;
    tables.txDefault = -4;
    tables.txRows = {{1, 1000, 3000, -10}};
    auto& tx = Command<TxGainCommand>(rig.Build(tables), "M0_TxGain");
    tx.Initialize();
    EXPECT_EQ(tx.LastAnalogGains().size(), 24u);

    // A zero minimum stays 0. An empty port list raises 0xE003A and keeps the previous minimum.
    tx.SetMinimumDigitalGainTable({1}, 2.0, 0, 0);
    EXPECT_EQ(tx.GetMinimumDigitalGain(), 0);
    const auto empty = RaisedBy([&] { tx.SetMinimumDigitalGainTable({}, 2.0, 0, 1); });
    EXPECT_EQ(empty.code, 0xE003Au);
    EXPECT_EQ(tx.GetMinimumDigitalGain(), 0);

    // A frequency on the edge falls back to the default row, as stored.
    const GainRange edge = tx.TxGain_Get(1, 3.0);
    EXPECT_EQ(edge.stop, -1);
    EXPECT_EQ(edge.gain, -4);
    tx.SetTxGainTable(1, 2.0, dB, 0);
    // Outside every range: the port's first entry.
    EXPECT_EQ(tx.GetTxGainValue(1, 9.0).gainStep, 9);
    // Port 7 was never planned, so the lookup raises 0x18 with the reason "TX port 7".
    const auto missing = RaisedBy([&] { tx.GetTxGainValue(7, 2.0); });
    EXPECT_EQ(missing.code, 0x18u);
    EXPECT_EQ(missing.reasonText, "TX port 7");
}

TEST(TxGainCommand, OtherPoliciesLeaveThePlanOff)
{
    // Under policy 0, Initialize returns only its tag and leaves LastAnalogGains empty, unlike
    // policy 3's 24 entries.
    GainRig rig("0");
    auto& tx = Command<TxGainCommand>(rig.Build({}), "M0_TxGain");
    EXPECT_EQ(PrintIl(*tx.Initialize()), "tag virtual PILFunc TxGainCommand::Initialize()\n");
    EXPECT_TRUE(tx.LastAnalogGains().empty());
    EXPECT_EQ(tx.Get_TxGainPerPort(), nullptr);
    EXPECT_EQ(RaisedBy([&] { tx.SetMinimumDigitalGainTable({1}, 2.0, 0, 0); }).code, 0xD0002u);
    EXPECT_EQ(RaisedBy([&] { tx.GetTxGainValue(1, 2.0); }).code, 0xD0002u);
}

TEST(TxGainCommand, TheTxLineupParameterMustNameATxLineup)
{
    GainRig rig("1");
    // Column 3 of the command row holds its parameters. Pointing TxLineupModule at the TR module
    // makes the build itself raise 0xE004E.
    rig.rows.sequencerCommands.back()[3] = "TxLineupModule=M0_tr";
    EXPECT_EQ(RaisedBy([&] { rig.Build({}); }).code, 0xE004Eu);
}

}  // namespace
