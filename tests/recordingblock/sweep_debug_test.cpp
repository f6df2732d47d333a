/*
 * Tests of the sweep builder's debugging outputs: the dump switch and its folder checks, the Split
 * helper, the PLL lock report, and the register and listing files that a dumping multi-chip build
 * leaves behind. Each test builds a SweepRig over a fixture folder. The dump switch is state on
 * the builder that EnableSweepDump and DisableSweepDump set, and shouldMakeDebugDump can also turn
 * it on from the general parameters. The PLL test moves the process working directory into the
 * fixture folder and creates "c:/temp" there before the report is written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/Registers.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"
#include "dbfixtures/DbFixtures.h"
#include "recordingblock/SweepBuilderRig.h"
#include "support/CodeOf.h"

using SweepBuilderTest::SweepRig;

namespace {

// Builds one lock record shaped as the report reads it. For k from 1 to 5, sample k of each PLL is
// set when bit k-1 of its mask is set, so mask 0b01011 sets samples 1, 2 and 4. Unset samples get
// 0x3 or 0xB, which have bit 2 clear but other bits set. Each value is declared with SetParam
// before SetValue gives it a value. The name argument lets a test make a record that the report
// must ignore.
std::shared_ptr<TraceMetadata> PllRecord(const std::string& freq, unsigned pll0Mask, unsigned pll1Mask,
                                         const std::string& name = "PLL_locked")
{
    auto record = std::make_shared<TraceMetadata>(name);
    for (int k = 1; k <= 5; ++k) {
        // Bit 2 is the lock flag; the other bits must not count.
        record->SetParam("pll0_locked_" + std::to_string(k), 0u);
        record->SetParam("pll1_locked_" + std::to_string(k), 0u);
        record->SetValue("pll0_locked_" + std::to_string(k), (pll0Mask >> (k - 1)) & 1 ? 0x4 : 0x3);
        record->SetValue("pll1_locked_" + std::to_string(k), (pll1Mask >> (k - 1)) & 1 ? 0xC : 0xB);
    }
    record->SetAttribute("Freq", freq);
    return record;
}

}  // namespace

// EnableSweepDump checks that the folder exists and throws code 18 naming the missing path, which
// leaves the switch off. While the switch is off, shouldMakeDebugDump reads GetDebuggingData and
// DebuggingPrintingsPath and throws the same code for a missing path. Once it has switched on this
// way, clearing GetDebuggingData does not switch it off again; only DisableSweepDump does.
TEST(SweepDump, SwitchFromTheCallerAndFromTheGeneralParameters)
{
    SweepRig rig(1);
    RecordingSweepBuilder& b = *rig.builder;
    EXPECT_FALSE(b.shouldMakeDebugDump());
    EXPECT_FALSE(b.GetSweepDumpFolder().has_value());

    const std::string missing = rig.chip.Folder() + "/none";
    try {
        b.EnableSweepDump(missing);
        FAIL() << "no error";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 18);
        EXPECT_EQ(e.Description(), "Invalid parameter");
        EXPECT_EQ(e.ReasonDescription(), "No such directory: " + missing);
        EXPECT_EQ(e.Function(), "EnableSweepDump");
    }
    EXPECT_FALSE(b.shouldMakeDebugDump());

    b.EnableSweepDump(rig.chip.Folder());
    EXPECT_TRUE(b.shouldMakeDebugDump());
    EXPECT_EQ(*b.GetSweepDumpFolder(), rig.chip.Folder());

    // Off again, the general parameters decide: their folder must exist.
    b.DisableSweepDump();
    b.generalParameters->SelectAll()["GetDebuggingData"] = "1";
    b.generalParameters->SelectAll()["DebuggingPrintingsPath"] = missing;
    // CodeOf runs the call and returns the XException code it raised. The failed check must leave
    // no dump folder set.
    EXPECT_EQ(TestSupport::CodeOf([&] { b.shouldMakeDebugDump(); }), 18);
    EXPECT_FALSE(b.GetSweepDumpFolder().has_value());
    b.generalParameters->SelectAll()["DebuggingPrintingsPath"] = rig.chip.Folder();
    EXPECT_TRUE(b.shouldMakeDebugDump());
    b.generalParameters->SelectAll()["GetDebuggingData"] = "0";
    EXPECT_TRUE(b.shouldMakeDebugDump());  // stays on until disabled
    b.DisableSweepDump();
    EXPECT_FALSE(b.shouldMakeDebugDump());
}

// Split appends to the vector it is given rather than clearing it, so every expected list starts
// with "x". Empty pieces before a comma are kept, but nothing is added after the last comma:
// "a,,b," gives a, "", b; "," gives one empty piece; "" gives none.
TEST(SweepDump, SplitKeepsInnerEmptyPieces)
{
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {{"a,,b,", {"x", "a", "", "b"}}, {"", {"x"}}, {",", {"x", ""}}, {"0,1", {"x", "0", "1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> pieces{"x"};  // appended to, not emptied
        RecordingSweepBuilder::Split(c.text, ',', pieces);
        EXPECT_EQ(pieces, c.pieces);
    }
}

TEST(SweepDump, PllReportClassifiesByMajority)
{
    SweepRig rig(1);
    const std::filesystem::path work = rig.chip.Folder() + "/cwd";
    std::filesystem::create_directories(work / "c:" / "temp");
    // The report path resolves against this working directory, so the test writes only inside its
    // fixture folder.
    std::filesystem::current_path(work);

    // Samples 1, 2, 4 of PLL 0 and 1, 5 of PLL 1 set.
    rig.builder->PrintLockingPLLresults({PllRecord("6500", 0b01011, 0b10001), PllRecord("7000", 0b11111, 0b00111),
                                         PllRecord("7100", 0b00011, 0b01110), PllRecord("7200", 0, 0),
                                         PllRecord("7300", 0b11111, 0b11111, "other")});
    // A PLL counts as locked when at least 3 of its 5 samples are set. For 6500, PLL 0 has 3
    // samples and PLL 1 has 2, so it falls under "Only PLL 0". The record named "other" appears in
    // no section. Every heading is preceded by a blank line.
    EXPECT_EQ(DbFixtures::ReadBytes(RecordingSweepBuilder::kPllReportPath),
              "\nPLL 0 Locked & PLL 1 Locked:\n7000\t res_pll0: 5\t res_pll1: 3\n"
              "\nOnly PLL 0 is locked:\n6500\t res_pll0: 3\t res_pll1: 2\n"
              "\nOnly PLL 1 is locked:\n7100\t res_pll0: 2\t res_pll1: 3\n"
              "\nBoth unlocked:\n7200\t res_pll0: 0\t res_pll1: 0\n");

    // With no records the four headings are still written, and the previous report is replaced.
    rig.builder->PrintLockingPLLresults({});
    EXPECT_EQ(DbFixtures::ReadBytes(RecordingSweepBuilder::kPllReportPath),
              "\nPLL 0 Locked & PLL 1 Locked:\n\nOnly PLL 0 is locked:\n\nOnly PLL 1 is locked:\n\nBoth unlocked:\n");

    // A record missing a value fails before the file is touched.
    auto broken = std::make_shared<TraceMetadata>("PLL_locked");
    broken->SetAttribute("Freq", "1");
    // The file is removed first, so the exists check proves the throw came before the file was
    // opened.
    std::filesystem::remove(RecordingSweepBuilder::kPllReportPath);
    EXPECT_ANY_THROW(rig.builder->PrintLockingPLLresults({broken}));
    EXPECT_FALSE(std::filesystem::exists(RecordingSweepBuilder::kPllReportPath));
}

namespace {

// Returns the folder's file names sorted, so the checks below do not depend on directory order.
std::vector<std::string> SweepDumpFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A dumping build in multi-chip mode reads every chip's registers from its
// board into one file per chip, and lists the balanced compile once; chip by
// chip it lists each compile and dumps no register.
TEST(SweepDump, MultiChipBuildDumpsEveryChipsRegistersFromItsBoard)
{
    for (const char* chipByChip : {"0", "1"}) {
        SCOPED_TRACE(chipByChip);
        SweepRig rig(2, {{"ExecChipByChip", chipByChip}}, SweepRig::kDevice);
        rig.chip.Connect();
        // Register 0x2020 tells the boards apart.
        rig.chip.Board("uid-0").GetChip().Poke(0x2020, 0xA0A0);
        rig.chip.Board("uid-1").GetChip().Poke(0x2020, 0xB1B1);
        const std::string folder = rig.chip.Folder() + "/dump";
        std::filesystem::create_directories(folder);
        rig.builder->EnableSweepDump(folder);
        SweepBuilderTest::FixedMapper mapper;
        mapper.groups = {{{0}, {1, 25}, {}, 0}};
        rig.settings->SetFrequencyVector({3.0});
        rig.settings->RFSources().SetDefaultRFSources(2);
        rig.builder->BuildSweep(mapper);

        const std::vector<std::string> files = SweepDumpFiles(folder);
        std::vector<std::string> dumps, listings;
        for (const std::string& name : files)
            (name.rfind("dumpRegs_", 0) == 0 ? dumps : listings).push_back(name);
        // Chip by chip, the listings are named per page (_P1) and no register dump is made.
        if (chipByChip[0] == '1') {
            EXPECT_TRUE(dumps.empty());
            EXPECT_NE(std::find(listings.begin(), listings.end(), "compilerSweepInit_P1.txt"), listings.end());
            EXPECT_NE(std::find(listings.begin(), listings.end(), "compilerSweep_P1.txt"), listings.end());
            continue;
        }
        for (const std::string& name : listings) EXPECT_EQ(name.rfind("compilerSweep_C", 0), 0u) << name;
        EXPECT_NE(std::find(listings.begin(), listings.end(), "compilerSweep_C1_P1.txt"), listings.end());
        const std::vector<IHWModule*> chips = rig.model->GetHWModulesByClass("MedusanModule");
        ASSERT_EQ(chips.size(), 2u);
        ASSERT_EQ(dumps.size(), 2u);
        // Dump lines end in "\r\n", so counting '\n' counts one line per register. Mark c is
        // expected in the file of the c-th module in the order GetHWModulesByClass returns them.
        const char* marks[] = {"Config.TX_FO_DDPhi1_lo = 0xA0A0\r\n", "Config.TX_FO_DDPhi1_lo = 0xB1B1\r\n"};
        for (std::size_t c = 0; c < chips.size(); ++c) {
            const std::string name = "dumpRegs_" + chips[c]->GetMedusanUID() + ".txt";
            SCOPED_TRACE(name);
            const std::string text = DbFixtures::ReadBytes(folder + "/" + name);
            EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
                      Korvat::Hardware::kRegisterCount);
            EXPECT_NE(text.find(marks[c]), std::string::npos);
        }
    }
}
