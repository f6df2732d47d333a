#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "dbfixtures/DbFixtures.h"
#include "golden_il/IlScript.h"
#include "recordingblock/SweepBuilderRig.h"
#include "support/CodeOf.h"
#include "support/TempDir.h"

using SweepBuilderTest::FixedMapper;
using SweepBuilderTest::SweepRig;

namespace {

std::vector<std::pair<int, std::string>> g_lines;

void CaptureLine(uint64_t, TRACE_SEVERITY_ENUM severity, const char*, const char* text)
{
    g_lines.emplace_back(severity, text);
}

void ListenToTraces()
{
    static const bool registered = (TraceClass::AddTraceCallback(CaptureLine), true);
    (void)registered;
}

std::string LinesWith(const std::string& part)
{
    std::string found;
    for (const auto& [severity, text] : g_lines)
        if (text.find(part) != std::string::npos)
            found += std::to_string(severity) + ": " + text + "\n";
    return found;
}

// The pages as the chips and the parsers see them: code, labels and the
// sweep index of every record.
std::string PagesText(const std::vector<SeqPage*>& pages)
{
    std::ostringstream out;
    for (SeqPage* page : pages) {
        out << "page " << page->codeWords.size() << " words:";
        for (uint16_t w : page->codeWords)
            out << ' ' << std::hex << w << std::dec;
        out << "\n labels:";
        for (const auto& [name, entry] : page->labels.Entries())
            out << ' ' << name << '=' << entry.type << '/' << entry.value;
        out << "\n records:";
        for (RecordObject* r : page->GetRecordObj()) {
            const auto& index = static_cast<const RecBlockSweepIndex&>(*r->GetSweepIndex());
            out << " (" << index.GetFreqIndex() << ", " << index.GetFreq() << ", " << index.GetGroupIndex() << ")";
        }
        out << '\n';
    }
    return out.str();
}

std::string ChipsText(RecordingSweepBuilder& b)
{
    std::string text;
    for (std::size_t c = 0; c < b.chipSweepData.size(); ++c)
        text += "chip " + std::to_string(c) + " init\n" + PagesText(b.chipSweepData[c].initCode) + "chip " +
                std::to_string(c) + " sweep\n" + PagesText(b.chipSweepData[c].sweepProgram);
    return text;
}

// The chips' IL as a build leaves it: an init, a sweep of three pages with
// two recordings (the third page's NOPs overflow the second), and page start
// and stop code marked by a label each. The scripts own the record objects,
// so they live as long as the test.
struct ChipPrograms {
    std::vector<std::unique_ptr<IlScript>> scripts;

    PILFunc Take(const std::string& text)
    {
        scripts.push_back(std::make_unique<IlScript>(text));
        return scripts.back()->TakeProgram();
    }

    void Fill(RecordingSweepBuilder& b, const std::string& initExtra = "")
    {
        for (ChipSweepData& chip : b.chipSweepData) {
            chip.initFunction = Take("label InitMark\nwrite 0x3010 1\n" + initExtra);
            chip.sweepFunction = Take("label SweepStart\nrecord 8\nbreakable\nrecord 8\nbreakable\n" +
                                      Segments({20000, 20000, 20000}) + "breakable\n");
            chip.pageStartFunction = Take("labelset PageStartMark 1\nwrite 0x3011 2\n");
            chip.pageStopFunction = Take("labelset PageStopMark 1\nwrite 0x3012 3\n");
        }
    }
};

// A rig with the cache switched on, the plan's mapping and frequencies set
// and the chip records sized, as a build has them before it compiles.
struct CompileRig {
    explicit CompileRig(int chips) : rig(chips)
    {
        ListenToTraces();
        mapper.groups = {{{0}, {1, 2}, {}, 0}};
        rig.settings->SetFrequencyRange(2, 6.0, 6.5);
        Prepare();
    }

    // What BuildSweep does before the cache: a fresh plan and no results.
    void Prepare()
    {
        RecordingSweepBuilder& b = *rig.builder;
        b.plan = SweepBuildPlan{};
        b.plan.mapper = &mapper;
        b.plan.multiChip = b.numChips > 1;
        b.plan.baseFrequencies = {6.0, 6.5};
        b.usePremadeSweepBuild = true;
        b.samplingParams = rig.settings->GetSamplingParams();
        b.releaseSweepDataAndRecObj();
    }

    // A fresh compile of the programs: compile, save, account.
    std::string Build(const std::string& initExtra = "")
    {
        Prepare();
        programs.emplace_back();
        programs.back().Fill(*rig.builder, initExtra);
        rig.builder->CompileSweep();
        rig.builder->SavePremadeSweep();
        rig.builder->AccountPages();
        return ChipsText(*rig.builder);
    }

