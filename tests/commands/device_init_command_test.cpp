/*
 * Drives the device-init command over software boards and checks the bus log it leaves. The tests
 * cover the start order of pin, SRAM, supply and reset requests, the digital PLL writes for each
 * clock and its calibration waits, and the RC code reaching the filter and ports. They also cover
 * chip init table rows, the bound on the board init delay, a refused register write, and the TX
 * gain tables written by DMA. The fixture's Rows fills the rig from DbFixtures. Build binds the
 * command to the boards, scripts status reads, and routes PollClock sleeps into the bus log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Commands/DeviceInitCommand.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "Libraries/ProjectUtils/XException.h"
#include "dbfixtures/DeviceDb.h"
#include "model/RaisedBy.h"
#include "modules/ChipRig.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

using ModelTest::Raised;
using ModelTest::RaisedBy;

// The device database over software boards "uid-1", "uid-2", …, the real
// device-init command bound to them, and every wait noted in the bus log.
class DeviceInitTest : public testing::Test {
protected:
    // PollClock::Set in Build changes a global clock, so every test resets it on teardown.
    ~DeviceInitTest() override { PollClock::Reset(); }

    // A test that calls Rows first keeps its edited rows, because rowsSet stops Build from filling
    // them again.
    DeviceInitCommand& Build(int boards = 1)
    {
        if (!rowsSet)
            Rows(boards);
        // Board UIDs follow the count given here, so a test that called Rows(2) passes 2 here as
        // well.
        rig.boardUids.clear();
        for (int i = 1; i <= boards; ++i)
            rig.boardUids.push_back("uid-" + std::to_string(i));
        IInstrumentModel& model = rig.Build();
        init = dynamic_cast<DeviceInitCommand*>(model.GetDeviceCommandByAppName(DeviceInitCommand::APP_ID));
        EXPECT_NE(init, nullptr);
        init->AcquireDeviceResources(rig.Connect());
        // Every board's three status registers are scripted to read 3 so the start sequence's
        // polls can proceed; individual tests rescript one of them to take another path.
        for (const std::string& uid : rig.boardUids) {
            SoftBoard::Chip& chip = rig.Board(uid).GetChip();
            chip.ScriptReads(0x004A, {3});
            chip.ScriptReads(0x50C7, {3});
            chip.ScriptReads(0x40C7, {3});
        }
        // No real sleep happens: each wait is logged as "sleep <ms>" among the bus requests, so
        // tests can assert the order of waits and requests together.
        PollClock::Set({{}, [this](unsigned ms) { rig.bus.Note("sleep " + std::to_string(ms)); }});
        return *init;
    }
    void Rows(int boards)
    {
        rowsSet = true;
        rig.rows = DbFixtures::DeviceModelRows(boards);
        rig.boards = DbFixtures::DeviceChipTables(boards);
        rig.sql = {DbFixtures::DeviceInitTableSql(), DbFixtures::DeviceCommandTablesSql(boards)};
    }
    void General(const std::string& key, const std::string& value) { rig.rows.generalParameters.emplace_back(key, value); }
    MedusanModule& Chip(int i = 0) { return rig.Module<MedusanModule>("M00" + std::to_string(i) + "_Medusan"); }
    SoftBoard::Chip& Soft(const std::string& uid = "uid-1") { return rig.Board(uid).GetChip(); }
    std::vector<std::string> Requests() { return rig.bus.Requests(); }
    // The requests that match `prefix` at their start.
    std::vector<std::string> Only(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : Requests())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }

    ChipTest::ChipRig rig;
    DeviceInitCommand* init = nullptr;
    bool rowsSet = false;
};

TEST_F(DeviceInitTest, TwoBoardsComeUpPinsFirstThenTimingThenSuppliesThenReset)
{
    Rows(2);
    // A row for one board only, and the chip pin row the generator writes.
    rig.rows.gpios.push_back({"BOARD2_LED", "CypressGpio:uid-2:8", "1", "0"});
    DeviceInitCommand& command = Build(2);
    command.Initialize();
    rig.bus.ClearLog();
    command.InitializeAllConnectedDevices();

    std::vector<std::string> expected;
    // For each board, the map request comes first, then each GPIO row's direction and then its
    // value. "1 1/1 0" splits into "dir 1 1" (substr 0 to 3) and "gpio 1 0" (from index 4).
    for (int b = 1; b <= 2; ++b) {
        const std::string p = "b" + std::to_string(b) + " ";
        expected.push_back(p + "map 24");
        // Direction, then value, row by row; the chip pin row never.
        for (const char* row : {"1 1/1 0", "2 1/2 0", "3 1/3 1", "4 1/4 0", "5 1/5 1", "6 1/6 1"}) {
            const std::string r = row;
            expected.push_back(p + "dir " + r.substr(0, 3));
            expected.push_back(p + "gpio " + r.substr(4));
        }
        // The BOARD2_LED row, pin 8, goes to board 2 only, after the rows common to both boards.
        if (b == 2)
            expected.insert(expected.end(), {p + "dir 8 0", p + "gpio 8 1"});
    }
    // These requests come only after both boards' pins are set. Each step then goes to both boards
    // in turn, with supplies separated by 20 ms waits. Reset is driven low for 1 ms and back high,
    // followed by a 10 ms wait.
    expected.insert(expected.end(), {"b1 sram 1 2 3 4 5 6 7 8", "b2 sram 1 2 3 4 5 6 7 8", "b1 gpio 1 1",
                                     "b2 gpio 1 1", "sleep 20", "b1 gpio 2 1", "b2 gpio 2 1", "sleep 20", "sleep 20",
                                     "sleep 5", "b1 gpio 3 0", "b2 gpio 3 0", "sleep 1", "b1 gpio 3 1", "b2 gpio 3 1",
                                     "sleep 10"});
    EXPECT_THAT(Requests(), ElementsAreArray(expected));
}

TEST_F(DeviceInitTest, PowerAndResetBeforeInitializeFailAndSendNothing)
{
    DeviceInitCommand& command = Build();
    rig.bus.ClearLog();
    // Without Initialize, both calls raise 0xD0002 and nothing reaches the bus.
    EXPECT_EQ(RaisedBy([&] { command.ExtResetAllMedusan(); }).code, 0xD0002u);
    EXPECT_EQ(RaisedBy([&] { command.ExtEnablePowerSuppy({rig.Link("uid-1")}); }).code, 0xD0002u);
    EXPECT_THAT(Requests(), ElementsAre());
}

TEST_F(DeviceInitTest, SystemPllParametersByClock)
{
    DeviceInitCommand& command = Build();
    struct Case {
        int clock;
        std::vector<std::string> writes;
    };
    // Only writes to 0x0041, 0x0044 and 0x0047 are compared; other writes in the "0x004" range are
    // filtered out. 640 and 480 differ at 0x0044 and 0x0047.
    for (const Case& c : {Case{640, {"b1 write 0x0041 0x00C0", "b1 write 0x0044 0x0001", "b1 write 0x0047 0x0800"}},
                          Case{480, {"b1 write 0x0041 0x00C0", "b1 write 0x0044 0x0005", "b1 write 0x0047 0x0000"}}}) {
        rig.bus.ClearLog();
        command.ExtConfigureDigitalPll(Chip(), c.clock);
        std::vector<std::string> writes;
        for (const std::string& line : Only("b1 write 0x004"))
            if (line.rfind("b1 write 0x0041", 0) == 0 || line.rfind("b1 write 0x0044", 0) == 0 ||
                line.rfind("b1 write 0x0047", 0) == 0)
                writes.push_back(line);
        EXPECT_EQ(writes, c.writes) << c.clock;
    }
    rig.bus.ClearLog();
    // An unsupported clock raises 0xE003E with the clock as its reason text, before any request is
    // sent.
    const Raised bad = RaisedBy([&] { command.ExtConfigureDigitalPll(Chip(), 500); });
    EXPECT_EQ(bad.code, 0xE003Eu);
    EXPECT_EQ(bad.reasonText, "500");
    EXPECT_THAT(Requests(), ElementsAre());
}

TEST_F(DeviceInitTest, SystemPllCalibrationGetsOneMoreWait)
{
    DeviceInitCommand& command = Build();
    // Scripted values are consumed one per read. With 1, 3, 3, the five log entries after the
    // first read of 0x004A must alternate reads with 10 ms waits.
    Soft().ScriptReads(0x004A, {1, 3, 3});
    rig.bus.ClearLog();
    command.ExtConfigureDigitalPll(Chip(), 640);
    const std::vector<std::string> log = Requests();
    const auto first = std::find(log.begin(), log.end(), "b1 read 0x004A");
    ASSERT_NE(first, log.end());
    EXPECT_THAT(std::vector<std::string>(first, first + 5),
                ElementsAre("b1 read 0x004A", "sleep 10", "b1 read 0x004A", "sleep 10", "b1 read 0x004A"));

    // When the status reads 1, configuration ends in 0xE003F with reason "1"; when it reads 2, it
    // ends in 0xE0040.
    Soft().ScriptReads(0x004A, {1});
    const Raised never = RaisedBy([&] { command.ExtConfigureDigitalPll(Chip(), 640); });
    EXPECT_EQ(never.code, 0xE003Fu);
    EXPECT_EQ(never.reasonText, "1");
    Soft().ScriptReads(0x004A, {2});
    EXPECT_EQ(RaisedBy([&] { command.ExtConfigureDigitalPll(Chip(), 640); }).code, 0xE0040u);
}

TEST_F(DeviceInitTest, RcCalibrationCodeReachesTheFilterAndEveryPort)
{
    DeviceInitCommand& command = Build();
    // field takes the 3-bit field at bit position low of a soft-chip register. trConfig maps ports
    // 0 to 11 to 0x4000 + 0x10·port and ports 12 to 23 to 0x5000 + 0x10·(port − 12); for example,
    // port 13 maps to 0x5010.
    const auto field = [&](uint32_t address, int low) { return (Soft().Peek(address) >> low) & 7; };
    const auto trConfig = [](int port) { return port < 12 ? 0x4000 + 0x10 * port : 0x5000 + 0x10 * (port - 12); };

    // With 0x50F7 reading 0x0029, the filter field at bit 12 of 0x40E1 and bits 3 to 5 of every
    // port register hold 5. Bit 7 of each port's register + 3 is also set.
    Soft().ScriptReads(0x50F7, {0x0029});
    command.ExtConfigureRf(Chip());
    EXPECT_EQ(field(0x40E1, 12), 5);
    for (int port = 0; port < 24; ++port) {
        EXPECT_EQ(field(trConfig(port), 3), 5) << port;
        EXPECT_EQ(Soft().Peek(trConfig(port) + 3) & 0x80, 0x80) << port;
    }

    // The port registers are cleared first, so the second run proves that a read of 0x0028 writes
    // 4 to the filter and nothing to any port.
    for (int port = 0; port < 24; ++port)
        Soft().Poke(trConfig(port), 0);
    Soft().ScriptReads(0x50F7, {0x0028});
    command.ExtConfigureRf(Chip());
    EXPECT_EQ(field(0x40E1, 12), 4);
    for (int port = 0; port < 24; ++port)
        EXPECT_EQ(Soft().Peek(trConfig(port)), 0) << port;

    // Unlocked RF PLLs end the set-up quietly, before the digital reset.
    Soft().ScriptReads(0x40C7, {1});
    rig.bus.ClearLog();
    command.ExtConfigureRf(Chip());
    EXPECT_THAT(Only("b1 write 0x50C1"), ElementsAre());
}

// Each table row holds "address:value" in hex, so "4112:0001" becomes a single write of 0x0001 to
// 0x4112.
TEST_F(DeviceInitTest, ChipInitTableRowsAreWrittenAndAMalformedOneFails)
{
    Rows(1);
    rig.sql = {DbFixtures::DeviceInitTableSql({{"a", "4112:0001"}}), DbFixtures::DeviceCommandTablesSql(1)};
    DeviceInitCommand& command = Build();
    rig.bus.ClearLog();
    command.ExtInitMedusanRegisters(Chip());
    EXPECT_THAT(Only("b1 write"), ElementsAre("b1 write 0x4112 0x0001"));
}

TEST_F(DeviceInitTest, ChipInitValueWithoutColonFails)
{
    Rows(1);
    rig.sql = {DbFixtures::DeviceInitTableSql({{"a", "4112"}}), DbFixtures::DeviceCommandTablesSql(1)};
    DeviceInitCommand& command = Build();
    // A value with no colon raises 0xD0005.
    EXPECT_EQ(RaisedBy([&] { command.ExtInitMedusanRegisters(Chip()); }).code, 0xD0005u);
}

// The rows the chip module's own init table refuses are refused here the same
// way, and nothing of the table reaches the chip (a row read as 0 would have
// written register 0x0000).
class ChipInitRowTest : public DeviceInitTest, public testing::WithParamInterface<const char*> {};

TEST_P(ChipInitRowTest, ARowThatIsNotHexadecimalFailsTheStartWithTheChipModulesError)
{
    const std::string bad = GetParam();
    Rows(1);
    rig.sql = {DbFixtures::DeviceInitTableSql({{"a", "4112:0001"}, {"b", bad}}), DbFixtures::DeviceCommandTablesSql(1)};
    DeviceInitCommand& command = Build();
    command.Initialize();
    command.InitializeAllConnectedDevices();
    rig.bus.ClearLog();
    // The full table is checked before the first write, so the valid first row 4112:0001 is not
    // written either. The error text is the whole bad row.
    const Raised raised = RaisedBy([&] { command.InitializeAllConnectedMedusans(); });
    EXPECT_EQ(raised.code, 0xD0004u);
    EXPECT_EQ(raised.reasonText, bad);
    EXPECT_THAT(Only("b1 write 0x4112"), ElementsAre());
    EXPECT_THAT(Only("b1 write 0x0000 0x0908"), ElementsAre());
}

INSTANTIATE_TEST_SUITE_P(Rows, ChipInitRowTest, testing::Values("zz:0908", "4112:zz", ":0908"));

// A wait outside 0 to 60 s is refused before the first request; its bounds
// pass.
struct DelayCase {
    // Text passed as paramBoardInitDelay, in milliseconds as it appears in the sleep log.
    const char* delay;
    // Whether the start must refuse the value.
    bool refused;
};

// gtest prints each case as its delay text, not as raw bytes.
void PrintTo(const DelayCase& c, std::ostream* out)
{
    *out << c.delay;
}

class BoardInitDelayTest : public DeviceInitTest, public testing::WithParamInterface<DelayCase> {};

TEST_P(BoardInitDelayTest, ADelayOutsideItsBoundIsRefusedBeforeAnyBoardRequest)
{
    const DelayCase c = GetParam();
    Rows(1);
    General("paramBoardInitDelay", c.delay);
    DeviceInitCommand& command = Build();
    command.Initialize();
    rig.bus.ClearLog();
    // A refused delay raises 0xE naming the parameter before any request is sent. An accepted one
    // shows up as a wait; for example, 60000 appears as "sleep 60000".
    const Raised raised = RaisedBy([&] { command.InitializeAllConnectedDevices(); });
    if (c.refused) {
        EXPECT_EQ(raised.code, 0xEu);
        EXPECT_NE(raised.reasonText.find("paramBoardInitDelay"), std::string::npos) << raised.reasonText;
        EXPECT_THAT(Requests(), ElementsAre());
    } else {
        EXPECT_EQ(raised.code, 0u);
        EXPECT_THAT(Requests(), testing::Contains("sleep " + std::string(c.delay)));
    }
}

// Besides 60001, both -1 and 4294967295, the largest 32-bit unsigned value, are refused; the
// bounds 0 and 60000 pass.
INSTANTIATE_TEST_SUITE_P(Delays, BoardInitDelayTest,
                         testing::Values(DelayCase{"-1", true}, DelayCase{"4294967295", true},
                                         DelayCase{"60001", true}, DelayCase{"60000", false},
                                         DelayCase{"0", false}));

TEST_F(DeviceInitTest, ARefusedRegisterWriteFailsTheStart)
{
    DeviceInitCommand& command = Build();
    command.Initialize();
    command.InitializeAllConnectedDevices();
    // The fault added to uid-1 makes the chip start fail at its first register write, which raises
    // 0xD0001 with the address 0x0041 as reason.
    SoftBoard::Fault refuse;
    refuse.opcode = 0;
    refuse.code = 1;
    rig.Board("uid-1").AddFault(refuse);
    const Raised failed = RaisedBy([&] { command.InitializeAllConnectedMedusans(); });
    EXPECT_EQ(failed.code, 0xD0001u);
    EXPECT_EQ(failed.reasonText, "0x0041");
}

class TxGainTest : public DeviceInitTest, public testing::WithParamInterface<std::tuple<int, int, bool>> {};

TEST_P(TxGainTest, TablesAreProgrammedUnderPolicyOneOrTwoOrSeparation)
{
    // Tables are written under policy 1 or 2, or under policy 3 once separation is on; policy 3
    // without separation writes none.
    const auto [policy, separation, programmed] = GetParam();
    Rows(1);
    General("GainPolicy", std::to_string(policy));
    General("DigitalGainSeperation_Enable", std::to_string(separation));
    General("SeqCodeBackwardCompetability", "0");
    DeviceInitCommand& command = Build();
    command.Initialize();
    command.InitializeAllConnectedDevices();
    rig.bus.ClearLog();
    command.InitializeAllConnectedMedusans();
    if (!programmed) {
        EXPECT_THAT(Only("b1 dma-write"), ElementsAre());
        return;
    }
    // Two DMA writes of 168 words go to 0xC0000 and 0xD0000, and both memories must hold the same
    // words, including four zero words at the end.
    EXPECT_THAT(Only("b1 dma-write"), ElementsAre("b1 dma-write 0xC0000 168", "b1 dma-write 0xD0000 168"));
    for (uint32_t memory : {0xC0000u, 0xD0000u}) {
        const std::vector<uint16_t> words = Soft().PeekWords(memory, 168);
        EXPECT_THAT(std::vector<uint16_t>(words.begin(), words.begin() + 4), ElementsAre(31400, 0, 31400, 0));
        EXPECT_EQ(words[4], 27985);
        EXPECT_EQ(words[80], 3140);
        EXPECT_EQ(words[160], 314);
        EXPECT_THAT(std::vector<uint16_t>(words.begin() + 164, words.end()), ElementsAre(0, 0, 0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TxGainTest,
                         testing::Values(std::make_tuple(3, 0, false), std::make_tuple(1, 0, true),
                                         std::make_tuple(2, 0, true), std::make_tuple(3, 1, true)));

}  // namespace
