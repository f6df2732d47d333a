/*
 * Drives Sequencer over a LinkedBoard and checks the register accesses it causes, as Accesses
 * decodes them from the logged read, write and bulk-write frames, together with the simulated
 * chip's state. Cases cover starting a run in one bulk frame, refusing a new run while one lasts,
 * turning error flags into SEQ_RUN_ERROR values and trace lines, and RX memory block selection.
 * Others cover loading code only when idle, refused writes, polling for a run's end on a
 * ManualClock, and single register commands. Capture fills the file-wide traced list, which each
 * case clears before use.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Core/xCore/xCore.Shared/Protocol/WireBytes.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "softboard/LinkedBoard.h"
#include "softboard/ManualClock.h"
#include "support/CodeOf.h"
#include "support/ScopedTraceCallback.h"

using SoftBoard::Fault;
using SoftBoard::LinkedBoard;
using WireBytes::Get16;
using WireBytes::Get32;

using TestSupport::CodeOf;

namespace {

struct Access {
    bool write;
    uint32_t address;
    uint16_t value;
    bool operator==(const Access&) const = default;
};

// Every register access of the frames sent, bulk pairs unrolled.
std::vector<Access> Accesses(const SoftBoard::Bus& bus)
{
    std::vector<Access> out;
    // A bulk frame's pair count is at byte 12 and pair i at 20 + 6 * i; frames with any other
    // opcode, DMA included, add nothing.
    for (const auto& f : bus.Frames()) {
        if (f[7] == OP_MEM_READ)
            out.push_back({false, Get32(&f[12]), 0});
        else if (f[7] == OP_MEM_WRITE)
            out.push_back({true, Get32(&f[12]), Get16(&f[16])});
        else if (f[7] == OP_BIG_MEM_BULK_WRITE)
            for (uint32_t i = 0; i < Get32(&f[12]); ++i)
                out.push_back({true, Get32(&f[20 + 6 * i]), Get16(&f[24 + 6 * i])});
    }
    return out;
}

// Shared by Capture and the tests, and kept from one case to the next, so a case must clear it
// first.
std::vector<std::string> traced;

void Capture(uint64_t, TRACE_SEVERITY_ENUM severity, const char* name, const char* text)
{
    // Keeps only severity-1 lines from the GetStatus trace source.
    if (std::string(name) == "GetStatus" && severity == 1)
        traced.push_back(text);
}

}  // namespace

TEST(SequencerControl, ANewSequencerRunsWithOneBulkFrame)
{
    LinkedBoard b;
    Sequencer sequencer(&b.protocol);
    ASSERT_TRUE(sequencer.Run(0x0123));
    const auto frames = b.bus.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), 74u);
    // Nine pairs, 20 + 9 * 6 = 74 bytes. Compared with the last test, this is Disable, Abort, the
    // start address into 0x3003, three more writes, the address again, then Enable; no status read
    // comes first on a new sequencer.
    const std::vector<Access> want{
        {true, 0x3000, 2},      {true, 0x3001, 0xFFFF}, {true, 0x3001, 0},
        {true, 0x3003, 0x0123}, {true, 0x3015, 0xFFFF}, {true, 0x3014, 0xFFFF},
        {true, 0x3017, 1},      {true, 0x3003, 0x0123}, {true, 0x3000, 3},
    };
    EXPECT_EQ(Accesses(b.bus), want);
    EXPECT_TRUE(b.chip().Running());
}

TEST(SequencerControl, ASecondRunWaitsForTheFirstToEnd)
{
    LinkedBoard b;
    b.chip().SetRunLength(1);
    Sequencer sequencer(&b.protocol);
    ASSERT_TRUE(sequencer.Run(0));
    b.bus.ClearLog();
    // With a run length of 1, the first status read still reports a run, so this Run stops after
    // reading 0x3002.
    EXPECT_FALSE(sequencer.Run(0));
    EXPECT_EQ(Accesses(b.bus), (std::vector<Access>{{false, 0x3002, 0}}));

    // The run has ended by the next status read: the new run starts.
    b.bus.ClearLog();
    // The next status read finds the run over, so this Run reads 0x3002 first and then starts a
    // second run.
    EXPECT_TRUE(sequencer.Run(0));
    EXPECT_EQ(b.chip().Runs(), 2);
    EXPECT_EQ(Accesses(b.bus).front(), (Access{false, 0x3002, 0}));
}

TEST(SequencerControl, RunErrorsFromTheErrorFlags)
{
    const TestSupport::ScopedTraceCallback tracing(&Capture);
    struct Case {
        uint16_t flags;
        bool rxOverflow;
        SEQ_RUN_ERROR error;
        size_t traces;
    };
    // Flag 0x10 maps to a collision, 0x08 to an underrun, and 0x04 and the RX overflow to an
    // overflow, with one trace line for each flag set. With several set, one error is reported:
    // 0x18 gives the underrun, and 0x14 with RX overflow gives the overflow with three lines.
    const Case cases[] = {
        {0x00, false, SEQ_RUN_ERROR_NONE, 0},
        {0x10, false, SEQ_RUN_ERROR_RW_COLLISION, 1},
        {0x08, false, SEQ_RUN_ERROR_CALLSTACK_UNDERRUN, 1},
        {0x18, false, SEQ_RUN_ERROR_CALLSTACK_UNDERRUN, 2},
        {0x04, false, SEQ_RUN_ERROR_CALLSTACK_OVERFLOW, 1},
        {0x00, true, SEQ_RUN_ERROR_CALLSTACK_OVERFLOW, 1},
        {0x14, true, SEQ_RUN_ERROR_CALLSTACK_OVERFLOW, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        traced.clear();
        LinkedBoard b;
        b.chip().SetRunLength(2);
        b.chip().SetRunErrors(c.flags, c.rxOverflow);
        Sequencer sequencer(&b.protocol);
        ASSERT_TRUE(sequencer.Run(0));
        // Starting from an overflow shows that GetStatus overwrites the value with NONE while the
        // run lasts.
        SEQ_RUN_ERROR error = SEQ_RUN_ERROR_CALLSTACK_OVERFLOW;
        EXPECT_TRUE(sequencer.GetStatus(error));
        EXPECT_EQ(error, SEQ_RUN_ERROR_NONE);
        EXPECT_TRUE(sequencer.GetStatus(error));
        // A run of length 2 answers true to the first two status reads and false to the third,
        // which also yields the error.
        EXPECT_FALSE(sequencer.GetStatus(error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(traced.size(), c.traces);
    }
    ASSERT_FALSE(traced.empty());
    // traced keeps the last case's lines, so its final entry is the RX overflow text.
    EXPECT_EQ(traced.back(), "checkErrors: RX digital lineup memory unit (RX_MIU) overflow");
}

TEST(SequencerControl, RxMemoryBlockSelect)
{
    LinkedBoard b;
    Sequencer sequencer(&b.protocol);
    // -1 selects all four blocks, writing 1 to 0x10C0 through 0x10C3; a block number writes only
    // its own register.
    EXPECT_TRUE(sequencer.AccessRxMemory(-1));
    EXPECT_EQ(Accesses(b.bus), (std::vector<Access>{{true, 0x10C0, 1}, {true, 0x10C1, 1}, {true, 0x10C2, 1},
                                                    {true, 0x10C3, 1}}));
    b.bus.ClearLog();
    EXPECT_TRUE(sequencer.AccessRxMemory(2));
    EXPECT_EQ(Accesses(b.bus), (std::vector<Access>{{true, 0x10C2, 1}}));
    for (const int block : {4, -2}) {
        SCOPED_TRACE(block);
        b.bus.ClearLog();
        try {
            sequencer.AccessRxMemory(block);
            ADD_FAILURE() << "no error";
        } catch (const XException&) {
            ADD_FAILURE() << "an XException";
        } catch (const std::out_of_range& e) {
            // Blocks 4 and -2 throw std::out_of_range, not XException, and no frame is sent.
            EXPECT_STREQ(e.what(), "Selected page is invalid");
        }
        EXPECT_TRUE(b.bus.Frames().empty());
    }
}

TEST(SequencerControl, LoadFirmwareWritesTheCodeWhenTheSequencerIsIdle)
{
    LinkedBoard b;
    Sequencer sequencer(&b.protocol);
    SeqPage page;
    page.codeWords = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
    b.chip().Poke(0x3000, 0x00F3);  // run bits set from an earlier run
    sequencer.LoadFirmware(page);
    EXPECT_EQ(b.chip().PeekWords(0x40000, 6), page.codeWords);
    // Loading clears the two low bits of 0x3000, so 0x00F3 becomes 0x00F0, and leaves the other
    // bits.
    EXPECT_EQ(b.chip().Peek(0x3000), 0x00F0);

    b.chip().SetRunLength(SoftBoard::Chip::kForever);
    ASSERT_TRUE(sequencer.Run(0));
    b.bus.ClearLog();
    page.codeWords.assign(6, 0);
    // While a run lasts, loading stops after one status read with 0x50014, and the old code stays
    // in place.
    EXPECT_EQ(CodeOf([&] { sequencer.LoadFirmware(page); }), 0x50014);
    EXPECT_EQ(Accesses(b.bus), (std::vector<Access>{{false, 0x3002, 0}}));
    EXPECT_EQ(b.chip().Peek(0x40000), 0x1111);
}

TEST(SequencerControl, RefusedWritesOfARunOrAPageRaise)
{
    LinkedBoard b;
    Sequencer sequencer(&b.protocol);
    b.board().AddFault(Fault{.kind = Fault::Kind::Refuse, .opcode = OP_BIG_MEM_BULK_WRITE, .code = 1});
    b.board().AddFault(Fault{.kind = Fault::Kind::Refuse, .opcode = OP_MEM_WRITE_DMA, .code = 1});
    // Run goes out as a bulk write and LoadFirmware as a DMA write, so refusing those two opcodes
    // makes each call raise 0x10003.
    EXPECT_EQ(CodeOf([&] { sequencer.Run(0); }), 0x10003);
    SeqPage page;
    page.codeWords = {1, 2};
    EXPECT_EQ(CodeOf([&] { sequencer.LoadFirmware(page); }), 0x10003);

    // The failed run left the sequencer idle: the next run reads no status.
    b.board().ClearFaults();
    b.bus.ClearLog();
    EXPECT_TRUE(sequencer.Run(0));
    EXPECT_EQ(b.bus.Frames().size(), 1u);
}

TEST(SequencerControl, WaitingForTheEndOfARunOnThePollClock)
{
    SoftBoard::ManualClock clock;
    LinkedBoard b;
    Sequencer sequencer(&b.protocol);
    EXPECT_TRUE(sequencer.WaitForSeqeuncerTermination(1));
    EXPECT_EQ(Accesses(b.bus), (std::vector<Access>{{false, 0x3002, 0}}));

    b.chip().SetRunLength(5);
    ASSERT_TRUE(sequencer.Run(0));
    b.bus.ClearLog();
    EXPECT_TRUE(sequencer.WaitForSeqeuncerTermination(1));
    // A run of length 5 takes six reads, the last one finding it idle, with five clock pauses
    // between them.
    EXPECT_EQ(Accesses(b.bus).size(), 6u);
    EXPECT_EQ(clock.Pauses(), 5);

    b.chip().SetRunLength(SoftBoard::Chip::kForever);
    ASSERT_TRUE(sequencer.Run(0));
    const auto before = clock.Now();
    int32_t reason = 0;
    try {
        sequencer.WaitForSeqeuncerTermination(2);
        ADD_FAILURE() << "no time-out";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x50013);
        reason = e.Reason();
        EXPECT_EQ(e.ReasonDescription(), "timeout");
    }
    // The reason is the 2 seconds waited, and the clock stops less than 5 ms after them.
    EXPECT_EQ(reason, 2);
    EXPECT_GT(clock.Now() - before, std::chrono::seconds(2));
    EXPECT_LT(clock.Now() - before, std::chrono::seconds(2) + std::chrono::milliseconds(5));
}

TEST(SequencerControl, SingleRegisterCommandsWriteAtOnceOrAppend)
{
    LinkedBoard b;
    Sequencer sequencer(&b.protocol);
    b.chip().Poke(0x3003, 0x0042);
    EXPECT_EQ(sequencer.GetProgramCounter(), 0x0042);
    EXPECT_TRUE(sequencer.Disable());
    EXPECT_TRUE(sequencer.Abort());
    EXPECT_TRUE(sequencer.Enable());
    EXPECT_EQ(Accesses(b.bus), (std::vector<Access>{{false, 0x3003, 0},
                                                    {true, 0x3000, 2},
                                                    {true, 0x3001, 0xFFFF},
                                                    {true, 0x3001, 0},
                                                    {true, 0x3000, 3}}));
    std::vector<ProtocolAddressDataPair_Struct> pairs;
    // The pair-list overloads append instead of sending: Abort adds its two pairs and Enable one,
    // ending with 0x3000 set to 3.
    sequencer.Abort(pairs);
    sequencer.Enable(pairs);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(uint32_t{pairs[2].address}, 0x3000u);
    EXPECT_EQ(uint16_t{pairs[2].value}, 3);
}
