// The software board running compiled pages: decoding, timing, blocks, the
// call stack and the board-side failures, through the host's sequencer control.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Libraries/sequencer_compiler/TraceMetadata.h"
#include "protocol/Interpreted.h"

namespace {

uint64_t BranchWord(void (SeqBranch::*form)(uint32_t), uint32_t target)
{
    SeqBranch branch;
    (branch.*form)(target);
    return branch.word;
}

TEST_F(Interpreted, StraightLinePageWritesEveryValueAndCostsItsWeights)
{
    SeqPage& page = Compile(
        "write 0x2000 0x1234\n"
        "write @a 0x00A5\n"
        "wait 20\n"
        "write 0x2001 7\n"
        "write @b 0xFFFF\n"
        "stop\n");
    RunToEnd(page);
    EXPECT_EQ(b.protocol.MemRead(0x2000), 0x1234);
    EXPECT_EQ(b.protocol.MemRead(0x2001), 7);
    EXPECT_EQ(Param(page, "a"), 0x00A5);
    EXPECT_EQ(Param(page, "b"), 0xFFFF);

    // The instructions after the first stop are the two spare stops and the
    // function table, whose cost each call's weight already holds.
    uint64_t expected = page.cycles;
    bool stopped = false;
    for (const ISeqOcpode* op : page.opcodes) {
        if (!op->isInstruction)
            continue;
        if (stopped)
            expected -= op->weight;
        else if (op->word == 5)
            stopped = true;
    }
    EXPECT_EQ(b.chip().Cycles(), expected);
}

TEST_F(Interpreted, WhileCountsUpToItsBound)
{
    SeqPage& page = Compile(
        "write @n 0\n"
        "while @n < 4\n"
        "add @n 1\n"
        "endwhile\n");
    RunToEnd(page);
    EXPECT_EQ(Param(page, "n"), 5);
}

struct ConditionCase {
    const char* op;
    uint16_t value;
    bool runs;
};

// The body runs exactly when the compiler's encoding says: less means "not
// greater" (value <= immediate), and "&" compares against the immediate's
// single value through the comparator's window (lower < value <= upper).
TEST_F(Interpreted, ConditionsRunTheirBodiesAsEncoded)
{
    const ConditionCase cases[] = {
        {">", 9, false}, {">", 10, false}, {">", 11, true},   {"<", 9, true},   {"<", 10, true},
        {"<", 11, false}, {"==", 9, false}, {"==", 10, true}, {"==", 11, false}, {"!=", 9, true},
        {"!=", 10, false}, {"!=", 11, true}, {"&", 9, false}, {"&", 10, true},  {"&", 11, false},
    };
    std::string script;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string v = "@v" + std::to_string(i);
        const std::string r = "@r" + std::to_string(i);
        script += "write " + v + " " + std::to_string(cases[i].value) + "\nwrite " + r + " 0\n";
        script += std::string("if ") + v + " " + cases[i].op + " 10\nwrite " + r + " 1\nendif\n";
    }
    SeqPage& page = Compile(script);
    RunToEnd(page);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Param(page, "r" + std::to_string(i)), cases[i].runs ? 1 : 0)
            << cases[i].value << " " << cases[i].op << " 10";
}

// The else re-tests the condition still set; the board prices its branch at
// 4 where the compiler counts 1.
TEST_F(Interpreted, ElseBranchRunsWhenTheConditionFails)
{
    SeqPage& page = Compile(
        "write @v 3\n"
        "if @v == 4\nwrite @r 1\nendif\nelse\nwrite @r 2\nendif\n"
        "if @v == 3\nwrite @s 1\nendif\nelse\nwrite @s 2\nendif\n");
    RunToEnd(page);
    EXPECT_EQ(Param(page, "r"), 2);
    EXPECT_EQ(Param(page, "s"), 1);
}

TEST_F(Interpreted, CalledFunctionRunsOncePerCallAndReturns)
{
    SeqPage& page = Compile(
        "func bump\nadd @n 1\nendfunc\n"
        "write @n 0\ncall bump\ncall bump\ncall bump\nwrite @after 1\n");
    RunToEnd(page);
    EXPECT_EQ(Param(page, "n"), 3);
    EXPECT_EQ(Param(page, "after"), 1);
}

TEST_F(Interpreted, ReturnOnAnEmptyStackIsReportedAsUnderrun)
{
    CaptureErrorTraces();
    SeqBranch ret;
    ret.Return();
    RunWords({ret.word});
    SEQ_RUN_ERROR error = SEQ_RUN_ERROR_NONE;
    EXPECT_FALSE(sequencer.GetStatus(error));
    EXPECT_EQ(error, SEQ_RUN_ERROR_CALLSTACK_UNDERRUN);
    EXPECT_EQ(traced, std::vector<std::string>{"checkErrors:  callstack underrun detected"});
}

