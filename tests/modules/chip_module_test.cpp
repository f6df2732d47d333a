/*
 * Tests the MedusanModule chip module: power flags read from its parameter text, refusal of IL
 * before its model resources exist, parsing of init-table values, and how chips choose their
 * board's init table and device link. BuildChip makes a lone module through HWModulesBuilder.
 * ChipRig builds a whole model from database rows and SQL edits, and its later Connect call
 * attaches devices. Error codes are checked with CodeOf or RaisedBy, and IL is checked through its
 * PrintIl text.
 */
#include <gtest/gtest.h>

#include "Core/xCore/xCore.Shared/Model/HWModulesBuilder.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "golden_il/IlPrinter.h"
#include "modules/ChipRig.h"
#include "support/CodeOf.h"
#include "model/RaisedBy.h"

using ChipTest::ChipRig;
using ChipTest::ModuleRow;
using TestSupport::CodeOf;

namespace {

using ModelTest::Raised;
using ModelTest::RaisedBy;

// Builds one chip from a single row with app ID M0_chip. The default address has three
// colon-separated parts; the tests below show that a two-part address, or one not starting with
// Medusan, makes Build throw.
std::unique_ptr<IHWModule> BuildChip(const std::string& params, const std::string& address = "Medusan:Chip:0")
{
    HWModuleInfo row{"M0_chip", "MedusanModule", params, address, ""};
    return HWModulesBuilder().Build(row);
}

}  // namespace

TEST(ChipModule, PowerFlagsAreOnOnlyForTheExactTextOn)
{
    struct Case {
        const char* params;
        bool adc0, adcw, dac1, dac2;
    };
    // Traced from the cases: a missing key keeps its default (ADC0, DAC1 and DAC2 on, ADCW off).
    // Only the exact text On turns a flag on. Values such as on, ON, 1, Off and "On " with a
    // trailing space all turn it off.
    for (const Case& c : {Case{"", true, false, true, true}, Case{"ADC0=on", false, false, true, true},
                          Case{"ADC0=1;ADCW=On", false, true, true, true},
                          Case{"DAC1=Off;DAC2=ON;ADCW=On ", true, false, false, false}}) {
        SCOPED_TRACE(c.params);
        auto module = BuildChip(c.params);
        auto& chip = dynamic_cast<MedusanModule&>(*module);
        EXPECT_EQ(chip.IsADC0On(), c.adc0);
        EXPECT_EQ(chip.IsADCWOn(), c.adcw);
        EXPECT_EQ(chip.IsDAC1On(), c.dac1);
        EXPECT_EQ(chip.IsDAC2On(), c.dac2);
        // A module that is built but not connected has neither a sequencer nor a device.
        EXPECT_EQ(chip.GetSequencer(), nullptr);
        EXPECT_EQ(chip.GetMedusanDevice(), nullptr);
    }
    // A wrong first address part and a missing third part fail the build with the same code.
    EXPECT_EQ(CodeOf([] { BuildChip("", "Port:Chip:0:1"); }), 0x80006u);
    EXPECT_EQ(CodeOf([] { BuildChip("", "Medusan:Chip"); }), 0x80006u);
}

TEST(ChipModule, IlBeforeTheModelPhaseIsRefused)
{
    auto module = BuildChip("");
    auto& chip = dynamic_cast<MedusanModule&>(*module);
    // A module built alone has not acquired its model resources, so Initialize throws, and the
    // reason text carries the module's app ID.
    const Raised init = RaisedBy([&] { chip.Initialize(); });
    EXPECT_EQ(init.code, 0xD0002u);
    EXPECT_EQ(init.reasonText, "M0_chip: model resources not acquired");
    EXPECT_EQ(CodeOf([&] { chip.InitializeParametersFromMedusanInitTable(); }), 0xD0002u);
}

TEST(ChipModule, InitValuesThatAreNotAnAddressAndAValueAreRefused)
{
    struct Case {
        const char* value;
        ErrorsList code;
    };
    // Values without exactly one colon, or with an empty or non-hex side, fail Initialize with one
    // code. A 0x/0X prefix, lowercase hex and leading spaces are accepted; the last two cases both
    // print write 0x40C0 0x0908.
    for (const Case& c : {Case{"40C0:", 0xD0004}, Case{"40C0", 0xD0004}, Case{"40C0:0908:1", 0xD0004},
                          Case{":0908", 0xD0004}, Case{"zz:0908", 0xD0004}, Case{"40C0:zz", 0xD0004},
                          Case{"0x40c0:0X0908", 0}, Case{" 40C0: 908", 0}}) {
        SCOPED_TRACE(c.value);
        ChipRig rig;
        // The first key: nothing after it may be read.
        rig.sql = {std::string("UPDATE Chip_MedusanInitTable SET InitParamAddressAndValue = '") + c.value +
                   "' WHERE InitParamName = 'RF1.BIAS1_CFG0_BIAS_CTRL0'"};
        rig.Build();
        auto& chip = rig.Module<MedusanModule>("M0_chip");
        // A code of 0 means Initialize did not throw, and only then is the table's IL printed and
        // searched for the normalised write.
        EXPECT_EQ(CodeOf([&] { chip.Initialize(); }), c.code);
        if (c.code == 0) {
            const std::string il = PrintIl(*chip.InitializeParametersFromMedusanInitTable());
            EXPECT_NE(il.find("\nwrite 0x40C0 0x0908\n"), std::string::npos) << il;
        }
    }
}

