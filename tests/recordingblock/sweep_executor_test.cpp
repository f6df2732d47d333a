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
#include "Libraries/sequencer_compiler/TraceMetadata.h"
#include "recordingblock/SweepBuilderRig.h"
#include "recordingblock/ExecutorRig.h"
#include "softboard/ManualClock.h"
#include "softboard/SceneMap.h"
#include "support/RaisedBy.h"

using ExecutorTest::ExecutorRig;
using PhasorList = RecordingSweepDataParser::PhasorList;

namespace {

// A function-local static, so lines gathered by earlier tests stay in it. Readers either clear it
// or filter by substring.
std::vector<std::string>& ExecTraceLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// Stores each trace as its severity number, a space, the function, ": " and the text, which is why
// expected lines read like "3 Record: ...".
void KeepExecTrace(uint64_t, TRACE_SEVERITY_ENUM severity, const char* function, const char* text)
{
    ExecTraceLines().push_back(std::to_string(severity) + " " + function + ": " + text);
}

void ListenToExecTraces()
{
    // The static's initializer runs once per process, so tests that each call this register only
    // one callback. The comma operator turns the call into a bool.
    static const bool listening = (TraceClass::AddTraceCallback(&KeepExecTrace), true);
    (void)listening;
}

// Returns the stored lines that contain part, in the order they arrived.
std::vector<std::string> ExecTracesWith(const std::string& part)
{
    std::vector<std::string> found;
    for (const std::string& line : ExecTraceLines())
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// The poll clock moves 1 ms at every reading: a poll without pause reaches
// any limit.
class SteppingClock {
public:
    // Installs a PollClock source whose readings each add 1 ms and whose pauses add the requested
    // milliseconds. With a 300 ms limit, a wait that polls without pausing therefore fails after
    // about 300 reads. The lambdas capture this, so the object must stay alive while its source is
    // installed.
    SteppingClock()
    {
        previous_ = PollClock::Set(PollClock::Source{[this] { return now_ += std::chrono::milliseconds(1); },
                                                     [this](unsigned ms) { now_ += std::chrono::milliseconds(ms); }});
    }
    // Puts back the source that was active before, so later clocks and tests see it again.
    ~SteppingClock() { PollClock::Set(previous_); }

private:
    PollClock::Duration now_{0};
    PollClock::Source previous_;
};

// The text a failure throws as a bare character string.
std::string TextThrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// Reads column column of group 0 from the frame in slot id.
PhasorList Column(ExecutorRig& r, const Korvat::SlotId& id, int column)
{
    return r.parser->GetRecordingResultByGroupIndex(id, 0, column);
}

TEST(SweepExecutor, PerformInitLoadsAndStartsTheSlavesThenTheMasterAndWaitsForThemInThatOrder)
{
    SoftBoard::ManualClock clock;
    // Board b1 carries chip 0 (the master) and b2 carries chip 1 (a slave). Requests keeps only
    // the logged lines that contain one of the given parts.
    ExecutorRig r({.pages = {1, 1}});
    // Chip 1 runs for two status reads, chip 0 for one.
    r.Chip(1).SetRunLength(2);
    r.Chip(0).SetRunLength(1);
    auto executor = r.Make<RecordingSweepExecutor>();
    executor->PerformInit();
    EXPECT_EQ(r.Requests({"dma-write", "op 2", "read 0x3002"}),
              (std::vector<std::string>{"b2 read 0x3002", "b2 dma-write 0x40000 48", "b2 op 2",  // load, start 1
                                        "b1 read 0x3002", "b1 dma-write 0x40000 48", "b1 op 2",  // load, start 0
                                        "b2 read 0x3002", "b2 read 0x3002", "b2 read 0x3002",   // wait for 1
                                        "b1 read 0x3002", "b1 read 0x3002"}));                 // then for 0
}

TEST(SweepExecutor, ExternalAveragingRunsEachPageThriceLoadsItOnceAndSumsThePhasors)
{
    SoftBoard::ManualClock clock;
    // Each page's single load is followed by three rounds, each starting the slave and then the
    // master and then reading the master and then the slave.
    ExecutorRig r({.pages = {1, 1}, .averaging = 3});
    auto executor = r.Make<RecordingSweepExecutor>();
    r.Init(*executor);
    const Korvat::SlotId id = r.Frame(*executor);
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
        // The averaged result must match one parse of the summed run to relative 1e-9. The
        // EXPECT_GT check keeps the test from passing on zeros.
        EXPECT_NEAR(std::abs(got[0] - want[0]), 0.0, 1e-9 * std::abs(want[0]));
        EXPECT_GT(std::abs(want[0]), 1.0);
    }

    // The single pages stay loaded.
    r.parser->UnlockReadBuffer(id);
    r.rig.chip.bus.ClearLog();
    r.Frame(*executor);
    EXPECT_TRUE(r.Requests({"dma-write"}).empty());
}

TEST(SweepExecutor, RunErrorOnTheSecondChipRaisesAfterTheFirstChipsTracesWereRead)
{
    SoftBoard::ManualClock clock;
    ExecutorRig r({.pages = {1, 1}});
    auto executor = r.Make<RecordingSweepExecutor>();
    executor->PerformInit();
    r.Chip(1).SetRunErrors(0x08, false);  // call-stack underrun
    r.rig.chip.bus.ClearLog();
    r.parser->InitWriteBuffer();
    // Chip 1's error surfaces as code 0x50001 with reason 2 from Record, after chip 0's page was
    // handled.
    const XException e = TestSupport::RaisedBy([&] { executor->Record(); });
    EXPECT_EQ(e.Code(), 0x50001);
    EXPECT_EQ(e.Description(), "Error execute in seq code");
    EXPECT_EQ(e.Reason(), 2);
    EXPECT_EQ(e.Function(), "Record");
    // Chip 0's end-of-traces pointer was read, chip 1's not, and nothing was
    // read by DMA.
    const uint32_t end = r.builder().GetSweepProgram(0)[0]->labels.GetEndTraceAddr();
    char chip0[32];
    // Formatted like the bus log: the end-of-traces address read on board b1, as four hex digits.
    // No "op 4" DMA read appears for either chip.
    std::snprintf(chip0, sizeof chip0, "b1 read 0x%04X", end);
    EXPECT_EQ(r.Requests({"read 0x8", "op 4"}), (std::vector<std::string>{chip0}));
}

TEST(SweepExecutor, EndOfProgramReducePowerWritesThePowerDownRegistersOfEveryChipAfterTheFrame)
{
    // With the setting at "0", nothing follows the frame's last DMA read; with "1", every chip's
    // power-down writes follow it.
    for (const char* setting : {"0", "1"}) {
        SCOPED_TRACE(setting);
        SoftBoard::ManualClock clock;
        ExecutorRig r({.pages = {1, 1}, .general = {{"EndOfProgramReducePower", setting}}});
        auto executor = r.Make<RecordingSweepExecutor>();
        executor->PerformInit();
        // Every bit set: what is written back shows the mask.
        for (int c = 0; c < 2; ++c)
            for (uint32_t a : {0x40E1, 0x40E0, 0x40E2, 0x5100, 0x4100, 0x5102, 0x4102, 0x5101, 0x4101, 0x5103, 0x4103})
                r.Chip(c).Poke(a, 0xFFFF);
        r.rig.chip.bus.ClearLog();
        r.Frame(*executor);
        const std::vector<std::string> lines = r.rig.chip.bus.Requests();
        // Finds the last "op 4" from the end. base() of that reverse iterator points just past it,
        // so after holds only what came later.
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
        // Per board, b1 then b2, zero is written to every third register from 0x1071 to 0x109B:
        // (0x109B-0x1071)/3+1 = 15 writes. Then each masked register is read and written back.
        // Since every bit was set, the written value is the mask itself.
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
        // The parallel transaction mode is on, so one chip's failure is raised only after the
        // other chips' steps have ended.
        ExecutorRig r({.pages = {1, 1}, .general = {{"mcUseParallelUSBTransactions", "1"}}});
        auto executor = r.Make<RecordingSweepExecutor>();
        ASSERT_TRUE(executor->ParallelUsb());
        executor->PerformInit();
        SoftBoard::Fault refuse;
        refuse.opcode = 4;
        refuse.code = 9;
        SoftBoard::Board& board1 = r.rig.chip.Board("uid-1");
        board1.AddFault(refuse);
        r.parser->InitWriteBuffer();
        const XException e = TestSupport::RaisedBy([&] { executor->Record(); });
        // The refused request on board uid-1 (chip 1) reaches Record as 0x10003. Both chips' "op
        // 4" requests were still logged, and chip 0's receive buffer was filled.
        EXPECT_EQ(e.Code(), 0x10003);
        // Chip 0 was read all the same.
        EXPECT_EQ(r.Requests({"op 4"}).size(), 2u);
        EXPECT_FALSE(executor->Devices()[0].rxBuffer.empty());

        // A refused load of chip 1's init page reaches PerformInit once chip
        // 0's page is loaded; the master is never started.
        refuse.opcode = 3;
        board1.ClearFaults();
        board1.AddFault(refuse);
        r.rig.chip.bus.ClearLog();
        EXPECT_EQ(TestSupport::RaisedBy([&] { executor->PerformInit(); }).Code(), 0x10003);
        EXPECT_EQ(r.Requests({"b1 dma-write", "b1 op 2"}), (std::vector<std::string>{"b1 dma-write 0x40000 48"}));
    }
    {
        ExecutorRig r({.pages = {1, 1}, .general = {{"mcUseParallelUSBTransactions", "1"}}});
        auto executor = r.Make<RecordingSweepExecutor>();
        executor->PerformInit();
        // Chip 1's record now needs 24 words of a 16-word page.
        r.builder().GetSweepProgram(1)[0]->GetRecordObj()[0]->SetRecordingPorts({1, 2, 3});
        r.parser->InitWriteBuffer();
        // An oversized record is thrown as a C string rather than an XException. Both chips were
        // still read.
        EXPECT_EQ(TextThrown([&] { executor->Record(); }), "Invalid rx object addr ptr");
        EXPECT_EQ(r.Requests({"op 4"}).size(), 2u);
    }
}

TEST(SweepExecutor, UnequalPageCountsLeaveTheShorterChipOutOfTheLaterPages)
{
    SoftBoard::ManualClock clock;
    // After the drop, chip 0 has two pages and chip 1 one.
    ExecutorRig r({.pages = {2, 2}});
    r.DropLastPageOfChip1();
    auto executor = r.Make<RecordingSweepExecutor>();
    r.Init(*executor);
    const Korvat::SlotId id = r.Frame(*executor);
    // Page 0 on both chips, page 1 on chip 0 alone.
    EXPECT_EQ(r.Requests({"dma-write", "op "}),
              (std::vector<std::string>{"b1 dma-write 0x40000 36", "b2 dma-write 0x40000 36", "b2 op 2", "b1 op 2",
                                        "b1 op 4", "b2 op 4", "b1 dma-write 0x40000 36", "b1 op 2", "b1 op 4"}));
    // Columns 1 and 25 each hold two entries, one per frequency, although chip 1 never ran page 1.
    EXPECT_EQ(Column(r, id, 1).size(), 2u);
    EXPECT_EQ(Column(r, id, 25).size(), 2u);  // frequency 1 never recorded there
}

// Loading the init programs takes the program memory: a single-page sweep is
// loaded again at the next frame.
TEST(SweepExecutors, TheSinglePageIsLoadedAgainAfterPerformInit)
{
    // The check is repeated for both executors, since both must reload after PerformInit.
    for (bool chipByChip : {false, true}) {
        SCOPED_TRACE(chipByChip);
        SoftBoard::ManualClock clock;
        ExecutorRig r({.pages = {1, 1}});
        std::unique_ptr<ISweepExecutor> executor = r.Make(chipByChip);
        executor->PerformInit();
        // The frame's slot is released at once, so the next InitWriteBuffer can take a buffer.
        r.parser->UnlockReadBuffer(r.Frame(*executor));
        executor->PerformInit();
        r.rig.chip.bus.ClearLog();
        r.parser->UnlockReadBuffer(r.Frame(*executor));
        std::vector<std::string> loads = r.Requests({"dma-write"});
        // Sorted because the two executors issue the loads in different orders.
        std::sort(loads.begin(), loads.end());
        EXPECT_EQ(loads, (std::vector<std::string>{"b1 dma-write 0x40000 36", "b2 dma-write 0x40000 36"}));
    }
}

// A chip that stays active fails the wait once the limit has passed on the
// poll clock, naming the wait.
TEST(SweepExecutors, AChipHeldActiveRaisesTheTimeoutOfItsWait)
{
    struct Case {
        const char* name;
        bool chipByChip;
        bool init;  // else a frame
        unsigned frameLock;
        const char* reason;
    };
    for (const Case& c : {Case{"init", false, true, 0, "Init run of chip 1"},
                          Case{"frame", false, false, 0, "Page run of chip 1"},
                          Case{"cbc init", true, true, 0, "Init run of chip 1"},
                          Case{"cbc frame", true, false, 0, "Page run of chip 1"},
                          Case{"cbc frame lock", true, false, 5, "Frame-lock poll of register 0x7F of chip 1"}}) {
        SCOPED_TRACE(c.name);
        // SeqRunTimeoutMs sets the 300 ms limit. frameLock is nonzero only in the last case, where
        // the wait that times out is the poll of register 0x7F.
        ExecutorRig r({.pages = {1, 1}, .general = {{"SeqRunTimeoutMs", "300"}}, .frameLock = c.frameLock});
        // Installed after the rig is built and destroyed before it, so the previous clock is
        // restored first.
        SteppingClock clock;
        std::unique_ptr<ISweepExecutor> executor = r.Make(c.chipByChip);
        if (!c.init) executor->PerformInit();
        r.Chip(1).SetRunLength(SoftBoard::Chip::kForever);
        // Scripting 0x7F to 1 lets chip 0 pass its frame-lock poll, so only chip 1 holds the wait.
        r.Chip(0).ScriptReads(0x7F, {1});
        r.rig.chip.bus.ClearLog();
        const XException e = TestSupport::RaisedBy([&] {
            if (c.init) {
                executor->PerformInit();
            } else {
                r.parser->InitWriteBuffer();
                executor->Record();
            }
        });
        EXPECT_EQ(e.Code(), 0x50013);
        EXPECT_EQ(e.Description(), "IsActive check timeout");
        EXPECT_EQ(e.ReasonDescription(), std::string(c.reason) + " took longer than 300 ms (SeqRunTimeoutMs)");
        // Polled without pause: about one read per millisecond.
        EXPECT_GE(r.Requests({"b2 read"}).size(), 250u);
        EXPECT_LE(r.Requests({"b2 read"}).size(), 320u);
    }
}

TEST(SweepExecutors, DummyRecordRunsThePagesInTurnAndGivesUpOnAMasterHeldActive)
{
    SoftBoard::ManualClock clock;
    ExecutorRig r({.pages = {2, 2}});
    // Chip 0 has two pages and chip 1 one.
    r.DropLastPageOfChip1();
    auto executor = r.Make<RecordingSweepExecutor>();
    r.Init(*executor);
    // The common page denominator is 2: pages 0, 1, 0 of chip 0; chip 1's
    // single page loaded once.
    for (int k = 0; k < 3; ++k) executor->DummyRecord();
    // Three dummy records load chip 0 three times (pages 0, 1, 0) and chip 1 once, which gives 4
    // loads. Each record starts both chips, giving 6 starts.
    EXPECT_EQ(r.Requests({"dma-write"}).size(), 4u);
    EXPECT_EQ(r.Requests({"op 2"}).size(), 6u);

    r.Chip(0).SetRunLength(SoftBoard::Chip::kForever);
    const XException e = TestSupport::RaisedBy([&] { executor->DummyRecord(); });
    // With no limit set, the default of 5000 ms applies. Under ManualClock each poll pauses 1 ms,
    // so at least 5000 pauses are counted.
    EXPECT_EQ(e.Code(), 0x50013);
    EXPECT_EQ(e.ReasonDescription(), "Dummy run of chip 0 took longer than 5000 ms (SeqRunTimeoutMs)");
    // One pause of 1 ms per poll.
    EXPECT_GE(clock.Pauses(), 5000);
}

TEST(ChipByChipExecutor, RecordsEachChipsPagesInTurnAndAveragesOnTheHost)
{
    ListenToExecTraces();
    SoftBoard::ManualClock clock;
    // pages {1, 2} gives chip 0 one page and chip 1 two. averaging 2 here is done by the host, as
    // two start-and-read rounds after each load.
    ExecutorRig r({.pages = {1, 2}, .general = {{"GetDebuggingData", "1"}, {"ExecChipByChip", "1"}}, .averaging = 2});
    auto executor = r.Make<CBCRecordingSweepExecutor>();
    r.Init(*executor);
    const Korvat::SlotId id = r.Frame(*executor);
    EXPECT_EQ(r.Requests({"dma-write", "op "}),
              (std::vector<std::string>{"b1 dma-write 0x40000 36", "b1 op 2", "b1 op 4", "b1 op 2", "b1 op 4",
                                        "b2 dma-write 0x40000 36", "b2 op 2", "b2 op 4", "b2 op 2", "b2 op 4",
                                        "b2 dma-write 0x40000 36", "b2 op 2", "b2 op 4", "b2 op 2", "b2 op 4"}));
    // Column 26 holds two entries, one per page of chip 1.
    EXPECT_EQ(Column(r, id, 26).size(), 2u);
    // GetDebuggingData makes each page log one PageRunTime line, 3 in total, each naming the
    // external averaging of 2.
    const std::vector<std::string> timing = ExecTracesWith("PageRunTime=");
    ASSERT_EQ(timing.size(), 3u);
    for (const std::string& line : timing) EXPECT_NE(line.find(", N_averaging_ext = 2"), std::string::npos) << line;

    // The single page of chip 0 stays loaded; chip 1's pages load every frame.
    r.parser->UnlockReadBuffer(id);
    r.rig.chip.bus.ClearLog();
    r.Frame(*executor);
    // Chip 0's single page stays loaded, while chip 1's two pages share the program memory and are
    // loaded again.
    EXPECT_EQ(r.Requests({"dma-write"}), (std::vector<std::string>{"b2 dma-write 0x40000 36", "b2 dma-write 0x40000 36"}));
}

TEST(ChipByChipExecutor, FrameLockHandshakesThroughRegister0x7F)
{
    ListenToExecTraces();
    SoftBoard::ManualClock clock;
    ExecutorRig r({.pages = {1, 1}, .frameLock = 5});
    auto executor = r.Make<CBCRecordingSweepExecutor>();
    // The frame-lock setting is traced at construction with severity 3.
    EXPECT_EQ(ExecTracesWith("Frame lock"),
              (std::vector<std::string>{"3 CBCRecordingSweepExecutor: Frame lock enabled. Wait time between pages - 5 ms"}));
    executor->PerformInit();
    // Chip 0's 0x7F reads 0, 7 and then 1, so it is polled three times before its read. Each
    // chip's page read is followed by a write of 2 to 0x7F.
    r.Chip(0).ScriptReads(0x7F, {0, 7, 1});
    r.Chip(1).ScriptReads(0x7F, {1});
    r.rig.chip.bus.ClearLog();
    r.Frame(*executor);
    EXPECT_EQ(r.Requests({"0x007F", "op 4"}),
              (std::vector<std::string>{"b1 read 0x007F", "b1 read 0x007F", "b1 read 0x007F", "b1 op 4",
                                        "b1 write 0x007F 0x0002", "b2 read 0x007F", "b2 op 4",
                                        "b2 write 0x007F 0x0002"}));
    r.rig.chip.bus.ClearLog();
    // Stop writes 3 to 0x7F on each board, and the destructor does the same.
    executor->Stop();
    EXPECT_EQ(r.Requests({"0x007F"}), (std::vector<std::string>{"b1 write 0x007F 0x0003", "b2 write 0x007F 0x0003"}));
    // Destroying it stops too.
    r.rig.chip.bus.ClearLog();
    executor.reset();
    EXPECT_EQ(r.Requests({"0x007F"}).size(), 2u);
}

TEST(ChipByChipExecutor, FrameLockRefusesAMultiPageProgramAndCountsMissedPages)
{
    ListenToExecTraces();
    SoftBoard::ManualClock clock;
    {
        ExecutorRig r({.pages = {1, 2}, .general = {{"ExecChipByChip", "1"}}, .frameLock = 5});
        auto executor = r.Make<CBCRecordingSweepExecutor>();
        executor->PerformInit();
        r.Chip(0).ScriptReads(0x7F, {1});
        r.rig.chip.bus.ClearLog();
        r.parser->InitWriteBuffer();
        // Frame lock with a chip that has two pages raises 0xA0005 after chip 0 was recorded. Its
        // description gives the code in decimal: 0xA0005 = 655365.
        const XException e = TestSupport::RaisedBy([&] { executor->Record(); });
        EXPECT_EQ(e.Code(), 0xA0005);
        EXPECT_EQ(e.Description(), "Error isn't recognized: 655365");
        // Chip 0 was recorded, chip 1 never started.
        EXPECT_EQ(r.Requests({"op 4", "op 2"}), (std::vector<std::string>{"b1 op 2", "b1 op 4"}));
    }
    ExecutorRig r({.pages = {1}, .frameLock = 5});
    auto executor = r.Make<CBCRecordingSweepExecutor>();
    executor->PerformInit();
    // A 0x7F value of 10 makes every Record raise 0xA0006 and trace a missed-frame count. The
    // count rises 1, 2, 3 over successive frames, and Start sets it back to 1.
    r.Chip(0).ScriptReads(0x7F, {10});
    for (int frame : {1, 2, 3, 1}) {
        SCOPED_TRACE(frame);
        if (frame == 1) executor->Start();
        ExecTraceLines().clear();
        const Korvat::SlotId id = r.parser->InitWriteBuffer();
        const XException e = TestSupport::RaisedBy([&] { executor->Record(); });
        // The buffers are released even after the throw, so the next InitWriteBuffer of the loop
        // succeeds.
        r.parser->UnlockWriteBufferForRead();
        r.parser->UnlockReadBuffer(id);
        EXPECT_EQ(e.Code(), 0xA0006);
        EXPECT_EQ(ExecTracesWith("Missed frames"),
                  (std::vector<std::string>{"3 Record: Error - Host didn't request rx page on time. Missed frames = " +
                                            std::to_string(frame)}));
    }
}

TEST(ChipByChipExecutor, RecordsThatDoNotFitThePageAreRefusedBeforeTheParser)
{
    SoftBoard::ManualClock clock;
    ExecutorRig r({.pages = {1}});
    auto executor = r.Make<CBCRecordingSweepExecutor>();
    executor->PerformInit();
    RecordObject& record = *r.builder().GetSweepProgram(0)[0]->GetRecordObj()[0];
    record.SetRecordingPorts({1, 2, 3});
    r.parser->InitWriteBuffer();
    EXPECT_EQ(TextThrown([&] { executor->Record(); }), "Invalid rx object addr ptr");
    // The record's post-recording buffer stays null, which shows the parser never received the
    // oversized record.
    EXPECT_EQ(record.GetPostRecordingBuffer(), nullptr);
}

// The pages' device traces, as the chips' programs write them, are read back
// into each page after its run.
TEST(SweepExecutor, EachPagesDeviceTracesAreReadIntoThePage)
{
    SoftBoard::ManualClock clock;
    ExecutorRig r({.pages = {2, 2},
                  .pageCode = "trace PLL_locked pll0_locked_1=4 pll1_locked_1=0\n"
                              "trace PLL_locked pll0_locked_1=4 pll1_locked_1=4\n"});
    // Interpret makes the software chips run the page code, so the trace lines become device
    // traces on each page.
    for (int c = 0; c < 2; ++c) r.Chip(c).Interpret();
    auto executor = r.Make<RecordingSweepExecutor>();
    executor->PerformInit();
    r.Frame(*executor);
    for (int c = 0; c < 2; ++c)
        for (SeqPage* page : r.builder().GetSweepProgram(c)) {
            ASSERT_EQ(page->receivedTraces.size(), 2u);
            for (const auto& trace : page->receivedTraces) EXPECT_EQ(trace->GetName(), "PLL_locked");
            // Of the page's two traces, the second sets pll1_locked_1 to 4.
            EXPECT_EQ(page->receivedTraces[1]->GetValue("pll1_locked_1"), 4);
        }
}

// A scene whose magnitude depends on port and group and whose phase depends on frequency index and
// port. For f 0 and group 0, port 1 is 1100 at 0.1 rad and port 2 is 1200 at 0.2 rad, so their
// ratio is 11/12 at -0.1 rad.
std::complex<double> ExecutorScene(int f, int group, int port)
{
    return std::polar(1000.0 + 100.0 * port + 10.0 * group, 0.3 * f + 0.1 * port);
}

// A sweep that the builder compiles for one chip of the device database, run
// by the chip's sequencer interpreter in front of a scene: each receive port's
// phasor over the reference's is the scene's ratio, frame after frame.
TEST(ChipByChipExecutor, RecordsTheScenesRatiosFromABuiltSweepOnOneBoard)
{
    SoftBoard::ManualClock clock;
    SweepBuilderTest::SweepRig rig(1, {}, SweepBuilderTest::SweepRig::kDevice);
    IConnectedInstrument& instrument = rig.chip.Connect();
    rig.settings->SetFrequencyVector({3.0, 3.1});
    rig.settings->SetRBW(80);
    rig.settings->SetPower(-10);
    rig.settings->RFSources().SetDefaultRFSources(1);
    SweepBuilderTest::FixedMapper mapper;
    mapper.groups = {{{0}, {1, 2}, {}, 0}};
    RecordingSweepBuilder& builder = *rig.builder;
    builder.BuildSweep(mapper);
    const Korvat::Recording::SamplingParams& sampling = builder.GetSamplingParams();
    SoftBoard::Chip& chip = rig.chip.Board("uid-0").GetChip();
    chip.Interpret();
    std::vector<SoftBoard::ScenePage> pages;
    for (SeqPage* page : builder.GetSweepProgram(0)) pages.push_back(SoftBoard::PageOf(*page));
    // With one chip, receive port p reads scene port p.
    chip.SetScene(SoftBoard::MapScene(pages, sampling, [](int port) { return port; }, ExecutorScene));
    // The parser is built from the builder's sampling parameters, so it decodes what the compiled
    // pages record.
    RecordingSweepStepCWDataParser parser(sampling.ifFrequency_Mhz, sampling.N_averaging_ext,
                                          sampling.digitalLineupGain, static_cast<int>(sampling.parserConstant), 1, 1,
                                          2, mapper);
    CBCRecordingSweepExecutor executor(&instrument, &builder, &parser, mapper);
    executor.PerformInit();
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        const Korvat::SlotId id = parser.InitWriteBuffer();
        executor.Record();
        parser.UnlockWriteBufferForRead();
        // An empty Failure() means the interpreter ran the built pages without error.
        ASSERT_EQ(chip.Failure(), "");
        const PhasorList& port = parser.GetRecordingResultByGroupIndex(id, 0, 1);
        const PhasorList& reference = parser.GetRecordingResultByGroupIndex(id, 0, 2);
        ASSERT_EQ(port.size(), 2u);
        ASSERT_EQ(reference.size(), 2u);
        for (int f = 0; f < 2; ++f) {
            // Comparing ratios cancels the gain common to both ports; they must agree within 1e-3
            // relative.
            const std::complex<double> want = ExecutorScene(f, 0, 1) / ExecutorScene(f, 0, 2);
            const std::complex<double> got = port[static_cast<std::size_t>(f)] / reference[static_cast<std::size_t>(f)];
            EXPECT_LT(std::abs(got - want), 1e-3 * std::abs(want)) << f << " " << got << " " << want;
        }
        parser.UnlockReadBuffer(id);
    }
}