TEST_F(Interpreted, CallsBeyondTheStackDepthAreReportedAsOverflow)
{
    // Each call enters the next; the innermost stops. The stack holds exactly
    // its depth of nested calls.
    for (const std::size_t depth : {SoftBoard::Chip::kStackDepth, SoftBoard::Chip::kStackDepth + 1}) {
        std::vector<uint64_t> words;
        for (std::size_t i = 0; i < depth; ++i)
            words.push_back(BranchWord(&SeqBranch::Call, static_cast<uint32_t>(i + 1)));
        words.push_back(5);
        RunWords(words);
        ASSERT_TRUE(sequencer.WaitForSeqeuncerTermination(10));
        SEQ_RUN_ERROR error = SEQ_RUN_ERROR_NONE;
        EXPECT_FALSE(sequencer.GetStatus(error));
        EXPECT_EQ(error, depth > SoftBoard::Chip::kStackDepth ? SEQ_RUN_ERROR_CALLSTACK_OVERFLOW
                                                              : SEQ_RUN_ERROR_NONE)
            << depth;
    }
}

struct Runaway : Interpreted {
    Runaway() : Interpreted(SoftBoard::InterpreterSettings{64, 5000}) {}
};

TEST_F(Runaway, JumpToItselfEndsAtTheBudgetWithABoardFailure)
{
    RunWords({BranchWord(&SeqBranch::Jump, 0)});
    ASSERT_TRUE(sequencer.WaitForSeqeuncerTermination(10));
    EXPECT_NE(b.chip().Failure().find("runaway"), std::string::npos) << b.chip().Failure();
    EXPECT_GT(b.chip().Cycles(), 5000u);
    EXPECT_LE(b.chip().Cycles(), 5000u + 64 + 4);
}

TEST_F(Interpreted, UnknownWordsStopTheRunWithABoardFailure)
{
    for (const uint64_t word : {uint64_t{7}, uint64_t{0xF}, uint64_t{6} | (uint64_t{1} << 48)}) {
        RunWords({6, word, 5});
        ASSERT_TRUE(sequencer.WaitForSeqeuncerTermination(10));
        EXPECT_EQ(b.chip().Failure(), "unknown instruction word at index 1") << std::hex << word;
    }
}

TEST_F(Interpreted, WhileRunningTheStatusAndIndexShowTheProgram)
{
    // A long timed wait at index 1: the host reads the board busy there.
    SeqPage& page = Compile("wait 100000\nstop\n");
    sequencer.LoadFirmware(page);
    ASSERT_TRUE(sequencer.Run(0));
    EXPECT_TRUE(sequencer.IsActive());
    const uint16_t index = sequencer.GetProgramCounter();
    const uint64_t wait = SeqWait(100000, true, false).word;
    uint64_t at = 0;
    for (int i = 0; i < 4; ++i)
        at |= static_cast<uint64_t>(b.chip().Peek(kProgramMemory + 4u * index + i)) << (16 * i);
    EXPECT_EQ(at, wait);
    ASSERT_TRUE(sequencer.WaitForSeqeuncerTermination(10));
}

struct HandshakeCase {
    int hostWrites;  // -1: none
    uint16_t left;
    bool passedCheck;
};

// The frame-lock steps: announce, wait, read the host's answer, stop on 3,
// else re-arm with 10 unless the host held 2. Host polls interleave with the
// running wait.
TEST_F(Interpreted, FrameLockHandshakeInterleavesWithHostPolls)
{
    const HandshakeCase cases[] = {{-1, 10, true}, {2, 2, true}, {3, 3, false}};
    for (const HandshakeCase& c : cases) {
        SeqCompiler compiler;
        IlScript il(
            "write @passed 0\n"
            "write 0x7F 1\n"
            "wait 3000\n"
            "read 0x7F @lock\n"
            "if @lock == 3\nstop\nendif\n"
            "write @passed 1\n"
            "if @lock != 2\nwrite 0x7F 10\nendif\n"
            "stop\n");
        compiler.Compile(il.TakeProgram(), kParamMemory);
        SeqPage& page = *compiler.Pages().at(0);
        b.protocol.MemWrite(0x7F, 0);
        sequencer.LoadFirmware(page);
        ASSERT_TRUE(sequencer.Run(0));
        int polls = 0;
        while (b.protocol.MemRead(0x7F) != 1 && polls < 10)
            ++polls;
        ASSERT_LT(polls, 10) << c.hostWrites;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(b.protocol.MemRead(0x7F), 1) << c.hostWrites;
        EXPECT_TRUE(sequencer.IsActive());
        if (c.hostWrites >= 0)
            b.protocol.MemWrite(0x7F, static_cast<uint16_t>(c.hostWrites));
        ASSERT_TRUE(sequencer.WaitForSeqeuncerTermination(10));
        EXPECT_EQ(b.chip().Failure(), "");
        EXPECT_EQ(b.protocol.MemRead(0x7F), c.left) << c.hostWrites;
        EXPECT_EQ(Param(page, "passed"), c.passedCheck ? 1 : 0) << c.hostWrites;
    }
}

}  // namespace

