// Multi-chip compile: lockstep paging and wait balancing.
#include <gtest/gtest.h>

#include <filesystem>

#include "golden_il/IlScript.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqMCCompiler.h"
#include "support/TempDir.h"

namespace {

// Each script is parsed by IlScript into one program, one per chip, in the order given.
std::vector<PILFunc> Programs(const std::vector<std::string>& scripts)
{
    std::vector<PILFunc> programs;
    for (const std::string& s : scripts)
        programs.push_back(IlScript(s).TakeProgram());
    return programs;
}

// A balancing section of `weight` cycles: a timed wait of weight - 1.
std::string Section(int weight)
{
    // For example, Section(100) gives "balstart\nwait 99\nbalend\n".
    return "balstart\nwait " + std::to_string(weight - 1) + "\nbalend\n";
}

// count is the field read back out of the linked wait word, and cycles is that wait's weight.
struct Balanced {
    uint32_t count;
    uint32_t cycles;
};

// The balance wait of section 0 on one chip's page, as linked.
Balanced BalanceOf(SeqMCCompiler& mc, std::size_t chip)
{
    // Only page 0 is searched, and at() throws if the chip has no page. The wait is found by its
    // countLabel, and its count is taken from bits 4 and up of the word.
    SeqPage& page = *mc.GetCompiler(chip).Pages().at(0);
    for (ISeqOcpode* op : page.opcodes) {
        auto* wait = dynamic_cast<SeqWait*>(op);
        if (wait != nullptr && wait->countLabel == "balance_wait_0")
            return {static_cast<uint32_t>((wait->word >> 4) & 0xFFFFFFFF), wait->weight};
    }
    // ADD_FAILURE lets the test go on, so the {0, 0} result fails the later checks instead of
    // crashing.
    ADD_FAILURE() << "no balance wait";
    return {0, 0};
}

TEST(SeqMCCompilerTest, SectionsAreToppedUpToTheLongest)
{
    SeqMCCompiler mc;
    // Sections of 100 and 130 cycles are both padded until section weight plus balance cycles is
    // 132. Chip 0 gets count 31 and chip 1 gets count 1. Equal sections of 50 still each get count
    // 1.
    mc.Compile(Programs({Section(100), Section(130)}));
    const Balanced a = BalanceOf(mc, 0);
    const Balanced b = BalanceOf(mc, 1);
    EXPECT_EQ(a.count, 31u);
    EXPECT_EQ(b.count, 1u);
    EXPECT_EQ(mc.GetCompiler(0).Pages()[0]->sectionWeights[0] + a.cycles, 132u);
    EXPECT_EQ(mc.GetCompiler(1).Pages()[0]->sectionWeights[0] + b.cycles, 132u);

    SeqMCCompiler same;
    same.Compile(Programs({Section(50), Section(50)}));
    EXPECT_EQ(BalanceOf(same, 0).count, 1u);
    EXPECT_EQ(BalanceOf(same, 1).count, 1u);
}

TEST(SeqMCCompilerTest, ChipsCutTheirPagesAtTheSameBreakablePosition)
{
    SeqMCCompiler mc;
    // Chip 0's 9000-word segments force a page break. Chip 1 would fit on one page but is cut at
    // the same breakable position. Page 1 holds the first three segments on each chip, page 2 the
    // rest, and each page also carries 10 further words (codeWords.size() / 4).
    const auto out = mc.Compile(Programs({Segments({9000, 9000, 9000, 9000, 100}), Segments({10, 10, 10, 10, 10})}));
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), 2u);
    ASSERT_EQ(out[1].size(), 2u);
    // Both ended page 1 at the third breakable position (index 2).
    EXPECT_EQ(out[0][0].codeWords.size() / 4, 27000u + 10);
    EXPECT_EQ(out[1][0].codeWords.size() / 4, 30u + 10);
    EXPECT_EQ(out[0][1].codeWords.size() / 4, 9100u + 10);
    EXPECT_EQ(out[1][1].codeWords.size() / 4, 20u + 10);
}

