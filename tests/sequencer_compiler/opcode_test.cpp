// Instruction words, their listing lines and the memory map they rely on.
#include <gtest/gtest.h>

#include "golden_il/IlScript.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/MemoryMap.h"
#include "Libraries/sequencer_compiler/SeqLabelTable.h"
#include "Libraries/sequencer_compiler/SeqOpcode.h"

namespace {

// The six bytes of a word, least significant first, as the listing shows them.
std::string Bytes(uint64_t word)
{
    // Six two-digit bytes with five spaces take 17 characters plus the terminator, which fits the
    // 32-char buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%02x %02x %02x %02x %02x %02x", unsigned(word & 0xFF), unsigned((word >> 8) & 0xFF),
                  unsigned((word >> 16) & 0xFF), unsigned((word >> 24) & 0xFF), unsigned((word >> 32) & 0xFF),
                  unsigned((word >> 40) & 0xFF));
    return text;
}

TEST(OpcodeTest, WriteWords)
{
    SeqLabelTable labels;
    SeqWrite param(0x80000, 5u);
    EXPECT_EQ(Bytes(param.word), "10 00 80 02 00 00");
    // The listing shows the parameter write to 0x80000 as DestAddr=0x0.
    EXPECT_EQ(param.Dump(labels),
              " 000000\t\t10 00 80 02 00 00\t\t Write\t DestType=Param, DestAddr=0x0, val =0x5, "
              "AddDestBaseAddr=False, IncDestBase=False\n");
    SeqWrite reg(0x50C0, 0x0908u);
    EXPECT_EQ(Bytes(reg.word), "00 60 28 84 04 00");
    EXPECT_TRUE(reg.isInstruction);
    EXPECT_EQ(reg.weight, 1u);

    SeqWrite rx(0x100004, 1u);
    // A destination of 0x100004 puts 2 in bits 4–5 of the word.
    EXPECT_EQ((rx.word >> 4) & 3u, 2u);
    SeqWrite base(7u);
    // The single-value form places the value at bit 23 on top of the fixed pattern 0x400050.
    EXPECT_EQ(base.word, 0x400050ull | (7ull << 23));
    SeqWrite bits(0x1000, 0x1254, 0x1234);
    // The three-argument form is listed as WriteBits, with its third argument shown as the Shadow
    // value.
    EXPECT_NE(bits.Dump(labels).find("WriteBits\t"), std::string::npos);
    EXPECT_NE(bits.Dump(labels).find(", Shadow:0x1234\n"), std::string::npos);

    // A destination of 0xC0000 raises 0x50010. One of 0x40000 raises 0xE001E, the same code
    // MemoryMap::Find raises for that address.
    EXPECT_EQ(CodeOf([] { SeqWrite(0xC0000, 1u); }), 0x50010);
    EXPECT_EQ(CodeOf([] { SeqWrite(0x40000, 1u); }), 0xE001E);
}

TEST(OpcodeTest, CopyWordsAndCompletion)
{
    SeqLabelTable labels;
    SeqCopy fromParam(0x1000, 0x80003);
    // A source of 0x80003 sets bit 23. A source of 0x3003 clears it and is placed at bit 25. A
    // source of 0x100000 raises 0x5000F, and a destination of 0xC0000 raises 0x50010.
    EXPECT_EQ((fromParam.word >> 23) & 1u, 1u);
    SeqCopy fromPc(0x71, 0x3003);
    EXPECT_EQ((fromPc.word >> 23) & 1u, 0u);
    EXPECT_EQ((fromPc.word >> 25) & 0xFFFFu, 0x3003u);
    EXPECT_EQ(CodeOf([] { SeqCopy(0x1000, 0x100000); }), 0x5000F);
    EXPECT_EQ(CodeOf([] { SeqCopy(0xC0000, 0x1000); }), 0x50010);

    SeqCopy names(std::string("dst"), std::string("src"));
    // A copy built from names starts with only the low word value 1 and needsCompletion set.
    // CompleteCompile then allocates parameters for both names in the table it is given.
    EXPECT_EQ(names.word, 1u);
    EXPECT_TRUE(names.needsCompletion);
    names.CompleteCompile(labels);
    // Sources complete first: "src" takes 0x80000, "dst" 0x80001.
    EXPECT_EQ(names.word, 1ull | (1ull << 4) | (1ull << 7) | (1ull << 23));
}

TEST(OpcodeTest, BranchWords)
{
    SeqLabelTable labels;
    SeqBranch ifNot, ifYes, orElse, ret, call;
    ifNot.IfSeqNot(1u);
    ifYes.SeqIf(1u);
    orElse.SeqElse(1u);
    ret.Return();
    EXPECT_EQ(ifNot.word, 4ull | (1ull << 4) | (1ull << 36) | (1ull << 39));
    // SeqElse produces the same word as SeqIf but weighs 1 instead of 4.
    EXPECT_EQ(orElse.word, ifYes.word);
    EXPECT_EQ(orElse.weight, 1u);
    EXPECT_EQ(ifYes.weight, 4u);
    EXPECT_EQ(ret.word, 4ull | (1ull << 38));

    call.Call("missing");
    // A call to an unknown name only fails at CompleteCompile, with 0x50011.
    EXPECT_EQ(CodeOf([&] { call.CompleteCompile(labels); }), 0x50011);
    labels.SetLabel("there", 0x12345);
    SeqBranch jump;
    jump.Jump("there");
    jump.CompleteCompile(labels);
    // The label value 0x12345 keeps only its low 16 bits, 0x2345, placed at bit 4.
    EXPECT_EQ(jump.word, 4ull | (0x2345ull << 4));
    labels.GetParamAddr("param");
    SeqBranch toParam;
    toParam.Jump("param");
    // A name that is a parameter rather than a label also raises 0x50011.
    EXPECT_EQ(CodeOf([&] { toParam.CompleteCompile(labels); }), 0x50011);
}

