// The sweep executors over compiled pages on software boards (one chip per
// board). The chips run no code: a started run ends after the status reads
// the test sets, and the receive memory holds what the test put there.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CBCRecordingSweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepStepCWDataParser.h"
#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqLabelTable.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "golden_il/IlScript.h"
#include "recordingblock/SweepBuilderRig.h"
#include "softboard/ManualClock.h"

using SweepBuilderTest::FixedMapper;
using SweepBuilderTest::SweepRig;
using PhasorList = RecordingSweepDataParser::PhasorList;

namespace {

constexpr int kExecSamples = 8;
constexpr double kExecFs = 4.0;  // receive-memory sample rate; the IF is 1
constexpr uint32_t kRxMemory = 0x100000;

std::vector<std::string>& ExecTraceLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void KeepExecTrace(uint64_t, TRACE_SEVERITY_ENUM severity, const char* function, const char* text)
{
    ExecTraceLines().push_back(std::to_string(severity) + " " + function + ": " + text);
}

// Chips of the device database, each with a compiled init page and a sweep
// of `pages[c]` pages recording local ports 1 and 2 once per page (record k
// of a chip: frequency index k of group 0), the pages' trace pointers set so
// that they hold no device traces, and a parser over the one group.
struct ExecutorRig {
    ExecutorRig(std::vector<int> pages, std::vector<std::pair<std::string, std::string>> general = {},
                int averaging = 1, unsigned frameLock = 0)
        : chips(static_cast<int>(pages.size())), rig(chips, std::move(general), SweepRig::kDevice)
    {
        static const bool listening = (TraceClass::AddTraceCallback(&KeepExecTrace), true);
        (void)listening;
        ExecTraceLines().clear();
        std::vector<int> rx;
        for (int c = 0; c < chips; ++c)
            for (int port : {1, 2}) rx.push_back(24 * c + port);
        mapper.groups = {{{0}, rx, {}, 0}};
        rig.settings->SetFrequencyRange(2, 6.0, 6.5);
        rig.settings->SetFrameLockWaitTime(frameLock);
        Compile(pages, averaging);
        instrument = &rig.chip.Connect();
        for (int c = 0; c < chips; ++c) {
            for (SeqPage* page : builder().GetSweepProgram(c)) ClearTraces(c, *page);
            // Port 1 then port 2 of every page: a tone at the IF.
            std::vector<uint16_t> words;
            for (int port : {1, 2})
                for (int i = 0; i < kExecSamples; ++i)
                    words.push_back(static_cast<uint16_t>(static_cast<int16_t>(
                        std::lround((100.0 * (c + 1) + 10 * port) * std::cos(2 * 3.14159265358979 * i / kExecFs + port)))));
            Chip(c).PokeWords(kRxMemory, words);
        }
        int freqs = *std::max_element(pages.begin(), pages.end());
        parser = std::make_unique<RecordingSweepStepCWDataParser>(1.0, averaging, 2.0, 1, chips, 1,
                                                                  static_cast<uint64_t>(freqs), mapper);
        rig.chip.bus.ClearLog();
    }

    RecordingSweepBuilder& builder() { return *rig.builder; }
    SoftBoard::Chip& Chip(int c) { return rig.chip.Board("uid-" + std::to_string(c)).GetChip(); }

