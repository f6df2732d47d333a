/*
 * Tests MedusanModule::DumpRegisters against a simulated board. The fixture builds and connects a
 * ChipRig and pokes a known value into every register-table address. Each test then reads back the
 * dump file, the bus log or the board's request count. The file holds one CRLF-terminated "name =
 * 0x%4X" line per table entry, in table order. A refused read stops the dump and leaves the lines
 * before it in the file. A file that cannot be created fails before the board gets any request.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/Registers.h"
#include "Core/xCore/xCore.Shared/Protocol/ProtocolReq.h"
#include "Core/xCore/xCore.Shared/Protocol/WireBytes.h"
#include "modules/ChipRig.h"
#include "support/CodeOf.h"

using ChipTest::ChipRig;
using TestSupport::CodeOf;

namespace {

// A value per address that differs between neighbours, with the dump's
// formatting cases at fixed places.
uint16_t ValueAt(uint16_t address)
{
    // Three addresses hold formatting cases: 0xE1 shows space padding in the %4X field, 0 prints
    // as a lone 0, and 0xABCD fills all four digits. Other addresses get a product that wraps to
    // 16 bits, so neighbours differ.
    switch (address) {
    case 0x2000: return 0x00E1;
    case 0x2021: return 0x0000;
    case 0x2020: return 0xABCD;
    default: return static_cast<uint16_t>(address * 0x9E37u + 0x1234u);
    }
}

std::string Line(const char* name, uint16_t value)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s = 0x%4X\r\n", name, static_cast<unsigned>(value));
    return text;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    // Splits after each CRLF and keeps it in each piece, so pieces compare equal to Line() output.
    // Text after the last CRLF becomes a final piece without one.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

class RegisterDumpTest : public testing::Test {
protected:
    RegisterDumpTest()
    {
        rig.Build();
        rig.Connect();
        // Every table entry's address on board uid-1 gets its ValueAt value, so an address listed
        // twice simply gets the same value twice.
        for (const auto& reg : Korvat::Hardware::RegisterTable())
            rig.Board("uid-1").GetChip().Poke(reg.address, ValueAt(reg.address));
    }
    MedusanModule& chip() { return rig.Module<MedusanModule>("M0_chip"); }
    std::string File(const char* name) const { return rig.Folder() + "/" + name; }

    // Read requests the board got for `address`.
    int ReadsOf(uint32_t address)
    {
        int reads = 0;
        // Counts memory-read requests in the log for 0x01 whose 32-bit field at byte 12 is the
        // address. Transfers shorter than 16 bytes are skipped, so Get32 reads only inside the
        // bytes.
        for (const SoftBoard::Transfer& t : rig.bus.Log(0x01))
            if (t.opcode == OP_MEM_READ && t.bytes.size() >= 16 && WireBytes::Get32(t.bytes.data() + 12) == address)
                ++reads;
        return reads;
    }

    ChipRig rig;
};

}  // namespace

TEST_F(RegisterDumpTest, EveryRegisterIsReadFromTheChipInTableOrder)
{
    chip().DumpRegisters(File("dumpRegs_uid-1_0.txt"));
    const std::vector<std::string> lines = Lines(TestSupport::ReadFile(File("dumpRegs_uid-1_0.txt")));
    ASSERT_EQ(lines.size(), Korvat::Hardware::kRegisterCount);
    // %4X pads with spaces, so 0xE1 prints as "0x  E1" and 0 as "0x   0".
    EXPECT_EQ(lines[0], "Config.TX_en = 0x  E1\r\n");
    EXPECT_EQ(lines[12], "Config.TX_FO_DDPhi1_hi = 0x   0\r\n");
    EXPECT_EQ(lines[13], "Config.TX_FO_DDPhi1_lo = 0xABCD\r\n");

    std::size_t i = 0;
    for (const auto& reg : Korvat::Hardware::RegisterTable()) {
        SCOPED_TRACE(reg.name);
        // The RF status register reads "not busy" and the sequencer status
        // "stopped", whatever they hold.
        const uint16_t want = reg.address == 0x0003 || reg.address == 0x3002 ? 0 : ValueAt(reg.address);
        EXPECT_EQ(lines[i++], Line(reg.name, want));
    }
    // Both names of a doubled address come from reads of their own.
    EXPECT_EQ(ReadsOf(0x43F0), 2);
    // An address listed once is read once.
    EXPECT_EQ(ReadsOf(0x2000), 1);
    const std::string text = TestSupport::ReadFile(File("dumpRegs_uid-1_0.txt"));
    EXPECT_NE(text.find(Line("RF1.MULTICAST_MASK1_MC_MASK_0_15", ValueAt(0x43F0))), std::string::npos);
    EXPECT_NE(text.find(Line("RF1.MULTICAST_MASK2_MC_MASK_0_15", ValueAt(0x43F0))), std::string::npos);
}

TEST_F(RegisterDumpTest, AFailedReadLeavesTheLinesBeforeIt)
{
    // The fault refuses the k-th read request after the current count. So k - 1 lines are written,
    // and the last one is table entry k - 2; with k = 1 the file is empty.
    for (uint32_t k : {1u, 7u, 40u}) {
        SCOPED_TRACE(k);
        SoftBoard::Board& board = rig.Board("uid-1");
        // Clearing first drops the previous iteration's fault, so only the fault for the current k
        // is active.
        board.ClearFaults();
        // The first lines are plain registers: one request each.
        board.AddFault(SoftBoard::Fault{.kind = SoftBoard::Fault::Kind::Refuse, .opcode = OP_MEM_READ,
                                        .nth = board.Requests() + k, .code = 9});
        const std::string file = File("partial.txt");
        EXPECT_EQ(CodeOf([&] { chip().DumpRegisters(file); }), 0x10003u);
        const std::vector<std::string> lines = Lines(TestSupport::ReadFile(file));
        ASSERT_EQ(lines.size(), k - 1);
        if (k > 1) {
            const auto& last = Korvat::Hardware::RegisterTable()[k - 2];
            EXPECT_EQ(lines.back(), Line(last.name, ValueAt(last.address)));
        }
    }
}

TEST_F(RegisterDumpTest, AFileThatCannotBeCreatedFailsBeforeAnyRead)
{
    // The request count is taken before the call and must not change, which shows the file is
    // opened before any register is read.
    const uint32_t before = rig.Board("uid-1").Requests();
    int32_t reason = 0;
    EXPECT_EQ(CodeOf([&] { chip().DumpRegisters(File("missing/dump.txt")); }, &reason), 0x20006u);
    EXPECT_EQ(rig.Board("uid-1").Requests(), before);
}