TEST(OpcodeTest, WaitAndConditionWords)
{
    SeqWait six(6, true, false);
    EXPECT_EQ(six.word, 0x2000000063ull);
    // A timed wait of 6 weighs 7, one more than its delay. A condition-only wait weighs 1.
    EXPECT_EQ(six.weight, 7u);
    SeqWait condition(0, false, true);
    EXPECT_EQ(condition.word, 3ull | (1ull << 36));
    EXPECT_EQ(condition.weight, 1u);

    SeqLabelTable labels;
    labels.SetLabel("balance_wait_0", 31);
    SeqWait balance("balance_wait_0");
    // The balance wait reads its count from the label at CompleteCompile, so a count of 31 gives
    // weight 32.
    balance.CompleteCompile(labels);
    EXPECT_EQ(balance.word, (31ull << 4) | 0x2000000003ull);
    EXPECT_EQ(balance.weight, 32u);

    SeqSetCondition lines(0x01000001);
    const std::string text = lines.Dump(labels);
    const std::string tabs(12, '\t');
    // One named line is listed for each set condition bit, each line indented by a space and 12
    // tabs.
    EXPECT_NE(text.find("SetCond 0x1000001\n " + tabs + "GPIO0_value\n " + tabs + "TimerGong1\n"), std::string::npos);
    SeqSetCondition count1(0x100000);
    // The mask is placed at bit 4 with low value 2: 0x100000 << 4 = 0x1000000, plus 2, gives
    // 0x1000002.
    EXPECT_EQ(count1.word, 0x1000002ull);
    EXPECT_NE(count1.Dump(labels).find("\n " + tabs + "Count1_compare\n"), std::string::npos);
}

TEST(OpcodeTest, ListingLines)
{
    SeqLabelTable labels;
    SeqStop stop;
    stop.address = 0x12;
    // A listing line holds the address in six hex digits, the six word bytes, then the mnemonic
    // and its fields.
    EXPECT_EQ(stop.Dump(labels), " 000012\t\t05 00 00 00 00 00\t\t Stop \n");
    SeqNop nop;
    EXPECT_EQ(nop.Dump(labels), " 000000\t\t06 00 00 00 00 00\t\t NOP \n");
    SeqWait six(6, true, false);
    EXPECT_EQ(six.Dump(labels),
              " 000000\t\t63 00 00 00 20 00\t\t Wait\t timerEnable=True,  ConditionEnable=False, delay=6 \n");
    SeqBranch call;
    call.Call("fn");
    call.weight = 12;
    // A call is listed with a line naming its target and weight before its own line.
    EXPECT_EQ(call.Dump(labels), "\n\t\t\t\t\t\t\t\t\t Call fn  [weight = 12]\n 000000\t\t04 00 00 00 20 00\t\t Branch\t "
                                 "jumpToAddr =0x0,  ConditionEnable=False, pullToAddr:False, branchOnFalse:False\n");
    EXPECT_EQ(SeqLabel("x").Dump(labels), "\t\t\tLabel x\n");
    EXPECT_EQ(SeqComment("why").Dump(labels), "\n\t\t\t\t why\n");
    // A very long label name is listed whole.
    SeqWrite labelled(0x80000, std::string(3000, 'n'));
    // A 3000-character name must appear whole, not cut to a fixed-size buffer.
    EXPECT_NE(labelled.Dump(labels).find(std::string(3000, 'n') + "\n"), std::string::npos);
}

TEST(MemoryMapTest, FindWindows)
{
    struct Case {
        uint32_t address;
        uint32_t attribute;  // 7: raises 0xE001E
    };
    // Each case that must raise 0xE001E is marked with attribute 7. These cases start attr at
    // BUS_RX_MEMORY so that its reset to BUS_NONE is visible. The neighbouring pairs 0x3FFF/0x4000
    // and 0x4FFF/0x5000 test window edges.
    const Case cases[] = {{0x3FFF, 4},    {0x4000, 5},   {0x4FFF, 5},    {0x5000, 6},     {0xFFFF, 6},
                          {0x80000, 3},   {0xC0000, 1},  {0x10FFFF, 0},  {0x10000, 7},    {0x40000, 7},
                          {0x90000, 7},   {0x110000, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        BusTypeAttr attr = BUS_RX_MEMORY;
        if (c.attribute == 7) {
            EXPECT_EQ(CodeOf([&] { MemoryMap::Instance().Find(c.address, attr); }), 0xE001E);
            EXPECT_EQ(attr, BUS_NONE);
        } else {
            MemoryMap::Instance().Find(c.address, attr);
            EXPECT_EQ(attr, c.attribute);
        }
    }
}

TEST(MemoryMapTest, FindWithName)
{
    std::string name;
    BusTypeAttr attr = BUS_NONE;
    ASSERT_TRUE(MemoryMap::Instance().FindWithName(0x3FFFF, name, attr));
    EXPECT_EQ(name, "RF2");
    EXPECT_EQ(attr, 6u);
    // FindWithName accepts 0x40000, which Find refuses.
    ASSERT_TRUE(MemoryMap::Instance().FindWithName(0x40000, name, attr));
    EXPECT_EQ(name, "Sequencer Program memory");
    ASSERT_TRUE(MemoryMap::Instance().FindWithName(0x17FFFF, name, attr));
    EXPECT_EQ(name, "Rx Memory");
    // Past 0x17FFFF it returns false and leaves the name from the previous call in place.
    EXPECT_FALSE(MemoryMap::Instance().FindWithName(0x180000, name, attr));
    EXPECT_EQ(name, "Rx Memory");
}

}  // namespace