TEST(SeqMCCompilerTest, ChipWithoutABreakablePositionToReturnToFails)
{
    SeqMCCompiler mc;
    // A first segment of 33000 leaves no earlier breakable position to return to, so Compile
    // raises 0xA0003.
    EXPECT_EQ(CodeOf([&] { mc.Compile(Programs({Segments({33000, 10}), Segments({10, 10})})); }), 0xA0003);
}

TEST(SeqMCCompilerTest, ProgramCountsMustMatch)
{
    SeqMCCompiler none;
    // An empty program list compiles to an empty result.
    EXPECT_TRUE(none.Compile({}).empty());

    SeqMCCompiler mc;
    mc.Compile(Programs({"nop 1\n", "nop 1\n", "nop 1\n"}));
    // After three programs are compiled, the compiler count is 3. A later Compile with two
    // programs raises 0x50017.
    EXPECT_EQ(mc.CompilerCount(), 3u);
    try {
        mc.Compile(Programs({"nop 1\n", "nop 1\n"}));
        FAIL();
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x50017);
        EXPECT_EQ(e.Description(), "Sequencer MC wrong num of programs");
    }
    std::vector<PILFunc> starts;
    std::vector<PILFunc> stops;
    for (int i = 0; i < 2; ++i) {
        starts.emplace_back(new ILFunction(__FILE__, "start", __LINE__, "ANY"));
        stops.emplace_back(new ILFunction(__FILE__, "stop", __LINE__, "ANY"));
    }
    // Two start functions and three stop functions against three programs also raise 0x50017, even
    // on a fresh compiler.
    stops.emplace_back(new ILFunction(__FILE__, "stop", __LINE__, "ANY"));
    SeqMCCompiler fresh;
    EXPECT_EQ(CodeOf([&] { fresh.Compile(Programs({"nop 1\n", "nop 1\n", "nop 1\n"}), starts, stops); }), 0x50017);
}

TEST(SeqMCCompilerTest, StartAndStopFunctionsFrameEveryPage)
{
    SeqMCCompiler mc;
    std::vector<PILFunc> starts;
    std::vector<PILFunc> stops;
    for (int i = 0; i < 2; ++i) {
        PILFunc start(new ILFunction(__FILE__, "pageStart", __LINE__, "ANY"));
        // Each chip gets its own start and stop function. The start function writes 1 to 0x1000,
        // and the label table of every page must contain both names.
        start->Write(0x1000u, 1);
        starts.push_back(start);
        // An empty stop function still gets its entry and return.
        stops.emplace_back(new ILFunction(__FILE__, "pageStop", __LINE__, "ANY"));
    }
    const auto out = mc.Compile(Programs({"nop 1\n", "nop 2\n"}), starts, stops);
    for (const auto& chip : out) {
        ASSERT_EQ(chip.size(), 1u);
        EXPECT_NE(chip[0].labels.Find("pageStart"), nullptr);
        EXPECT_NE(chip[0].labels.Find("pageStop"), nullptr);
    }
}

TEST(SeqMCCompilerTest, ListingFilesPerChipAndPage)
{
    TestSupport::TempDir dir;
    SeqMCCompiler mc;
    const auto out = mc.Compile(
        Programs({Segments({20000, 20000, 20000, 10}), Segments({10, 10, 10, 10})}));
    ASSERT_EQ(out[0].size(), 3u);
    ASSERT_EQ(out[1].size(), 3u);
    mc.GenerateListFile("compilerSweep", dir.str());
    // Listing files are named prefix_C<chip>_P<page>.txt, with chips counted from 0 and pages from
    // 1. There is no file for a fourth page.
    for (const char* name : {"compilerSweep_C0_P1.txt", "compilerSweep_C0_P3.txt", "compilerSweep_C1_P1.txt",
                             "compilerSweep_C1_P3.txt"})
        EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "compilerSweep_C1_P4.txt"));
    const std::string page3 = TestSupport::ReadFile(dir.file("compilerSweep_C1_P3.txt"));
    // rfind with position 0 only matches at the start, so this checks the file begins with the
    // page header.
    EXPECT_EQ(page3.rfind("Object list page 3\n", 0), 0u);
    // A folder that cannot take the files is not an error.
    EXPECT_NO_THROW(mc.GenerateListFile("compilerSweep", dir.file("missing/folder")));
}

}  // namespace