    void Compile(const std::vector<int>& pages, int averaging)
    {
        RecordingSweepBuilder& b = builder();
        b.plan = SweepBuildPlan{};
        b.plan.mapper = &mapper;
        b.plan.multiChip = chips > 1;
        b.plan.baseFrequencies = {6.0, 6.5};
        b.samplingParams = rig.settings->GetSamplingParams();
        b.samplingParams.N_averaging_ext = averaging;
        b.releaseSweepDataAndRecObj();
        for (int c = 0; c < chips; ++c) {
            ChipSweepData& data = b.chipSweepData[static_cast<std::size_t>(c)];
            std::string sweep;
            // A record filling more than half the receive memory ends its page.
            for (int k = 0; k < pages[static_cast<std::size_t>(c)]; ++k) sweep += "record 300000\nbreakable\n";
            data.initFunction = Take("write 0x3010 1\n");
            data.sweepFunction = Take(sweep.empty() ? "write 0x3010 2\n" : sweep);
            data.pageStartFunction = Take("labelset PageStartMark 1\n");
            data.pageStopFunction = Take("labelset PageStopMark 1\n");
        }
        b.CompileSweep();
        for (int c = 0; c < chips; ++c)
            for (SeqPage* page : b.GetSweepProgram(c))
                for (RecordObject* record : page->GetRecordObj()) {
                    MedusanRxLineupParameters params;
                    params.rxMemorySampleFrequency = kExecFs;
                    record->SetRecordingParameters(params, kExecSamples, kExecSamples);
                    record->SetRecordingPorts({1, 2});
                    record->SetRxPortsToMemoryIndexes({{1, 0}, {2, kExecSamples}});
                }
        b.AccountPages();
    }

    PILFunc Take(const std::string& text)
    {
        scripts.push_back(std::make_unique<IlScript>(text));
        return scripts.back()->TakeProgram();
    }

    // The end-of-traces pointer of the page at its start.
    void ClearTraces(int c, SeqPage& page)
    {
        const uint32_t start = page.labels.GetParamAddr(kTracePtrLabel);
        Chip(c).Poke(page.labels.GetEndTraceAddr(), static_cast<uint16_t>(start - 0x80000));
    }

    // One frame through the executor, as the block records it.
    Korvat::SlotId Frame(ISweepExecutor& executor)
    {
        const Korvat::SlotId id = parser->InitWriteBuffer();
        executor.Record();
        parser->UnlockWriteBufferForRead();
        return id;
    }

    std::vector<std::string> Requests(const std::vector<std::string>& parts) const
    {
        std::vector<std::string> out;
        for (const std::string& line : rig.chip.bus.Requests())
            for (const std::string& part : parts)
                if (line.find(part) != std::string::npos) {
                    out.push_back(line);
                    break;
                }
        return out;
    }

    int chips;
    std::vector<std::unique_ptr<IlScript>> scripts;
    SweepRig rig;
    FixedMapper mapper;
    IConnectedInstrument* instrument = nullptr;
    std::unique_ptr<RecordingSweepStepCWDataParser> parser;
};

// The poll clock moves 1 ms at every reading: a poll without pause reaches
// any limit.
class SteppingClock {
public:
    SteppingClock()
    {
        previous_ = PollClock::Set(PollClock::Source{[this] { return now_ += std::chrono::milliseconds(1); },
                                                     [this](unsigned ms) { now_ += std::chrono::milliseconds(ms); }});
    }
    ~SteppingClock() { PollClock::Set(previous_); }

private:
    PollClock::Duration now_{0};
    PollClock::Source previous_;
};

XException ExecRaised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const XException& e) {
        return e;
    }
    ADD_FAILURE() << "no XException";
    return XException(1, "", 0, "", 0, "", "", "", 0);
}

PhasorList Column(ExecutorRig& r, const Korvat::SlotId& id, int column)
{
    return r.parser->GetRecordingResultByGroupIndex(id, 0, column);
}

TEST(SweepExecutor, PerformInitLoadsAndStartsTheSlavesThenTheMasterAndWaitsForThemInThatOrder)
{
    SoftBoard::ManualClock clock;
    ExecutorRig r({1, 1});
    // Chip 1 runs for two status reads, chip 0 for one.
    r.Chip(1).SetRunLength(2);
    r.Chip(0).SetRunLength(1);
    RecordingSweepExecutor executor(r.instrument, &r.builder(), r.parser.get(), r.mapper);
    executor.PerformInit();
    EXPECT_EQ(r.Requests({"dma-write", "op 2", "read 0x3002"}),
              (std::vector<std::string>{"b2 read 0x3002", "b2 dma-write 0x40000 40", "b2 op 2",  // load, start 1
                                        "b1 read 0x3002", "b1 dma-write 0x40000 40", "b1 op 2",  // load, start 0
                                        "b2 read 0x3002", "b2 read 0x3002", "b2 read 0x3002",   // wait for 1
                                        "b1 read 0x3002", "b1 read 0x3002"}));                 // then for 0
}

