/*
 * Checks how RegisterField writes into a RegisterBase and the 32-bit unsigned pair. SetValue keeps
 * the low width bits of its value, shifts them into place, replaces those bits of the register's
 * value and adds them to its touched mask, and Assign acts as one full-width write. Every layout
 * class expanded from RegisterLayouts.def is compared with its row and, for fixed-address classes,
 * with the address FindRegister gives. Later tests write through generated fields to pin shared
 * and overlapping layouts; a field holds only width, shift and a register pointer, so all state
 * lives in the register.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Modules/RegisterBase.h"
#include "Core/xCore/xCore.Shared/Modules/Registers.h"
#include "Core/xCore/xCore.Shared/Modules/Regs.h"

namespace {

// One SetValue call: a field of width bits starting at bit shift, written with value.
struct FieldStep {
    int width;
    int shift;
    int value;
};

// Steps run in order on one register, so later steps see earlier bits; touched starts from the
// constructor, not from startValue.
struct Case {
    const char* what;
    uint16_t startValue;
    std::vector<FieldStep> steps;
    uint16_t wantValue;
    uint16_t wantTouched;
};

TEST(RegisterField, SetValueMasksShiftsAndMarksTouched)
{
    // Traced: width 3 keeps 15 & 0x7 = 7, shifted by 5 gives 0xE0; 0x1F5 keeps 0x5 at bit 8 =
    // 0x500 but touches all of 0xF00; 0xF at shift 14 is 0x3C000, of which the 16-bit register
    // keeps 0xC000. Touched follows the field's bits, not the bits that end up set.
    const Case cases[] = {
        {"width 3 at 5 set to 15", 0, {{3, 5, 15}}, 0x00E0, 0x00E0},
        {"then bit 0", 0, {{3, 5, 15}, {1, 0, 1}}, 0x00E1, 0x00E1},
        {"zero still touches", 0xFFFF, {{4, 4, 0}}, 0xFF0F, 0x00F0},
        {"-1 fills the field", 0, {{2, 1, -1}}, 0x0006, 0x0006},
        {"bits past 15 dropped", 0, {{4, 14, 15}}, 0xC000, 0xC000},
        {"whole register", 0, {{16, 0, -1}}, 0xFFFF, 0xFFFF},
        {"value wider than field", 0, {{4, 8, 0x1F5}}, 0x0500, 0x0F00},
        {"rewrite clears old bits", 0, {{4, 4, 0xF}, {4, 4, 0x2}}, 0x0020, 0x00F0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegisterBase reg(0x1234);
        reg.value = c.startValue;
        for (const FieldStep& s : c.steps) {
            // A temporary field per step is enough because it only points at reg.
            RegisterField field{s.width, s.shift, &reg};
            field.SetValue(s.value);
        }
        EXPECT_EQ(reg.value, c.wantValue);
        EXPECT_EQ(reg.touched, c.wantTouched);
        // Writing a field must leave the address unchanged.
        EXPECT_EQ(reg.address, 0x1234);
    }
}

TEST(RegisterField, AssignSetsEverythingLikeAFullWidthField)
{
    RegisterBase a(0x10), b(0x10);
    // Both paths must yield value 0xFFFF and a fully set touched mask.
    a.Assign(0xFFFF);
    RegisterField{16, 0, &b}.SetValue(-1);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.touched, b.touched);

    RegisterBase c;
    c.Assign(0x0012);
    EXPECT_EQ(c.value, 0x0012);
    // Assign marks all 16 bits even though most of the value is zero.
    EXPECT_EQ(c.touched, 0xFFFF);
}

TEST(RegisterField, UnsignedTwinKeepsAll32Bits)
{
    RegisterBaseUnsignedInt reg(7);
    RegisterFieldUnsignedInt{4, 14, &reg}.SetValue(15);
    EXPECT_EQ(reg.value, 0x3C000u);
    EXPECT_EQ(reg.touched, 0x3C000u);

    // 0xF << 30 keeps only bits 30 and 31, 0xC0000000, which join the earlier 0x3C000.
    RegisterFieldUnsignedInt{4, 30, &reg}.SetValue(15);  // top two bits fall off
    EXPECT_EQ(reg.value, 0xC003C000u);
    EXPECT_EQ(reg.touched, 0xC003C000u);

    RegisterBaseUnsignedInt whole;
    // A 32-bit width must still give a touched mask with all 32 bits set.
    RegisterFieldUnsignedInt{32, 0, &whole}.SetValue(0xDEADBEEF);
    EXPECT_EQ(whole.value, 0xDEADBEEFu);
    EXPECT_EQ(whole.touched, 0xFFFFFFFFu);
}

// One checker for every layout class: the 150 classes expand to calls, not to
// copies of the checks (which made this unit very slow to compile).
void CheckLayout(const char* name, const RegisterBase& reg, const RegisterField* fields, std::size_t count,
                 int address, const std::vector<RegisterFieldShape>& shape, bool inTable)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(reg.address, address);
    // ASSERT so a count mismatch stops before fields[i] is read past count.
    ASSERT_EQ(count, shape.size());
    EXPECT_EQ(reg.value, 0);
    EXPECT_EQ(reg.touched, 0);
    for (std::size_t i = 0; i < shape.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields[i].width, shape[i].width);
        EXPECT_EQ(fields[i].shift, shape[i].shift);
        // Each field must point back at the register object it belongs to.
        EXPECT_EQ(fields[i].reg, &reg);
        // Every field must fit inside the 16-bit register.
        EXPECT_LE(shape[i].width + shape[i].shift, 16);
    }
    // Shared layouts have no address of their own, so only named classes are looked up.
    if (inTable) {
        const auto* info = Korvat::Hardware::FindRegister(name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->address, address);
    }
}

// Every layout class is built as its row says and sits at the address the
// register table gives for the same name.
TEST(RegisterLayouts, EveryClassMatchesItsRowAndTheTable)
{
    int classes = 0;
// FIELD expands to a braced pair with a trailing comma, so a row's field list becomes the
// initializer list passed as shape.
#define FIELD(width, shift) {width, shift},
#define LAYOUT(block, name, registerAddress, fieldList)                                          \
    {                                                                                            \
        ++classes;                                                                               \
        Regs::block::name reg;                                                                   \
        CheckLayout(#block "." #name, reg, reg.fields, reg.kFieldCount, registerAddress, {fieldList}, true); \
    }
// Shared classes take their address at construction; 0x5111 is passed in and then checked back.
#define SHARED_LAYOUT(block, name, fieldList)                                                    \
    {                                                                                            \
        ++classes;                                                                               \
        Regs::block::name reg(0x5111);                                                           \
        CheckLayout(#block "::" #name, reg, reg.fields, reg.kFieldCount, 0x5111, {fieldList}, false); \
    }
#include "Core/xCore/xCore.Shared/Modules/RegisterLayouts.def"
#undef SHARED_LAYOUT
#undef LAYOUT
#undef FIELD
    // Guards against the .def include expanding to nothing, which would let every check pass
    // without running.
    EXPECT_GT(classes, 100);
}

TEST(RegisterLayouts, SharedBiasClassServesBothRfBlocks)
{
    // The same class composes RF1.BIAS1_CFG1_BIAS_RX_EN and RF2.CFG1_BIAS_RX_EN.
    for (const char* name : {"RF1.BIAS1_CFG1_BIAS_RX_EN", "RF2.CFG1_BIAS_RX_EN"}) {
        SCOPED_TRACE(name);
        const auto* info = Korvat::Hardware::FindRegister(name);
        ASSERT_NE(info, nullptr);
        Regs::RF::BIAS::CFG1_BIAS_RX_EN rxEn(info->address);
        // Traced: field 3 is one bit at bit 3, 1 << 3 = 0x8; field 12 spans two bits, 2 << 12 =
        // 0x2000, touching 0x3000; so value 0x2008 and touched 0x3008 at either address.
        rxEn.fields[3].SetValue(1);   // port 3 (or 15) of the block
        rxEn.fields[12].SetValue(2);  // (2, 12)
        EXPECT_EQ(rxEn.value, 0x2008);
        EXPECT_EQ(rxEn.touched, 0x3008);
    }
    EXPECT_EQ(Korvat::Hardware::FindRegister("RF1.BIAS1_CFG1_BIAS_RX_EN")->address, 0x4111);
    EXPECT_EQ(Korvat::Hardware::FindRegister("RF2.CFG1_BIAS_RX_EN")->address, 0x5111);
}

TEST(RegisterLayouts, RepeatedFieldsWriteTheSameBits)
{
    Regs::Config::GPIO_out_write_hi gpio;
    ASSERT_EQ(gpio.kFieldCount, 3u);
    // Fields 1 and 2 cover bits 8 to 14: writing 0x01 through field 2 clears the 0x7E00 left by
    // field 1, while touched keeps the union 0x7F00.
    gpio.fields[1].SetValue(0x7F);
    gpio.fields[2].SetValue(0x01);  // the later write of the same bits wins
    EXPECT_EQ(gpio.value, 0x0100);
    EXPECT_EQ(gpio.touched, 0x7F00);

    Regs::RF1::LONET_RF1RF2_LONET_RF1_CFG0 lonet;
    EXPECT_EQ(lonet.address, 0x40F0);
    // Field 0 holds the low 12 bits and field 1 the top four, so 0xABC and 0xD combine to 0xDABC.
    lonet.fields[0].SetValue(0xABC);
    lonet.fields[1].SetValue(0xD);
    EXPECT_EQ(lonet.value, 0xDABC);
}

}  // namespace