// What the program traces reaches the host: a value and a label (two words)
// in one record, then a log line.
TEST_F(Interpreted, TracesWrittenByTheProgramAreReadAndLogged)
{
    IlScript il(
        "write @v 42\n"
        "labelset where 0x12345\n"
        "trace pair first=@v second=label:where\n");
    PILFunc program = il.TakeProgram();
    auto log = std::make_shared<TraceMetadata>("log");
    log->SetParam("n", 7u);
    log->SetAttribute("format", "n=%d");
    log->SetAttribute("filename", "sweep.c");
    log->SetAttribute("lineNumber", "12");
    program->ILTrace(log);
    compiler.Compile(program, kParamMemory);
    SeqPage& page = *compiler.Pages().at(0);
    RunToEnd(page);

    const uint32_t start = page.labels.GetParamAddr(kTracePtrLabel);
    EXPECT_EQ(b.protocol.MemRead(page.labels.GetEndTraceAddr()) + kParamMemory - start, 4u + 2u);
    sequencer.ReadTraces(page);
    ASSERT_EQ(page.receivedTraces.size(), 2u);
    EXPECT_EQ(page.receivedTraces[0]->GetName(), "pair");
    EXPECT_EQ(page.receivedTraces[0]->GetValue("first"), 42u);
    EXPECT_EQ(page.receivedTraces[0]->GetValue("second"), 0x12345u);
    std::ostringstream out;
    sequencer.OutputLogs(page, out);
    EXPECT_EQ(out.str(), "\nsweep.c:12\t\tn=7\n");
}

TEST_F(Interpreted, APageWithoutTracesLeavesNothingToRead)
{
    SeqPage& page = Compile("write @v 1\n");
    RunToEnd(page);
    EXPECT_EQ(b.protocol.MemRead(page.labels.GetEndTraceAddr()) + kParamMemory,
              page.labels.GetParamAddr(kTracePtrLabel));
    b.bus.ClearLog();
    sequencer.ReadTraces(page);
    EXPECT_TRUE(page.receivedTraces.empty());
    for (const auto& frame : b.bus.Frames())
        EXPECT_NE(frame[7], OP_MEM_READ_DMA);
}

struct SmallBudget : Interpreted {
    SmallBudget() : Interpreted(SoftBoard::InterpreterSettings{64, 5000}) {}
};

// A frame-lock sweep repeats until the host answers 3. Each pass runs well
// within the budget, but the whole sweep far beyond it: the host's answers of
// 2 keep it alive, and without them it is a runaway.
TEST_F(SmallBudget, FrameLockSweepLivesOnTheHostsAnswers)
{
    SeqPage& page = Compile(
        "write @passes 0\n"
        "label SweepStart\n"
        "add @passes 1\n"
        "write 0x7F 1\n"
        "wait 3000\n"
        "read 0x7F @lock\n"
        "if @lock == 3\nstop\nendif\n"
        "if @lock != 2\nwrite 0x7F 10\nendif\n"
        "jump SweepStart\n");
    for (const bool answering : {true, false}) {
        SCOPED_TRACE(answering);
        b.protocol.MemWrite(0x7F, 0);
        sequencer.LoadFirmware(page);
        ASSERT_TRUE(sequencer.Run(0));
        int answers = 0;
        for (int polls = 0; polls < 2000 && sequencer.IsActive(); ++polls) {
            if (answering && b.protocol.MemRead(0x7F) == 1)
                b.protocol.MemWrite(0x7F, ++answers < 8 ? 2 : 3);
        }
        EXPECT_FALSE(sequencer.IsActive());
        if (answering) {
            EXPECT_EQ(b.chip().Failure(), "");
            EXPECT_EQ(answers, 8);
            EXPECT_EQ(Param(page, "passes"), 8);
            EXPECT_GT(b.chip().Cycles(), 8u * 3000u);
        } else {
            EXPECT_NE(b.chip().Failure().find("runaway"), std::string::npos) << b.chip().Failure();
            EXPECT_LT(b.protocol.MemRead(page.labels.GetParamAddr("passes")), 8);
        }
    }
}