TEST(SweepExecutor, ExternalAveragingRunsEachPageThriceLoadsItOnceAndSumsThePhasors)
{
    SoftBoard::ManualClock clock;
    ExecutorRig r({1, 1}, {}, 3);
    RecordingSweepExecutor executor(r.instrument, &r.builder(), r.parser.get(), r.mapper);
    executor.PerformInit();
    r.rig.chip.bus.ClearLog();
    const Korvat::SlotId id = r.Frame(executor);
    EXPECT_EQ(r.Requests({"dma-write", "op "}),
              (std::vector<std::string>{"b1 dma-write 0x40000 36", "b2 dma-write 0x40000 36", "b2 op 2", "b1 op 2",
                                        "b1 op 4", "b2 op 4",  // read both chips
                                        "b2 op 2", "b1 op 2", "b1 op 4", "b2 op 4",
                                        "b2 op 2", "b1 op 2", "b1 op 4", "b2 op 4"}));

    // The parser divides by the repetitions: three sums read as one run.
    RecordingSweepStepCWDataParser once(1.0, 1, 2.0, 1, 2, 1, 1, r.mapper);
    const Korvat::SlotId onceId = once.InitWriteBuffer();
    for (int c = 0; c < 2; ++c) once.Parse(r.builder().GetSweepProgram(c)[0]->GetRecordObj(), false, c);
    once.UnlockWriteBufferForRead();
    for (int column : {1, 2, 25, 26}) {
        SCOPED_TRACE(column);
        const PhasorList got = Column(r, id, column);
        const PhasorList want = once.GetRecordingResultByGroupIndex(onceId, 0, column);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NEAR(std::abs(got[0] - want[0]), 0.0, 1e-9 * std::abs(want[0]));
        EXPECT_GT(std::abs(want[0]), 1.0);
    }

    // The single pages stay loaded.
    r.parser->UnlockReadBuffer(id);
    r.rig.chip.bus.ClearLog();
    r.Frame(executor);
    EXPECT_TRUE(r.Requests({"dma-write"}).empty());
}

TEST(SweepExecutor, RunErrorOnTheSecondChipRaisesAfterTheFirstChipsTracesWereRead)
{
    SoftBoard::ManualClock clock;
    ExecutorRig r({1, 1});
    RecordingSweepExecutor executor(r.instrument, &r.builder(), r.parser.get(), r.mapper);
    executor.PerformInit();
    r.Chip(1).SetRunErrors(0x08, false);  // call-stack underrun
    r.rig.chip.bus.ClearLog();
    r.parser->InitWriteBuffer();
    const XException e = ExecRaised([&] { executor.Record(); });
    EXPECT_EQ(e.Code(), 0x50001);
    EXPECT_EQ(e.Description(), "Error execute in seq code");
    EXPECT_EQ(e.Reason(), 2);
    EXPECT_EQ(e.Function(), "Record");
    // Chip 0's end-of-traces pointer was read, chip 1's not, and nothing was
    // read by DMA.
    const uint32_t end = r.builder().GetSweepProgram(0)[0]->labels.GetEndTraceAddr();
    char chip0[32];
    std::snprintf(chip0, sizeof chip0, "b1 read 0x%04X", end);
    EXPECT_EQ(r.Requests({"read 0x8", "op 4"}), (std::vector<std::string>{chip0}));
}

