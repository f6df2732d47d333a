// The chip's init and a tune, compiled on one compiler and run by the chip
// module's own sequencer on a software board that interprets the pages.
#include <gtest/gtest.h>

#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "modules/ChipRig.h"
#include "softboard/ManualClock.h"

namespace {

void RunPages(Sequencer& sequencer, SeqCompiler& compiler, SoftBoard::Chip& chip)
{
    for (auto& page : compiler.Pages()) {
        sequencer.LoadFirmware(*page);
        ASSERT_TRUE(sequencer.Run(0));
        ASSERT_TRUE(sequencer.WaitForSeqeuncerTermination(10));
        ASSERT_EQ(chip.Failure(), "");
    }
}

}  // namespace

TEST(AnalogSynthOnBoard, TheTuneProgramsThePllsOverTheChipsInit)
{
    SoftBoard::ManualClock clock;
    ChipTest::ChipRig rig;
    rig.rows.modules.push_back(ChipTest::ModuleRow("M0_synth", "MedusanAnalogSynthModule", "RFSource=0;SynthMode=0"));
    rig.Build();
    rig.Connect();
    SoftBoard::Chip& board = rig.Board("uid-1").GetChip();
    board.Interpret();
    auto& chip = rig.Module<MedusanModule>("M0_chip");
    Sequencer& sequencer = *chip.GetSequencer();

    SeqCompiler compiler;
    compiler.Compile(chip.Initialize(), 0x80000);
    RunPages(sequencer, compiler, board);
    EXPECT_EQ(board.Peek(0x4101), 0x1001);
    EXPECT_EQ(board.Peek(0x50C0), 0x0908);

    bool above = true;
    compiler.Compile(rig.Module<MedusanAnalogSynthModule>("M0_synth").SetLoFrequency(77012, &above, false), 0x80000);
    ASSERT_EQ(compiler.Pages().size(), 1u);
    RunPages(sequencer, compiler, board);

    struct Expect {
        uint16_t address, value;
    };
    for (const Expect& e : {
             Expect{0x5101, 0x9009},  // bias control 0: bits 0, 3, 12, 15 over the init's 0x1001
             Expect{0x40E0, 0x0F52},  // LO generation, band 1, written whole
             Expect{0x50D0, 0x00C0},  // PLL 0 divider 192
             Expect{0x40C3, 0x5000},  // PLL 1 fraction, high bits
             Expect{0x40C2, 0x6666},  // PLL 1 fraction, low bits
             Expect{0x40D1, 0x8085},  // PLL 1 on, VCO 2, fractional
             Expect{0x50C0, 0x4908},  // LDO code 2 into the init's CFG0 (bit 8 kept)
             Expect{0x40C0, 0x6908},  // LDO code 3
             Expect{0x50D2, 0x2803},  // calibration started at capacitor 5
             Expect{0x40D2, 0x3803},  // and at capacitor 7
         }) {
        SCOPED_TRACE(e.address);
        EXPECT_EQ(board.Peek(e.address), e.value);
    }
}