TEST(ChipModule, AMissingInitKeyFailsInTheTable)
{
    ChipRig rig;
    // Removing one key's row fails Initialize with its own code, distinct from the malformed-value
    // code above.
    rig.sql = {"DELETE FROM Chip_MedusanInitTable WHERE InitParamName = 'RF2.PLL0_CFG1_PLL_VCOCAL'"};
    rig.Build();
    EXPECT_EQ(CodeOf([&] { rig.Module<MedusanModule>("M0_chip").Initialize(); }), 0x3000Fu);
}

TEST(ChipModule, ChipsReadTheInitTableOfTheirOwnBoard)
{
    ChipRig rig;
    // M1_chip sits on board Chip like M0_chip, while M2_chip names board Other, which gets an
    // alias row and a table set of its own.
    rig.rows.modules.push_back(ModuleRow("M1_chip", "MedusanModule", "", "Medusan:Chip:1"));
    rig.rows.modules.push_back(ModuleRow("M2_chip", "MedusanModule", "", "Medusan:Other:0"));
    rig.rows.aliases.push_back({"Other", "T"});
    rig.boardUids = {"uid-1", "uid-2"};
    DbFixtures::ChipTables other = DbFixtures::DefaultChipTables("Other");
    // Only the Other board's copy of one key changes, so its chip's IL differs from the default
    // tables' write 0x4101 0x1001.
    for (auto& [key, value] : other.init)
        if (key == "RF1.BIAS1_CFG0_BIAS_CTRL0")
            value = "4101:BEEF";
    rig.boards.push_back(other);
    rig.Build();

    const std::string chip0 = PrintIl(*rig.Module<MedusanModule>("M0_chip").InitializeParametersFromMedusanInitTable());
    const std::string chip1 = PrintIl(*rig.Module<MedusanModule>("M1_chip").InitializeParametersFromMedusanInitTable());
    const std::string chip2 = PrintIl(*rig.Module<MedusanModule>("M2_chip").InitializeParametersFromMedusanInitTable());
    // Two chips on the same board print identical init IL, so the board named in the address
    // decides which table is read.
    EXPECT_EQ(chip0, chip1);
    EXPECT_NE(chip0.find("write 0x4101 0x1001\n"), std::string::npos);
    EXPECT_NE(chip2.find("write 0x4101 0xBEEF\n"), std::string::npos);

    // Connect links M0 and M1 to uid-1 and M2 to uid-2, and a connected chip gets a sequencer.
    rig.Connect();
    EXPECT_EQ(rig.Module<MedusanModule>("M0_chip").GetMedusanDevice(), rig.Link("uid-1"));
    EXPECT_EQ(rig.Module<MedusanModule>("M1_chip").GetMedusanDevice(), rig.Link("uid-1"));
    EXPECT_EQ(rig.Module<MedusanModule>("M2_chip").GetMedusanDevice(), rig.Link("uid-2"));
    EXPECT_NE(rig.Module<MedusanModule>("M2_chip").GetSequencer(), nullptr);
}

TEST(ChipModule, AChipWhoseBoardIsNotConnectedHasNoDevice)
{
    ChipRig rig;
    // "Lost" is neither an alias nor a board UID.
    rig.rows.modules = {ModuleRow("M0_chip", "MedusanModule", "", "Medusan:Lost:0")};
    rig.boards = {DbFixtures::DefaultChipTables("Lost")};
    rig.Build();
    // Connect raises with the unresolved board name as its reason text. The chip is left without a
    // device or sequencer, and a register dump fails with that same code.
    const Raised raised = RaisedBy([&] { rig.Connect(); });
    EXPECT_EQ(raised.code, 0xE002Au);
    EXPECT_EQ(raised.reasonText, "Lost");
    auto& chip = rig.Module<MedusanModule>("M0_chip");
    EXPECT_EQ(chip.GetMedusanDevice(), nullptr);
    EXPECT_EQ(chip.GetSequencer(), nullptr);
    EXPECT_EQ(CodeOf([&] { chip.DumpRegisters(rig.Folder() + "/dump.txt"); }), 0xE002Au);
    // The model phase does not need the device.
    EXPECT_EQ(CodeOf([&] { chip.Initialize(); }), 0u);
}