TEST(SweepExecutor, EndOfProgramReducePowerWritesThePowerDownRegistersOfEveryChipAfterTheFrame)
{
    for (const char* setting : {"0", "1"}) {
        SCOPED_TRACE(setting);
        SoftBoard::ManualClock clock;
        ExecutorRig r({1, 1}, {{"EndOfProgramReducePower", setting}});
        RecordingSweepExecutor executor(r.instrument, &r.builder(), r.parser.get(), r.mapper);
        executor.PerformInit();
        // Every bit set: what is written back shows the mask.
        for (int c = 0; c < 2; ++c)
            for (uint32_t a : {0x40E1, 0x40E0, 0x40E2, 0x5100, 0x4100, 0x5102, 0x4102, 0x5101, 0x4101, 0x5103, 0x4103})
                r.Chip(c).Poke(a, 0xFFFF);
        r.rig.chip.bus.ClearLog();
        r.Frame(executor);
        const std::vector<std::string> lines = r.rig.chip.bus.Requests();
        const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
            return l.find("op 4") != std::string::npos;
        });
        std::vector<std::string> after(last.base(), lines.end());
        if (std::string(setting) == "0") {
            EXPECT_TRUE(after.empty());
            continue;
        }
        std::vector<std::string> want;
        const std::vector<std::pair<uint32_t, uint16_t>> masked{
            {0x40E1, 0xFFBF}, {0x40E0, 0x03FD}, {0x40E2, 0xF03F}, {0x5100, 0xDBFF}, {0x4100, 0xDBFF}, {0x5102, 0xFDB6},
            {0x4102, 0xFDB6}, {0x5101, 0x6FF6}, {0x4101, 0x6FF6}, {0x5103, 0xFFFE}, {0x4103, 0xFFFE}};
        for (int b = 1; b <= 2; ++b) {
            char line[48];
            for (uint32_t a = 0x1071; a <= 0x109B; a += 3) {
                std::snprintf(line, sizeof line, "b%d write 0x%04X 0x0000", b, a);
                want.push_back(line);
            }
            for (const auto& [a, mask] : masked) {
                std::snprintf(line, sizeof line, "b%d read 0x%04X", b, a);
                want.push_back(line);
                std::snprintf(line, sizeof line, "b%d write 0x%04X 0x%04X", b, a, mask);
                want.push_back(line);
            }
        }
        // The RF banks' reads go through the RF bus registers 3 to 5.
        after.erase(std::remove_if(after.begin(), after.end(),
                                   [](const std::string& l) { return l.find("read 0x000") != std::string::npos; }),
                    after.end());
        EXPECT_EQ(after, want);
    }
}

// What a failure inside one chip's step of the parallel loop leaves.
TEST(SweepExecutor, ParallelUsbFailuresReachRecordAfterEveryChipsStepEnded)
{
    SoftBoard::ManualClock clock;
    {
        ExecutorRig r({1, 1}, {{"mcUseParallelUSBTransactions", "1"}});
        RecordingSweepExecutor executor(r.instrument, &r.builder(), r.parser.get(), r.mapper);
        ASSERT_TRUE(executor.ParallelUsb());
        executor.PerformInit();
        SoftBoard::Fault refuse;
        refuse.opcode = 4;
        refuse.code = 9;
        r.rig.chip.Board("uid-1").AddFault(refuse);
        r.parser->InitWriteBuffer();
        const XException e = ExecRaised([&] { executor.Record(); });
        EXPECT_EQ(e.Code(), 0x10003);
        // Chip 0 was read and parsed all the same.
        EXPECT_EQ(r.Requests({"op 4"}).size(), 2u);
        EXPECT_FALSE(executor.Devices()[0].rxBuffer.empty());
    }
    {
        ExecutorRig r({1, 1}, {{"mcUseParallelUSBTransactions", "1"}});
        RecordingSweepExecutor executor(r.instrument, &r.builder(), r.parser.get(), r.mapper);
        executor.PerformInit();
        // Chip 1's record now needs 24 words of a 16-word page.
        r.builder().GetSweepProgram(1)[0]->GetRecordObj()[0]->SetRecordingPorts({1, 2, 3});
        r.parser->InitWriteBuffer();
        std::string thrown;
        try {
            executor.Record();
        } catch (const char* text) {
            thrown = text;
        }
        EXPECT_EQ(thrown, "Invalid rx object addr ptr");
        EXPECT_EQ(r.Requests({"op 4"}).size(), 2u);
    }
}

}  // namespace
