/*
 * Checks the static register table and the per-device map built from it. RegisterTable lists rows
 * with name, address, RF block and a record index, negative when the row has no map record;
 * FindRegister looks rows up by exact name. Reg__Struct__ stamps chip and device indices on its
 * records and finds them by address or name. Registers::GetInstance hands out one shared map whose
 * record values persist between calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Core/xCore/xCore.Shared/Modules/Registers.h"

namespace {

using Korvat::Hardware::FindRegister;
using Korvat::Hardware::RegisterInfo;
using Korvat::Hardware::RegisterTable;

// Takes the text before the first dot; a name without a dot yields the whole name because find
// returns npos.
std::string GroupOf(const RegisterInfo& r)
{
    const std::string_view name(r.name);
    return std::string(name.substr(0, name.find('.')));
}

TEST(RegisterTable, CountsOfNamesAddressesAndGroups)
{
    const auto table = RegisterTable();
    // 575 names share 571 addresses, so four addresses are named twice, and ten rows have no map
    // record (565 of 575); the group counts sum to 575.
    ASSERT_EQ(table.size(), 575u);

    std::set<std::string> names;
    std::set<int> addresses;
    std::map<std::string, int> perGroup;
    int inMap = 0;
    for (const RegisterInfo& r : table) {
        names.insert(r.name);
        addresses.insert(r.address);
        ++perGroup[GroupOf(r)];
        if (r.record >= 0) ++inMap;
    }
    EXPECT_EQ(names.size(), 575u);
    EXPECT_EQ(addresses.size(), 571u);
    EXPECT_EQ(inMap, 565);
    EXPECT_EQ(perGroup, (std::map<std::string, int>{
                            {"Config", 332}, {"SerDes", 48}, {"RF1", 102}, {"RF2", 93}}));
}

TEST(RegisterTable, AddressesLieInTheirGroupsBlocks)
{
    struct Range { int lo, hi; };
    // Config is split over four separate ranges, so a row only needs to fall in one of its group's
    // ranges; at() throws for a group missing from this map.
    const std::map<std::string, std::vector<Range>> blocks = {
        {"Config", {{0x2000, 0x206B}, {0x1000, 0x10C7}, {0x0000, 0x00B2}, {0x3000, 0x30A5}}},
        {"SerDes", {{0x6000, 0x602F}}},
        {"RF1", {{0x4000, 0x43F3}}},
        {"RF2", {{0x5000, 0x53E7}}},
    };
    for (const RegisterInfo& r : RegisterTable()) {
        SCOPED_TRACE(r.name);
        bool inside = false;
        for (const Range& range : blocks.at(GroupOf(r))) {
            inside = inside || (r.address >= range.lo && r.address <= range.hi);
        }
        EXPECT_TRUE(inside);
        // RF rows carry block 1 or 2 and all others 0xFF.
        EXPECT_EQ(r.rfBlock, GroupOf(r) == "RF1" ? 1 : GroupOf(r) == "RF2" ? 2 : 0xFF);
    }
}

TEST(RegisterTable, DumpOrderAndExpandedRuns)
{
    const auto table = RegisterTable();
    // The first row sits at 0x2000 rather than the lowest address, so the table follows dump
    // order, not address order.
    EXPECT_STREQ(table.front().name, "Config.TX_en");
    EXPECT_EQ(table.front().address, 0x2000);
    EXPECT_STREQ(table.back().name, "RF2.MULTICAST2_TR_STATUS");
    EXPECT_EQ(table.back().address, 0x53E7);

    // _hi printed before its lower-addressed _lo partner.
    EXPECT_LT(FindRegister("Config.TX_FO_DDPhi1_hi"), FindRegister("Config.TX_FO_DDPhi1_lo"));

    struct Case { const char* name; int address; };
    // Names from expanded runs, including both ends of the RX_MIU_PowerAccum and TR port runs,
    // must resolve to their computed addresses.
    for (const Case& c : {Case{"Config.RF_latch_timetorise", 0x0000},
                          Case{"Config.RX_CIC_N", 0x1020},
                          Case{"Config.RX_MIU_PowerAccum_high_0", 0x1072},
                          Case{"Config.RX_MIU_PowerAccum_low_23", 0x10B5},
                          Case{"Config.DEB_trig_comp9", 0x00A9},
                          Case{"Config.SEQ_stack_addr15", 0x3050},
                          Case{"SerDes.DEC_8B10B_INVALID_CODEWORD_LANE_7", 0x601F},
                          Case{"RF1.TR0_TR_CFG", 0x4000},
                          Case{"RF1.TR11_TR_STATUS", 0x40B7},
                          Case{"RF2.TR12_TR_GAIN", 0x5002},
                          Case{"RF2.TR22_TR_STATUS", 0x50A7},
                          Case{"RF2.TR23_CFG", 0x50B0},
                          Case{"RF2.TMUX_CHIP_VERSION", 0x50E7}}) {
        SCOPED_TRACE(c.name);
        const RegisterInfo* info = FindRegister(c.name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->address, c.address);
    }
    // Port 23 is named without the second TR_.
    EXPECT_EQ(FindRegister("RF2.TR23_TR_CFG"), nullptr);
    // Lookup is case-sensitive, and an empty name matches nothing.
    EXPECT_EQ(FindRegister("Config.tx_en"), nullptr);
    EXPECT_EQ(FindRegister(""), nullptr);
}

TEST(RegisterMap, RecordsKeysAndBlocks)
{
    Reg__Struct__ map(3, 5);
    EXPECT_EQ(map.chipIndex, 3);
    EXPECT_EQ(map.deviceIndex, 5);
    // 565 records but 561 address keys: the four doubled addresses collapse to one entry each.
    EXPECT_EQ(map.byAddress.size(), 561u);

    int rf1 = 0, rf2 = 0, other = 0;
    for (const RegBase__struct__& rec : map.records) {
        EXPECT_EQ(rec.chipIndex, 3);
        EXPECT_EQ(rec.deviceIndex, 5);
        // Each record's value pointer refers to its own value field, which is what readers of the
        // map go through.
        EXPECT_EQ(rec.valuePtr, &rec.value);
        rf1 += rec.rfBlock == 1;
        rf2 += rec.rfBlock == 2;
        other += rec.rfBlock == 0xFF;
    }
    // 97 + 88 + 380 = 565, the number of table rows with a record.
    EXPECT_EQ(rf1, 97);
    EXPECT_EQ(rf2, 88);
    EXPECT_EQ(other, 380);

    // Each table register in the map has its record at its own address.
    for (const RegisterInfo& r : RegisterTable()) {
        // Rows without a record exist only in the table.
        if (r.record < 0) continue;
        SCOPED_TRACE(r.name);
        EXPECT_EQ(map.records[r.record].address, r.address);
        EXPECT_EQ(map.records[r.record].rfBlock, r.rfBlock);
        EXPECT_EQ(map.Find(r.name), &map.records[r.record]);
    }
}

TEST(RegisterMap, RecordOrderPutsRfGroupsInTheirOwnOrder)
{
    Reg__Struct__ map(0, 0);
    struct Case { std::size_t index; const char* name; };
    // Config fills records 0 to 331 and SerDes 332 to 379; from 380 the RF records follow member
    // order, so RF2.XO_RCCAL_XO_CFG0 sits between the RF1 multicast masks and RF1.TR0.
    for (const Case& c : {Case{0, "Config.TX_en"},
                          Case{331, "Config.SEQ_deb_nibble_sel_hi"},
                          Case{379, "SerDes.FPGA_REF_CLK_BUF_CONFIG"},
                          Case{380, "RF1.LOGEN_RF1RF2_LOGEN_CFG"},
                          Case{389, "RF1.MULTICAST_MASK1_MC_MASK_0_15"},
                          Case{393, "RF1.MULTICAST_MASK2_MC_MASK_0_15"},
                          Case{397, "RF2.XO_RCCAL_XO_CFG0"},
                          Case{405, "RF1.TR0_TR_CFG"},
                          Case{465, "RF2.TR12_TR_CFG"},
                          Case{525, "RF2.CFG0_PLL_CFG0"},
                          Case{535, "RF1.PLL1_CFG0_PLL_CFG0"},
                          Case{545, "RF2.CFG0_LONET_BIAS"},
                          Case{564, "RF1.BIAS1_CFG1_BIAS_STATUS"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map.Find(c.name), &map.records[c.index]);
    }
}

TEST(RegisterMap, LookupEdgeCases)
{
    Reg__Struct__ map(0, 0);
    // Doubled addresses: the MASK2 record (later in member order) wins.
    for (int i = 0; i < 4; ++i) {
        const int address = 0x43F0 + i;
        SCOPED_TRACE(address);
        RegBase__struct__* rec = map.Find(address);
        ASSERT_NE(rec, nullptr);
        // Records 389 to 392 (MASK1) and 393 to 396 (MASK2) share 0x43F0 to 0x43F3; the address
        // index keeps the MASK2 ones.
        EXPECT_EQ(rec, &map.records[393 + i]);
        EXPECT_NE(map.Find(address), &map.records[389 + i]);
    }
    // Name lookup agrees with address lookup at the doubled address 0x43F2.
    EXPECT_EQ(map.Find("RF1.MULTICAST_MASK2_MC_MASK_32_37"), map.Find(0x43F2));

    // The multicast port registers are named in the table only.
    for (int address : {0x43E0, 0x43E7, 0x53E0, 0x53E7, 0x0008, 0xFFFF, -1}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(map.Find(address), nullptr);
    }
    EXPECT_NE(FindRegister("RF1.MULTICAST1_TR_CFG"), nullptr);
    EXPECT_EQ(map.Find("RF1.MULTICAST1_TR_CFG"), nullptr);
    EXPECT_EQ(map.Find("RF2.MULTICAST2_TR_STATUS"), nullptr);

    // Address 0 is a real key.
    ASSERT_NE(map.Find(0x0000), nullptr);
    EXPECT_EQ(map.Find(0x0000), map.Find("Config.RF_latch_timetorise"));
}

TEST(RegisterMap, ProcessInstanceKeepsValuesBetweenUses)
{
    Reg__Struct__& regs = Korvat::Hardware::Registers::GetInstance();
    // The shared instance reports chip and device index 0 and every record value zero at this
    // point.
    EXPECT_EQ(regs.chipIndex, 0);
    EXPECT_EQ(regs.deviceIndex, 0);
    for (const RegBase__struct__& rec : regs.records) EXPECT_EQ(rec.value, 0);

    // What device initialisation does: set a record, read it back by pointer.
    RegBase__struct__* rise = regs.Find(0x0000);
    rise->value = 0x10FF;
    RegBase__struct__* glue = regs.Find("Config.GLUE_address_msb");
    ASSERT_NE(glue, nullptr);
    EXPECT_EQ(glue->address, 0x0020);
    // 16 - 9 = 7, read back below through valuePtr.
    glue->value = 16 - 9;

    Reg__Struct__& again = Korvat::Hardware::Registers::GetInstance();
    // A second call returns the same object, with both writes still in place.
    EXPECT_EQ(&again, &regs);
    EXPECT_EQ(*again.Find(0x0000)->valuePtr, 0x10FF);
    EXPECT_EQ(*again.Find(0x0020)->valuePtr, 7);
}

TEST(RegisterMap, FirstUseFromManyThreadsBuildsOneInstance)
{
    std::vector<Reg__Struct__*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes only its own slot, so the vector needs no lock; joining before the
        // checks makes the writes visible.
        threads.emplace_back([&seen, i] { seen[i] = &Korvat::Hardware::Registers::GetInstance(); });
    }
    for (std::thread& t : threads) t.join();
    for (Reg__Struct__* p : seen) EXPECT_EQ(p, seen.front());
    // The instance every thread saw is fully built, with all 561 address keys.
    EXPECT_EQ(seen.front()->byAddress.size(), 561u);
}

}  // namespace