    // The cache files that exist, by name.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        const std::string folder = rig.chip.Folder() + "/BuiltSweep";
        if (std::filesystem::exists(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Path(const std::string& name) const { return rig.chip.Folder() + "/BuiltSweep/" + name; }

    SweepRig rig;
    FixedMapper mapper;
    std::vector<ChipPrograms> programs;
};

RecordObject* Recording(int ports, int cycles)
{
    auto* r = new RecordObject(new RecBlockSweepIndex(0, 6000.0, 0));
    r->SetRecordingParameters(MedusanRxLineupParameters{}, cycles, cycles);
    r->SetRecordingPorts(std::vector<int>(static_cast<std::size_t>(ports), 1));
    return r;
}

TEST(SweepPageAccounting, PageSizesTotalsAndCommonDenominator)
{
    SweepRig rig(2);
    RecordingSweepBuilder& b = *rig.builder;
    ListenToTraces();
    b.releaseSweepDataAndRecObj();
    const int L = 7;
    for (int c = 0; c < 2; ++c) {
        ChipSweepData& chip = b.chipSweepData[static_cast<std::size_t>(c)];
        for (int k = 0; k < 3 - c; ++k) {
            chip.sweepProgram.push_back(new SeqPage());
            chip.sweepProgram.back()->codeWords.assign(static_cast<std::size_t>(4 * (k + 1)), 0);
        }
        // Chip 0's second page records 2 and 3 ports of L words each.
        for (int ports : {2, 3}) {
            chip.recordObjects.push_back(Recording(ports, L));
            chip.sweepProgram[1]->AddRecordObj(chip.recordObjects.back());
        }
    }
    b.AccountPages();
    EXPECT_EQ(b.GetMaxPagesCommonDenominator(), 6u);
    EXPECT_EQ(b.chipSweepData[0].rxPageSizes, (std::vector<uint32_t>{0, 5 * L, 0}));
    EXPECT_EQ(b.GetRxMemSize(0), 5u * L);
    EXPECT_EQ(b.chipSweepData[1].rxPageSizes, (std::vector<uint32_t>{0, 5 * L}));
    EXPECT_EQ(LinesWith("ChipIdx = 0"),
              "3: ChipIdx = 0, # pages = 3, Code Size [F/L/T] = [4, 12, 24], Rx Size [F/L/T] = [0, 0, 35]\n");

    // One page on each chip gives 1; an empty program is refused before it is read.
    b.releaseSweepDataAndRecObj();
    b.chipSweepData[0].sweepProgram = {new SeqPage()};
    b.chipSweepData[1].sweepProgram = {new SeqPage()};
    b.AccountPages();
    EXPECT_EQ(b.GetMaxPagesCommonDenominator(), 1u);
    b.releaseSweepDataAndRecObj();
    b.chipSweepData[0].sweepProgram = {new SeqPage()};
    EXPECT_EQ(TestSupport::CodeOf([&] { b.AccountPages(); }), 0x50000u);
    EXPECT_NE(LinesWith("Chip 1 has an empty sweep program"), "");

}

TEST(SweepCompile, EveryChipsFunctionsBecomePages)
{
    for (int chips : {1, 2}) {
        SCOPED_TRACE(chips);
        CompileRig rig(chips);
        rig.rig.builder->usePremadeSweepBuild = false;
        ChipPrograms programs;
        programs.Fill(*rig.rig.builder);
        rig.rig.builder->CompileSweep();
        for (ChipSweepData& chip : rig.rig.builder->chipSweepData) {
            EXPECT_TRUE(chip.initFunction == nullptr && chip.sweepFunction == nullptr);
            ASSERT_EQ(chip.initCode.size(), 1u);
            ASSERT_EQ(chip.sweepProgram.size(), 3u);
            // Two recordings on the first page, handed over in order.
            ASSERT_EQ(chip.sweepProgram[0]->GetRecordObj().size(), 2u);
            EXPECT_EQ(chip.sweepProgram[0]->GetRecordObj()[1]->GetSweepIndex()->GetFreqIndex(), 1);
        }
    }
}

// Pages take the trace table of the compiler's page; such a build is not
// written to the cache, which cannot hold traces.
TEST(SweepCompile, TracesReachThePagesAndKeepTheBuildOutOfTheCache)
{
    CompileRig rig(1);
    rig.Build("trace PLL_locked Freq=1\n");
    EXPECT_EQ(rig.rig.builder->chipSweepData[0].initCode[0]->traces.size(), 1u);
    EXPECT_TRUE(rig.Files().empty());
    EXPECT_NE(LinesWith("carry traces"), "");
}

TEST(SweepCache, SavedBuildIsServedBackWithoutBuilding)
{
    CompileRig rig(2);
    const std::string built = rig.Build();
    const auto files = rig.Files();
    ASSERT_EQ(files.size(), 4u);
    for (const std::string& name : files)
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 64u) << name;
    EXPECT_EQ(files[0].substr(64), "_chip0_CompiledCode.bin");
    EXPECT_EQ(files[1].substr(64), "_chip0_CompiledInit.bin");
    EXPECT_EQ(files[3].substr(64), "_chip1_CompiledInit.bin");

    rig.Prepare();
    g_lines.clear();
    RecordingSweepBuilder& b = *rig.rig.builder;
    ASSERT_TRUE(b.LoadPremadeSweep());
    b.AccountPages();
    EXPECT_EQ(ChipsText(b), built);
    EXPECT_EQ(b.ifFrequency, b.samplingParams.ifFrequency_Mhz);
    // The served record objects belong to the builder until the next release.
    EXPECT_EQ(b.chipSweepData[1].loadedRecordObjects.size(), 2u);
    EXPECT_TRUE(b.chipSweepData[1].recordObjects.empty());
    const std::string summary = LinesWith("IF-Frequency");
    EXPECT_EQ(summary.rfind("3: IF-Frequency = ", 0), 0u) << summary;
}

TEST(SweepCache, AMissingFileIsTracedAndNothingIsServed)
{
    CompileRig rig(2);
    rig.Build();
    const std::string init1 = rig.Path(rig.Files()[3]);
    std::filesystem::remove(init1);
    rig.Prepare();
    g_lines.clear();
    EXPECT_FALSE(rig.rig.builder->LoadPremadeSweep());
    EXPECT_EQ(LinesWith("missing"), "3: File " + init1 + " was missing - rebuilding Sequencer code\n");
    for (ChipSweepData& chip : rig.rig.builder->chipSweepData)
        EXPECT_TRUE(chip.initCode.empty() && chip.sweepProgram.empty());
}

// Two profiles keep two file sets, and switching back serves the first; a
// damaged, cut, foreign or old file is a miss whose rebuild equals a fresh
// build and replaces it.
TEST(SweepCache, OnlyTheSettingsAFileWasBuiltForAreServed)
{
    CompileRig rig(1);
    const std::string first = rig.Build();
    const auto firstFiles = rig.Files();
    rig.rig.settings->SetPower(-20);
    rig.Build();
    ASSERT_EQ(rig.Files().size(), 4u);
    rig.rig.settings->SetPower(-10);
    rig.Prepare();
    ASSERT_TRUE(rig.rig.builder->LoadPremadeSweep());
    rig.rig.builder->AccountPages();
    EXPECT_EQ(ChipsText(*rig.rig.builder), first);

    const std::string code = rig.Path(firstFiles[0]);
    const std::string good = TestSupport::ReadFile(code);
    std::string otherKey;
    for (const std::string& name : rig.Files())
        if (name != firstFiles[0] && name.find("_CompiledCode.bin") != std::string::npos)
            otherKey = TestSupport::ReadFile(rig.Path(name));
    ASSERT_FALSE(otherKey.empty());
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(~flipped[good.size() / 2]);
    std::string oldVersion = good;
    oldVersion[8] = 0;
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"flipped byte", flipped}, Case{"truncated", good.substr(0, good.size() - 3)},
                          Case{"other key", otherKey}, Case{"old version", oldVersion}}) {
        SCOPED_TRACE(c.name);
        DbFixtures::WriteBytes(code, c.bytes);
        rig.Prepare();
        g_lines.clear();
        EXPECT_FALSE(rig.rig.builder->LoadPremadeSweep());
        EXPECT_NE(LinesWith("was damaged"), "");
        for (ChipSweepData& chip : rig.rig.builder->chipSweepData)
            EXPECT_TRUE(chip.initCode.empty() && chip.sweepProgram.empty() && chip.loadedRecordObjects.empty());
        EXPECT_EQ(rig.Build(), first);
        EXPECT_EQ(TestSupport::ReadFile(code), good);
    }
}

TEST(SweepCache, ADatabaseNotAttachedVerifiedNeverUsesTheCache)
{
    CompileRig rig(1);
    Database::GetInstance()->Detach(rig.rig.model->GetInstrumentID());
    rig.Build();
    EXPECT_TRUE(rig.Files().empty());
    rig.Prepare();
    g_lines.clear();
    EXPECT_FALSE(rig.rig.builder->LoadPremadeSweep());
    EXPECT_NE(LinesWith("not attached verified"), "");
}

}  // namespace
