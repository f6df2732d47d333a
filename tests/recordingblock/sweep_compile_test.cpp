#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/RecordingUtils/Impl/SamplingParamsCalculator.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "dbfixtures/DbFixtures.h"
#include "golden_il/IlPrinter.h"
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

// The pages as the chips and the parsers see them: code, labels (the
// process-wide counters in their names normalised, as builds of one process
// number them on) and the sweep index of every record.
std::string PagesText(const std::vector<SeqPage*>& pages)
{
    std::ostringstream out;
    for (SeqPage* page : pages) {
        out << "page " << page->codeWords.size() << " words:";
        for (uint16_t w : page->codeWords)
            out << ' ' << std::hex << w << std::dec;
        out << "\n labels:";
        std::vector<std::string> labels;
        for (const auto& [name, entry] : page->labels.Entries())
            labels.push_back(NormalisedLabelName(name) + '=' + std::to_string(entry.type) + '/' +
                             std::to_string(entry.value));
        std::sort(labels.begin(), labels.end());
        for (const std::string& label : labels)
            out << ' ' << label;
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

// The cache files that exist, by name.
std::vector<std::string> CacheFiles(const SweepRig& rig)
{
    std::vector<std::string> names;
    const std::string folder = rig.chip.Folder() + "/BuiltSweep";
    if (std::filesystem::exists(folder))
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string CachePath(const SweepRig& rig, const std::string& name)
{
    return rig.chip.Folder() + "/BuiltSweep/" + name;
}

// The key a cache file was written under, and its program read back, for a
// test to forge a file from; `pages` stays empty when it does not read.
CompiledCodeCacheKey::Digest ReadBackToForge(const std::string& file, std::vector<SeqPage*>& pages)
{
    CompiledCodeCacheKey::Digest key{};
    std::copy_n(file.begin() + 12, key.size(), key.begin());
    std::string reason;
    std::istringstream in(file);
    EXPECT_TRUE(CompiledCodeSerializer::ReadCacheFile(in, key, {1, 2}, pages, reason)) << reason;
    return key;
}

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

    std::vector<std::string> Files() const { return CacheFiles(rig); }
    std::string Path(const std::string& name) const { return CachePath(rig, name); }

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

// A user who may write the settings folder, but not the cache folder,
// keeps exchanging the cache folder, by rename, with a folder of their own
// and with a link to a folder of ours, both holding a program planted under
// the build's key, while the builder loads from the cache and now and then
// builds and saves. The planted files pass every check of a file on their own
// (ours, owner-only), so only the exchange could serve them: none is ever
// served, and nothing is written into the planted folders.
TEST(SweepCache, AFolderExchangedWhileBuildsLoadAndSaveNeverServesAPlantedProgram)
{
    CompileRig rig(1);
    const std::string built = rig.Build();
    const auto files = rig.Files();
    ASSERT_EQ(files.size(), 2u);
    const std::string settings = rig.rig.chip.Folder();
    const std::string real = settings + "/BuiltSweep";
    std::vector<SeqPage*> pages;
    const CompiledCodeCacheKey::Digest key = ReadBackToForge(TestSupport::ReadFile(rig.Path(files[0])), pages);
    ASSERT_FALSE(pages.empty());
    pages[0]->codeWords[0] ^= 0x5A5A;

    const std::string theirs = settings + "/Theirs";
    const std::string elsewhere = settings + "/Elsewhere";
    const std::string link = settings + "/Link";
    for (const std::string& folder : {theirs, elsewhere}) {
        ASSERT_TRUE(CompiledCodeFolder(folder, true).Write(files[0], key, pages));
        DbFixtures::WriteBytes(folder + "/" + files[1], TestSupport::ReadFile(rig.Path(files[1])));
        ASSERT_EQ(::chmod((folder + "/" + files[1]).c_str(), 0600), 0);
    }
    CompiledCodeSerializer::FreeProgram(pages);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
    const auto contents = [](const std::string& folder) {
        std::string all;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::size_t hash = std::hash<std::string>{}(TestSupport::ReadFile(folder + "/" + name));
            all += name + " " + std::to_string(hash) + "\n";
        }
        return all;
    };
    const std::string plantedTheirs = contents(theirs);
    const std::string plantedElsewhere = contents(elsewhere);

    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    std::atomic<int> failedExchanges{0};
    std::thread exchanger([&] {
        const auto exchange = [&](const std::string& other) {
            const bool done = ::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
            (done ? exchanges : failedExchanges)++;
        };
        // Each round puts the real folder back in place.
        while (!stop) {
            exchange(theirs);
            exchange(theirs);
            exchange(link);
            exchange(link);
        }
    });
    int served = 0;
    int planted = 0;
    int missed = 0;
    for (int build = 0; build < 3000; ++build) {
        if (build % 50 == 49) {
            rig.Build();
            continue;
        }
        rig.Prepare();
        if (!rig.rig.builder->LoadPremadeSweep())
            ++missed;
        else if (ChipsText(*rig.rig.builder) == built)
            ++served;
        else
            ++planted;
    }
    stop = true;
    exchanger.join();
    std::printf("loads: %d served, %d planted served, %d missed; %d exchanges\n", served, planted, missed,
                exchanges.load());
    EXPECT_EQ(planted, 0);
    EXPECT_GT(served, 0);
    EXPECT_GT(exchanges, 0);
    EXPECT_EQ(failedExchanges, 0);
    EXPECT_EQ(contents(theirs), plantedTheirs);
    EXPECT_EQ(contents(elsewhere), plantedElsewhere);
    rig.Prepare();
    ASSERT_TRUE(rig.rig.builder->LoadPremadeSweep());
    EXPECT_EQ(ChipsText(*rig.rig.builder), built);
}

}  // namespace

// ---- Whole builds through BuildSweep over the device database ----

namespace {

std::vector<std::pair<std::string, std::string>> WithCacheOn(std::vector<std::pair<std::string, std::string>> keys)
{
    keys.emplace(keys.begin(), "usePremadeSweepBuild", "1");
    return keys;
}

// Trace lines whose text starts with `start`.
int LinesStartingWith(const std::string& start)
{
    int n = 0;
    for (const auto& [severity, text] : g_lines)
        n += text.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

// One chip with transmit port 0 and receive ports 1 and 2, or two chips in
// the LO chain with receive ports on both; 3.0 and 6.5 GHz at -10 dBm.
struct FlowRig {
    explicit FlowRig(int chipCount, std::vector<std::pair<std::string, std::string>> keys = {})
        : chips(chipCount), rig(chipCount, WithCacheOn(std::move(keys)), SweepRig::kDevice)
    {
        ListenToTraces();
        mapper.groups = {{{0}, chips == 1 ? std::vector<int>{1, 2} : std::vector<int>{1, 25, 26}, {}, 0}};
        Configure(*rig.settings, {3.0, 6.5});
    }

    void Configure(SweepParameters& settings, const std::vector<double>& freqs) const
    {
        settings.SetFrequencyVector(freqs);
        settings.SetPower(-10);
        settings.RFSources().SetDefaultRFSources(chips);
    }

    // A build of the builder's settings, made dirty first; the pages.
    std::string Build()
    {
        g_lines.clear();
        rig.builder->GetSweepParameters()->SetDirtyFlag();
        rig.builder->BuildSweep(mapper);
        return ChipsText(*rig.builder);
    }

    // The chips whose programs the last build wrote (the sampling summary
    // with its leading 4 comes once per chip built).
    int ChipsBuilt() const { return LinesStartingWith("4, IF-Frequency"); }
    bool Loaded() const { return LinesStartingWith("IF-Frequency") == 1; }

    std::vector<std::string> Files() const { return CacheFiles(rig); }
    std::string Path(const std::string& name) const { return CachePath(rig, name); }

    int chips;
    SweepRig rig;
    FixedMapper mapper;
};

}  // namespace

TEST(SweepBuildFlow, CacheSavesAFreshBuildAndServesItToTheNextBuildOfTheSameSettings)
{
    FlowRig rig(1);
    const std::string built = rig.Build();
    EXPECT_EQ(rig.ChipsBuilt(), 1);
    EXPECT_FALSE(rig.Loaded());
    ASSERT_EQ(rig.Files().size(), 2u);
    RecordingSweepBuilder& b = *rig.rig.builder;
    EXPECT_EQ(b.GetRecordingObjects(0).size(), 2u);
    const uint32_t rxMemSize = b.GetRxMemSize(0);
    EXPECT_GT(rxMemSize, 0u);
    EXPECT_FALSE(rig.rig.settings->IsDirty());

    const std::string served = rig.Build();
    EXPECT_EQ(rig.ChipsBuilt(), 0);
    EXPECT_TRUE(rig.Loaded());
    EXPECT_EQ(served, built);
    // Nothing was built: the records are those the cache file carries.
    EXPECT_TRUE(b.GetRecordingObjects(0).empty());
    EXPECT_EQ(b.chipSweepData[0].loadedRecordObjects.size(), 2u);
    EXPECT_EQ(b.GetRxMemSize(0), rxMemSize);
    EXPECT_FALSE(rig.rig.settings->IsDirty());
}

TEST(SweepBuildFlow, OneMissingFileRebuildsEveryChip)
{
    FlowRig rig(2);
    const std::string built = rig.Build();
    EXPECT_EQ(rig.ChipsBuilt(), 2);
    const auto files = rig.Files();
    ASSERT_EQ(files.size(), 4u);
    ASSERT_EQ(files[3].substr(64), "_chip1_CompiledInit.bin");
    const std::string init1 = rig.Path(files[3]);
    std::filesystem::remove(init1);

    EXPECT_EQ(rig.Build(), built);
    EXPECT_EQ(LinesWith("was missing"), "3: File " + init1 + " was missing - rebuilding Sequencer code\n");
    EXPECT_EQ(rig.ChipsBuilt(), 2);
    EXPECT_FALSE(rig.Loaded());
    EXPECT_EQ(rig.Files(), files);
    for (int c = 0; c < 2; ++c)
        EXPECT_FALSE(rig.rig.builder->GetRecordingObjects(c).empty());
}

// Each profile keeps its own files, and switching back serves the first.
TEST(SweepBuildFlow, TwoProfilesKeepTwoFileSets)
{
    FlowRig rig(1);
    const std::string first = rig.Build();
    SweepParameters other(rig.rig.services, rig.rig.chip.Folder());
    other.SetSamplingCalculator(
        Korvat::Recording::SamplingParamsCalculator(rig.rig.services, rig.rig.model->GetInstrumentID()));
    rig.Configure(other, {3.1, 3.2});
    rig.rig.builder->SetSweepParameters(&other);
    const std::string second = rig.Build();
    EXPECT_EQ(rig.ChipsBuilt(), 1);
    EXPECT_NE(second, first);
    EXPECT_EQ(rig.Files().size(), 4u);

    rig.rig.builder->SetSweepParameters(rig.rig.settings.get());
    EXPECT_EQ(rig.Build(), first);
    EXPECT_TRUE(rig.Loaded());
    rig.rig.builder->SetSweepParameters(&other);
    EXPECT_EQ(rig.Build(), second);
    EXPECT_TRUE(rig.Loaded());
}

// A flipped byte, a cut, another key's file or an old format version: a
// miss whose rebuild equals the fresh build and leaves a file the next build
// is served from.
TEST(SweepBuildFlow, ADamagedFileIsRebuiltLikeAFreshBuild)
{
    FlowRig rig(1);
    const std::string fresh = rig.Build();
    const auto files = rig.Files();
    ASSERT_EQ(files.size(), 2u);
    const std::string code = rig.Path(files[0]);
    const std::string good = TestSupport::ReadFile(code);

    // Another key's code file: the same settings at another power.
    rig.rig.settings->SetPower(-20);
    rig.Build();
    std::string otherKey;
    for (const std::string& name : rig.Files())
        if (name != files[0] && name.find("_CompiledCode.bin") != std::string::npos)
            otherKey = TestSupport::ReadFile(rig.Path(name));
    ASSERT_FALSE(otherKey.empty());
    rig.rig.settings->SetPower(-10);

    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(~flipped[good.size() / 2]);
    std::string oldVersion = good;
    oldVersion[8] = 0;
    const std::pair<const char*, std::string> cases[] = {{"flipped byte", flipped},
                                                         {"truncated", good.substr(0, good.size() - 3)},
                                                         {"other key", otherKey},
                                                         {"old version", oldVersion}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        DbFixtures::WriteBytes(code, bytes);
        EXPECT_EQ(rig.Build(), fresh);
        EXPECT_NE(LinesWith("was damaged"), "");
        EXPECT_EQ(rig.ChipsBuilt(), 1);
        EXPECT_EQ(rig.Build(), fresh);
        EXPECT_TRUE(rig.Loaded());
    }
}

// A cache file whose record lists a port the record's memory-index map lacks
// (its digest made right): a miss, whose rebuild equals the fresh build,
// instead of that port reading another port's samples.
TEST(SweepBuildFlow, ARecordedPortWithoutItsMemoryIndexIsAMissAndRebuilt)
{
    FlowRig rig(1);
    const std::string fresh = rig.Build();
    const auto files = rig.Files();
    ASSERT_EQ(files.size(), 2u);
    ASSERT_NE(files[0].find("_CompiledCode.bin"), std::string::npos);
    const std::string code = rig.Path(files[0]);
    std::vector<SeqPage*> pages;
    const CompiledCodeCacheKey::Digest key = ReadBackToForge(TestSupport::ReadFile(code), pages);
    ASSERT_FALSE(pages.empty());
    RecordObject* record = pages.at(0)->GetRecordObj().at(0);
    ASSERT_EQ(record->GetRxPorts().size(), 2u);
    std::map<int, int> indexes = record->GetRxPortsToMemoryIndexes();
    indexes.erase(record->GetRxPorts().back());
    record->SetRxPortsToMemoryIndexes(indexes);
    ASSERT_TRUE(CompiledCodeFolder(rig.rig.chip.Folder() + "/BuiltSweep", true).Write(files[0], key, pages));
    CompiledCodeSerializer::FreeProgram(pages);

    EXPECT_EQ(rig.Build(), fresh);
    EXPECT_NE(LinesWith("without a memory index"), "");
    EXPECT_EQ(rig.ChipsBuilt(), 1);
    // The rebuild's file replaced the forged one and is served.
    EXPECT_EQ(rig.Build(), fresh);
    EXPECT_TRUE(rig.Loaded());
}

// A cache folder another user owns or may write is not used: traced, the
// build goes on without it and equals a fresh one, and the folder is left
// as it was found. A file of another user in our own folder is not served.
TEST(SweepBuildFlow, ACacheFolderOrFileOfAnotherUserOrWritableByOthersIsNotUsed)
{
    std::string fresh;
    {
        FlowRig plain(1, {{"usePremadeSweepBuild", "0"}});
        fresh = plain.Build();
    }
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        const char* why;
    };
    for (const Case& c : {Case{"mode 0777", 0777, 0, "writable by group or others (mode 0777)"},
                          Case{"mode 0770", 0770, 0, "writable by group or others (mode 0770)"},
                          Case{"another user's", 0700, 65534, "owned by user 65534"}}) {
        SCOPED_TRACE(c.name);
        FlowRig rig(1);
        const std::string folder = rig.rig.chip.Folder() + "/BuiltSweep";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.owner == 0 ? ::geteuid() : c.owner, static_cast<gid_t>(-1)), 0);
        for (int build = 0; build < 2; ++build) {
            EXPECT_EQ(rig.Build(), fresh);
            EXPECT_EQ(rig.ChipsBuilt(), 1);
            EXPECT_NE(LinesWith("not used, it is " + std::string(c.why)), "") << LinesWith("not used");
            EXPECT_TRUE(rig.Files().empty());
        }
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner == 0 ? ::geteuid() : c.owner);
    }

    FlowRig rig(1);
    rig.Build();
    const auto files = rig.Files();
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& name : files)
        ASSERT_EQ(::chown(rig.Path(name).c_str(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(rig.Build(), fresh);
    EXPECT_EQ(rig.ChipsBuilt(), 1);
    EXPECT_NE(LinesWith("owned by user 65534"), "");
    // The rebuild's own files replace them.
    for (const std::string& name : files) {
        struct stat st {};
        ASSERT_EQ(::stat(rig.Path(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    EXPECT_EQ(rig.Build(), fresh);
    EXPECT_TRUE(rig.Loaded());
}

// With "cal_enable" on, the tuning writes the synthesizers' DC values: a
// value that changes the register words the tuning writes is a new key, and
// the code carries it. A recalibration whose values differ below one register
// step (here in the ninth decimal, as a second attach of the same sensor
// gives them) keeps the key and is served. With it off they are unused.
TEST(SweepBuildFlow, DcCalibrationValuesKeyTheCacheByTheRegisterWordsTheyWrite)
{
    for (const char* enable : {"1", "0"}) {
        SCOPED_TRACE(enable);
        FlowRig rig(1, {{"cal_enable", enable}});
        auto& synth = rig.rig.chip.Module<MedusanAnalogSynthModule>("M000_AnalogSynth");
        const std::string before = rig.Build();
        synth.SetFreqTable(3000, 0.25, 0);
        const std::string after = rig.Build();
        if (enable[0] == '1') {
            EXPECT_NE(LinesWith("was missing"), "");
            EXPECT_EQ(rig.ChipsBuilt(), 1);
            EXPECT_NE(after, before);
            EXPECT_EQ(rig.Files().size(), 4u);
        } else {
            EXPECT_TRUE(rig.Loaded());
            EXPECT_EQ(after, before);
        }
        // Five attaches whose calibrations differ in the ninth decimal.
        for (int attach = 1; attach <= 5; ++attach) {
            SCOPED_TRACE(attach);
            synth.SetFreqTable(3000, 0.25 + attach * 1e-9, 0);
            EXPECT_EQ(rig.Build(), after);
            EXPECT_TRUE(rig.Loaded());
            EXPECT_EQ(rig.Files().size(), enable[0] == '1' ? 4u : 2u);
        }
    }
}

// Calibrations that each change the code: the folder keeps the newest
// entries only, and the newest is served.
TEST(SweepBuildFlow, TheCacheKeepsABoundedNumberOfEntriesWhateverTheCalibrations)
{
    FlowRig rig(1, {{"cal_enable", "1"}});
    auto& synth = rig.rig.chip.Module<MedusanAnalogSynthModule>("M000_AnalogSynth");
    std::string last;
    const std::size_t builds = CompiledCodeSerializer::kKeptEntries + 3;
    for (std::size_t k = 0; k < builds; ++k) {
        SCOPED_TRACE(k);
        synth.SetFreqTable(3000, 0.01 * static_cast<double>(k), 0);
        last = rig.Build();
        EXPECT_EQ(rig.ChipsBuilt(), 1);
        EXPECT_EQ(rig.Files().size(), 2 * std::min(k + 1, CompiledCodeSerializer::kKeptEntries));
    }
    EXPECT_EQ(rig.Build(), last);
    EXPECT_TRUE(rig.Loaded());
}

// Entries written and last used long ago, the first the oldest: the next
// prune would remove it. Served before that prune, it is the program it was
// built as, and serving makes it the newest, so the prune after a new entry
// keeps it and removes the oldest entry not served since; that entry's next
// build misses and equals its first build.
TEST(SweepBuildFlow, AnOldEntryServedBeforeAPruneIsKeptAndThePrunedOneIsRebuiltAsBuilt)
{
    FlowRig rig(1, {{"cal_enable", "1"}});
    auto& synth = rig.rig.chip.Module<MedusanAnalogSynthModule>("M000_AnalogSynth");
    const auto calibrate = [&](std::size_t k) { synth.SetFreqTable(3000, 0.01 * static_cast<double>(k), 0); };
    const std::size_t kept = CompiledCodeSerializer::kKeptEntries;
    std::vector<std::string> built;
    std::vector<std::vector<std::string>> entryFiles;
    for (std::size_t k = 0; k < kept; ++k) {
        const std::vector<std::string> before = rig.Files();
        calibrate(k);
        built.push_back(rig.Build());
        ASSERT_EQ(rig.ChipsBuilt(), 1);
        entryFiles.emplace_back();
        for (const std::string& name : rig.Files())
            if (std::find(before.begin(), before.end(), name) == before.end())
                entryFiles.back().push_back(name);
        ASSERT_EQ(entryFiles.back().size(), 2u);
        const struct timespec when[2] = {{static_cast<time_t>(1000 + k), 0}, {static_cast<time_t>(1000 + k), 0}};
        for (const std::string& name : entryFiles.back())
            ASSERT_EQ(::utimensat(AT_FDCWD, rig.Path(name).c_str(), when, 0), 0);
    }
    const auto present = [&](std::size_t k) {
        const std::vector<std::string> files = rig.Files();
        return std::count(files.begin(), files.end(), entryFiles[k][0]) +
               std::count(files.begin(), files.end(), entryFiles[k][1]);
    };

    calibrate(0);
    EXPECT_EQ(rig.Build(), built[0]);
    EXPECT_TRUE(rig.Loaded());
    calibrate(kept);
    rig.Build();
    EXPECT_EQ(rig.ChipsBuilt(), 1);
    EXPECT_EQ(rig.Files().size(), 2 * kept);
    EXPECT_EQ(present(0), 2);
    EXPECT_EQ(present(1), 0);

    calibrate(0);
    EXPECT_EQ(rig.Build(), built[0]);
    EXPECT_TRUE(rig.Loaded());
    calibrate(1);
    EXPECT_EQ(rig.Build(), built[1]);
    EXPECT_EQ(rig.ChipsBuilt(), 1);
    EXPECT_EQ(present(1), 2);
}

// Chip by chip the init program has no page start and stop code. In
// multi-chip mode its pages carry the stop code and a start code of their own
// without the power-management power-up: the device's chips idle between
// pages, and that power-up sets bits of registers only the init writes, which
// ahead of the init the compiler cannot form (0x50012).
TEST(SweepBuildFlow, InitPagesCarryPageCodeOnlyInMultiChipModeAndWithoutThePowerUp)
{
    for (const char* chipByChip : {"0", "1"}) {
        SCOPED_TRACE(chipByChip);
        const bool multiChip = std::string(chipByChip) == "0";
        FlowRig rig(2, {{"ExecChipByChip", chipByChip}, {"usePremadeSweepBuild", "0"}});
        rig.Build();
        for (int c = 0; c < 2; ++c) {
            const ChipSweepData& chip = rig.rig.builder->chipSweepData[static_cast<std::size_t>(c)];
            ASSERT_FALSE(chip.initCode.empty());
            // Each page's code calls its page start and stop functions, whose
            // labels the page then holds.
            const auto& labels = chip.initCode.front()->labels.Entries();
            const std::string start = "OnPageStart" + std::to_string(c);
            const std::string initStart = "OnInitPageStart" + std::to_string(c);
            const std::string stop = "OnPageStop" + std::to_string(c);
            EXPECT_EQ(labels.count(start), 0u);
            EXPECT_EQ(labels.count(initStart), multiChip ? 1u : 0u);
            EXPECT_EQ(labels.count(stop), multiChip ? 1u : 0u);
            const auto& sweepLabels = chip.sweepProgram.front()->labels.Entries();
            EXPECT_EQ(sweepLabels.count(start) + sweepLabels.count(stop), 2u);
        }
    }
}
