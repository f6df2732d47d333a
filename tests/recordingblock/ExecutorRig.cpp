/*
 * Assembles the executor rig. It sets up one software board per chip, a fixed mapper whose single
 * group lists {0} and local ports 1 and 2 of every chip, compiled init and sweep pages with page
 * start and stop label programs, and a step-CW parser sized to the chip with the most pages. The
 * constructor runs in a set order: compile, clear the dirty flag, connect, write each chip's trace
 * pointers and receive memory, then clear the bus log so that tests see only their own traffic.
 * Tests then make an executor, run Init, record Frames and read the bus through Requests.
 */
#include "recordingblock/ExecutorRig.h"

#include <algorithm>
#include <cmath>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CBCRecordingSweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepExecutor.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/sequencer_compiler/SeqLabelTable.h"
#include "Libraries/sequencer_compiler/SeqPage.h"

namespace ExecutorTest {

namespace {

// The receive memory address that the tone words are written to.
constexpr uint32_t kRigRxMemory = 0x100000;

bool AsksChipByChip(const std::vector<std::pair<std::string, std::string>>& general)
{
    // Only the exact pair with value 1 counts; any other value keeps the multi-chip build.
    return std::find(general.begin(), general.end(), std::pair<std::string, std::string>{"ExecChipByChip", "1"}) !=
           general.end();
}

}  // namespace

// Initializers run in declaration order, which the header matches: chips and chipByChip read
// options, and rig reads both.
ExecutorRig::ExecutorRig(RigOptions rigOptions)
    : options(std::move(rigOptions)),
      chips(static_cast<int>(options.pages.size())),
      chipByChip(AsksChipByChip(options.general)),
      rig(chips, options.general, SweepBuilderTest::SweepRig::kDevice)
{
    std::vector<int> rx;
    for (int c = 0; c < chips; ++c)
        for (int port : {1, 2}) rx.push_back(24 * c + port);
    mapper.groups = {{{0}, rx, {}, 0}};
    // This is the same 6.0 to 6.5 range that Compile uses as base frequencies.
    rig.settings->SetFrequencyRange(2, 6.0, 6.5);
    rig.settings->SetFrameLockWaitTime(options.frameLock);
    Compile();
    // Start finds nothing to build.
    rig.settings->ClearDirtyFlag();
    instrument = &rig.chip.Connect();
    const int n = options.samples;
    for (int c = 0; c < chips; ++c) {
        for (SeqPage* page : builder().GetSweepProgram(c)) ClearTraces(c, *page);
        // Port 1 then port 2 of every page: a tone at the IF.
        std::vector<uint16_t> words;
        for (int port : {1, 2})
            for (int i = 0; i < n; ++i)
                words.push_back(static_cast<uint16_t>(static_cast<int16_t>(
                    std::lround((100.0 * (c + 1) + 10 * port) * std::cos(2 * 3.14159265358979 * i / kFs + port)))));
        Chip(c).PokeWords(kRigRxMemory, words);
    }
    // The frequency count is the largest number of pages, since each page records one frequency
    // index.
    const int freqs = *std::max_element(options.pages.begin(), options.pages.end());
    parser = std::make_unique<RecordingSweepStepCWDataParser>(1.0, options.averaging, 2.0, 1, chips, 1,
                                                              static_cast<uint64_t>(freqs), mapper);
    rig.chip.bus.ClearLog();
}

ExecutorRig::~ExecutorRig() = default;

SoftBoard::Chip& ExecutorRig::Chip(int c)
{
    return rig.chip.Board("uid-" + std::to_string(c)).GetChip();
}

void ExecutorRig::Compile()
{
    RecordingSweepBuilder& b = builder();
    // Each compile starts from a fresh plan.
    b.plan = SweepBuildPlan{};
    b.plan.mapper = &mapper;
    // The multi-chip compiler gives every chip as many pages as the longest.
    b.plan.multiChip = chips > 1 && !chipByChip;
    // No compiler listings, whatever the executors read.
    b.generalParameters->SelectAll()["GetDebuggingData"] = "0";
    b.plan.baseFrequencies = {6.0, 6.5};
    b.samplingParams = rig.settings->GetSamplingParams();
    // External averaging matches the averaging argument given to the parser.
    b.samplingParams.N_averaging_ext = options.averaging;
    // Earlier sweep data is released before chipSweepData is refilled.
    b.releaseSweepDataAndRecObj();
    for (int c = 0; c < chips; ++c) {
        ChipSweepData& data = b.chipSweepData[static_cast<std::size_t>(c)];
        std::string sweep;
        // A record filling more than half the receive memory ends its page.
        for (int k = 0; k < options.pages[static_cast<std::size_t>(c)]; ++k)
            sweep += options.pageCode + "record 300000\nbreakable\n";
        data.initFunction = Take("write 0x3010 1\n");
        // A chip with zero pages still gets a one-line sweep function.
        data.sweepFunction = Take(sweep.empty() ? "write 0x3010 2\n" : sweep);
        data.pageStartFunction = Take("labelset PageStartMark 1\n");
        data.pageStopFunction = Take("labelset PageStopMark 1\n");
    }
    b.CompileSweep();
    const int n = options.samples;
    for (int c = 0; c < chips; ++c)
        for (SeqPage* page : b.GetSweepProgram(c))
            for (RecordObject* record : page->GetRecordObj()) {
                MedusanRxLineupParameters params;
                params.rxMemorySampleFrequency = kFs;
                // Each record has n samples for each of the two ports, and port 2's samples start
                // at index n, matching the word order that the constructor writes.
                record->SetRecordingParameters(params, n, n);
                record->SetRecordingPorts({1, 2});
                record->SetRxPortsToMemoryIndexes({{1, 0}, {2, n}});
            }
    // Pages are recounted after the record objects are set.
    b.AccountPages();
}

PILFunc ExecutorRig::Take(const std::string& text)
{
    // The rig owns every script for its own lifetime.
    scripts.push_back(std::make_unique<IlScript>(text));
    return scripts.back()->TakeProgram();
}

void ExecutorRig::ClearTraces(int c, SeqPage& page)
{
    // The end-of-traces pointer at the page's start.
    const uint32_t start = page.labels.GetParamAddr(kTracePtrLabel);
    // The value is narrowed to 16 bits to fit one poked word.
    Chip(c).Poke(page.labels.GetEndTraceAddr(), static_cast<uint16_t>(start - 0x80000));
}

Korvat::SlotId ExecutorRig::Frame(ISweepExecutor& executor)
{
    // The write buffer is claimed before the executor records into it and released for reading
    // afterwards, so the returned slot holds this frame.
    const Korvat::SlotId id = parser->InitWriteBuffer();
    executor.Record();
    parser->UnlockWriteBufferForRead();
    return id;
}

std::vector<std::string> ExecutorRig::Requests(const std::vector<std::string>& parts) const
{
    std::vector<std::string> out;
    // A line that matches several parts is added once, and lines keep their bus order.
    for (const std::string& line : rig.chip.bus.Requests())
        for (const std::string& part : parts)
            if (line.find(part) != std::string::npos) {
                out.push_back(line);
                break;
            }
    return out;
}

std::unique_ptr<ISweepExecutor> ExecutorRig::Make(bool chipByChipExecutor)
{
    if (chipByChipExecutor) return Make<CBCRecordingSweepExecutor>();
    return Make<RecordingSweepExecutor>();
}

void ExecutorRig::Init(ISweepExecutor& executor)
{
    executor.PerformInit();
    // Clearing the init traffic means Requests shows only the requests that follow.
    rig.chip.bus.ClearLog();
}

void ExecutorRig::DropLastPageOfChip1()
{
    // This needs at least two chips and a page on chip 1. The page is deleted before its pointer
    // is removed, and then the pages are recounted.
    std::vector<SeqPage*>& program = builder().chipSweepData[1].sweepProgram;
    delete program.back();
    program.pop_back();
    builder().AccountPages();
}

}  // namespace ExecutorTest