// Both chips of the device database compiled together, each tuning its own
// LO with the lock read-back on, run by the all-chips executor in front of a
// scene: the frame records the scene's ratios, and each page's traces, read
// from each chip, hold one "PLL_locked" record per tuning of that chip, in
// the order the chip tuned.
TEST(SweepExecutor, TwoChipsReadOnePllLockRecordPerTuningOfEachPage)
{
    SoftBoard::ManualClock clock;
    SweepBuilderTest::SweepRig rig(2, {{"CheckPllLockingStatus", "1"}, {"MultichipUseExtRF", "0"}},
                                   SweepBuilderTest::SweepRig::kDevice, true);
    IConnectedInstrument& instrument = rig.chip.Connect();
    const std::vector<double> freqs{3.0, 3.1};
    rig.settings->SetFrequencyVector(freqs);
    rig.settings->SetRBW(80);
    rig.settings->SetPower(-10);
    rig.settings->RFSources().SetDefaultRFSources(2);
    SweepBuilderTest::FixedMapper mapper;
    mapper.groups = {{{0}, {1, 2, 25, 26}, {}, 0}};
    RecordingSweepBuilder& builder = *rig.builder;
    builder.BuildSweep(mapper);
    const Korvat::Recording::SamplingParams& sampling = builder.GetSamplingParams();
    // The internal averaging count of 2 is asserted because the expected tunings below depend on
    // it.
    ASSERT_EQ(sampling.N_averaging_int, 2);
    for (int c = 0; c < 2; ++c) {
        SoftBoard::Chip& chip = rig.chip.Board("uid-" + std::to_string(c)).GetChip();
        // The synthesizers' lock polls find them locked at once.
        chip.Interpret({1u << 20, 1ull << 40});
        for (uint32_t status : {0x004Au, 0x50C7u, 0x40C7u}) chip.ScriptReads(status, {3});
        std::vector<SoftBoard::ScenePage> pages;
        for (SeqPage* page : builder.GetSweepProgram(c)) pages.push_back(SoftBoard::PageOf(*page));
        chip.SetScene(SoftBoard::MapScene(
            pages, sampling, [c](int port) { return port + 24 * c; }, ExecutorScene));
    }
    RecordingSweepStepCWDataParser parser(sampling.ifFrequency_Mhz, sampling.N_averaging_ext,
                                          sampling.digitalLineupGain, static_cast<int>(sampling.parserConstant), 2, 1,
                                          2, mapper);
    RecordingSweepExecutor executor(&instrument, &builder, &parser, mapper);
    executor.PerformInit();
    const Korvat::SlotId id = parser.InitWriteBuffer();
    executor.Record();
    parser.UnlockWriteBufferForRead();

    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(rig.chip.Board("uid-" + std::to_string(c)).GetChip().Failure(), "");
        const std::vector<SeqPage*>& pages = builder.GetSweepProgram(c);
        ASSERT_EQ(pages.size(), 1u);
        std::vector<std::string> tuned;
        for (const auto& trace : pages[0]->receivedTraces) {
            EXPECT_EQ(trace->GetName(), "PLL_locked");
            tuned.push_back(trace->GetAttribute("Freq"));
        }
        // The internal averaging loop runs the group's steps, tunings too,
        // twice.
        EXPECT_EQ(tuned, (std::vector<std::string>{"3000", "3100", "3000", "3100"}));
    }
    // Column 1 is the reference here; columns 2, 25 and 26 are compared against it, per frequency.
    const PhasorList& reference = parser.GetRecordingResultByGroupIndex(id, 0, 1);
    for (int port : {2, 25, 26}) {
        const PhasorList& phasors = parser.GetRecordingResultByGroupIndex(id, 0, port);
        ASSERT_EQ(phasors.size(), freqs.size());
        for (std::size_t f = 0; f < freqs.size(); ++f) {
            const int k = static_cast<int>(f);
            const std::complex<double> want = ExecutorScene(k, 0, port) / ExecutorScene(k, 0, 1);
            const std::complex<double> got = phasors[f] / reference[f];
            EXPECT_LT(std::abs(got - want), 1e-3 * std::abs(want)) << port << " " << f << " " << got << " " << want;
        }
    }
    parser.UnlockReadBuffer(id);
}

}  // namespace
