// The IL layer: command lists, builder, functions, parameters and commands.
#include <gtest/gtest.h>

#include <functional>

#include "Core/xCore/xCore.Shared/Modules/RegisterBase.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/ILFunction.h"
#include "Libraries/sequencer_compiler/SeqLabelTable.h"
#include "Libraries/sequencer_compiler/SequencerProfiler.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"
#include "golden_il/IlPrinter.h"

namespace {

// Counts destructions, to check that commands are deleted exactly once.
struct CountedCmd : IILCmd {
    // Counts destructor runs across all instances. Tests reset it before use.
    static int destroyed;
    CountedCmd() : IILCmd(IL_NOP) {}
    ~CountedCmd() override { ++destroyed; }
    std::string Dump(SeqLabelTable&) override { return {}; }
};
int CountedCmd::destroyed = 0;

// Makes a heap function with the given tag. The caller owns it or hands it to a PILFunc.
ILFunction* NewFunc(const std::string& tag) { return new ILFunction(__FILE__, tag, __LINE__, "ANY"); }

// Returns the kind of command i in f's list.
uint32_t KindAt(ILFunction& f, int i) { return f.GetCommands()[i]->cmdType; }

TEST(KorvatArrayTest, SixtyFifthElementOpensSecondChunk)
{
    // Built with 64 per chunk, so element 64 opens a second chunk at offset 0.
    KorvatArray<IILCmd*> list(64);
    std::vector<std::unique_ptr<CountedCmd>> cmds;
    for (int i = 0; i < 65; ++i) {
        cmds.push_back(std::make_unique<CountedCmd>());
        list.Append(cmds.back().get());
    }
    ASSERT_EQ(list.ChunkCount(), 2);
    EXPECT_EQ(list.GetChunk(1).first, 64);
    EXPECT_EQ(list.GetChunk(1).count, 1);
    EXPECT_EQ(list.getAt(1, 0), cmds[64].get());
    EXPECT_EQ(list[64], cmds[64].get());
    try {
        // Index 65 is one past the 65 stored elements and raises error 0xE.
        list[65];
        FAIL() << "no error";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0xE);
        EXPECT_EQ(e.Description(), "Out of range");
        EXPECT_EQ(e.Function(), "operator[]");
    }
}

TEST(ILBaseTest, CopiesShareOneListAndDeleteCommandsOnce)
{
    CountedCmd::destroyed = 0;
    auto* original = NewFunc("f");
    // The copy shares the original's command list, so each append shows in both.
    auto* copy = new ILFunction(*original);
    original->Append(new CountedCmd());
    copy->Append(new CountedCmd());
    original->GetCommands().Append(nullptr);  // empty slots are skipped
    EXPECT_EQ(original->GetCommands().Count(), 3);
    EXPECT_EQ(copy->GetCommands().Count(), 3);
    delete original;
    // The shared list is still held by the copy, so deleting the original destroys no command.
    EXPECT_EQ(CountedCmd::destroyed, 0);
    delete copy;
    // Deleting the last holder destroys the two commands once each and skips the null slot.
    EXPECT_EQ(CountedCmd::destroyed, 2);
}

TEST(ILBaseTest, IfAppendsMarkerThenConditionAndReturnsNull)
{
    ILFunction f;
    ILParamShort p("p", "file", 1);
    // p == 5 builds the condition. If appends an IF marker and then that condition, and returns
    // nullptr.
    EXPECT_EQ(f.If(p == 5), nullptr);
    ASSERT_EQ(f.GetCommands().Count(), 2);
    EXPECT_EQ(KindAt(f, 0), IL_IF);
    EXPECT_EQ(KindAt(f, 1), IL_COND_EQUAL);
}

TEST(ILBaseTest, BuilderOperationsCreateTheirKinds)
{
    ILFunction f;
    ILParamShort p("p", "file", 1);
    ILParamShort q("q", "file", 1);
    ILVariable v{"var", 0};
    RegisterBase reg(0x1234);
    reg.value = 0xFFFF;
    f.Write(reg);
    // A parameter-to-parameter write and a read from an address both become copies.
    f.Write(p, q);
    f.Read(0x3003, p);
    f.WriteLow(0x10, v);
    f.WriteHigh(0x10, v);
    f.Wait(WAIT_SIGNAL_TIMER_GONG1);
    // A wait count of 0 stays a plain signal wait, while 5 makes a counted wait.
    f.Wait(WAIT_SIGNAL_TIMER_GONG1, 0);
    f.Wait(WAIT_SIGNAL_TIMER_GONG1, 5);
    f.Increment(p, 2);
    f.SetBreakablePosition();
    f.LabelSet("l", 1);
    f.LabelAdd("l", 1);
    f.StartBalanceSection();
    f.EndBalanacingSection(0);
    const std::vector<uint32_t> kinds{IL_WRITE, IL_COPY, IL_COPY, IL_WRITE_LOW, IL_WRITE_HIGH,
                                      IL_WAIT_SIGNAL, IL_WAIT_SIGNAL, IL_WAIT_SIGNAL_COUNT, IL_ADD,
                                      IL_BREAKABLE_POSITION, IL_SET_LABEL_VALUE, IL_ADD_LABEL,
                                      IL_START_BALANCE, IL_STOP_BALANCE};
    ASSERT_EQ(f.GetCommands().Count(), static_cast<int>(kinds.size()));
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(KindAt(f, static_cast<int>(i)), kinds[i]) << i;
    auto* w = dynamic_cast<ILWrite*>(f.GetCommands()[0]);
    // Write(reg) takes the register's address and current value.
    EXPECT_EQ(w->GetWriteAddr(), 0x1234);
    EXPECT_EQ(w->GetWriteVal(), 65535u);
    auto* copy = dynamic_cast<ILCopy*>(f.GetCommands()[2]);
    uint32_t address = 0;
    std::string name;
    // For a parameter destination, GetDest returns false and gives the name. For an address
    // source, GetSrc returns true and gives the address.
    EXPECT_FALSE(copy->GetDest(address, name));
    EXPECT_EQ(name, "p");
    EXPECT_TRUE(copy->GetSrc(address, name));
    EXPECT_EQ(address, 0x3003u);
}

TEST(ILCommandTest, BlockMarkersNumberFromTheirOwnCounters)
{
    // Fresh process: every counter starts at 0.
    ILIf if0, if1;
    ILElse else0;
    ILEndIf end0;
    ILWhile while0;
    // The two closing markers number 0 and 1 apart from the break markers, and the second break
    // still has 0.
    ILEndWhile break0(true), break1(true), close0(false), close1(false);
    EXPECT_EQ(if0.labelId, 0u);
    EXPECT_EQ(if1.labelId, 1u);
    EXPECT_EQ(else0.labelId, 0u);
    EXPECT_EQ(end0.labelId, 0u);
    EXPECT_EQ(while0.labelId, 0u);
    EXPECT_EQ(break0.cmdType, IL_WHILE_BREAK);
    EXPECT_EQ(break1.labelId, 0u);
    EXPECT_EQ(close0.labelId, 0u);
    EXPECT_EQ(close1.labelId, 1u);
}

TEST(ILCommandTest, WaitForms)
{
    ILWait sig0(WAIT_SIGNAL_TIMER_GONG1, 0);
    // A count of 0 turns the timer off.
    EXPECT_EQ(sig0.cmdType, IL_WAIT_SIGNAL);
    EXPECT_FALSE(sig0.timerEnable);
    ILWait sig5(WAIT_SIGNAL_TIMER_GONG1, 5);
    EXPECT_EQ(sig5.cmdType, IL_WAIT_SIGNAL_COUNT);
    EXPECT_TRUE(sig5.timerEnable);
    // 3 ms at 40 gives 120000, which is 3 × 1000 × 40, and makes a cycle wait.
    EXPECT_EQ(ILWait(3, Korvat::Utils::MiliSec, 40).count, 120000u);
    // 1 ns at 40 comes out as 0 cycles.
    EXPECT_EQ(ILWait(1, Korvat::Utils::NanoSec, 40).count, 0u);
    EXPECT_EQ(ILWait(3, Korvat::Utils::MiliSec, 40).cmdType, IL_WAIT_CYCLES);
}

TEST(ILCommandTest, WriteShadowCheck)
{
    std::map<uint32_t, uint32_t> shadow;
    ILWrite zero(12, 0);
    // A zero write to an address not yet in the shadow is marked redundant and stores 0.
    zero.CheckWriteWithShadow(shadow);
    EXPECT_TRUE(zero.redundant);
    EXPECT_EQ(shadow[12], 0u);
    ILWrite five(12, 5);
    five.CheckWriteWithShadow(shadow);
    // A new value is needed and updates the shadow.
    EXPECT_FALSE(five.redundant);
    EXPECT_EQ(shadow[12], 5u);
    ILWrite again(12, 5);
    again.CheckWriteWithShadow(shadow);
    // Repeating the stored value is redundant and flagged as matching the shadow.
    EXPECT_TRUE(again.redundant);
    EXPECT_TRUE(again.sameAsShadow);
}

TEST(ILCommandTest, DumpTexts)
{
    SeqLabelTable labels;
    ILParamShort p("p", "file", 1);
    struct Case {
        IILCmd* cmd;
        const char* text;
    };
    // The expected strings hold the exact tabs, spacing and trailing newline, or lack of one, of
    // each command's Dump.
    const Case cases[] = {
        {new ILWrite(12, 0x3f), "\t\t\tWrite\t\t12:0x3f"},
        {new ILCopy(std::string("a"), std::string("b")), "\t\t\tCopy\t\ta:b\n"},
        {new ILWriteBit(0x10u, 0xF0, 0x50), "\t\t\tWritebit\t\t0x10,f0,0x50\n"},
        {new ILAdd("p", 3), "\t\t\tAdd\t\tp+=0x3\n"},
        {new ILWait(6u), "\t\t\tWait \t\ttimer condition enable:6\n"},
        {new ILWait(WAIT_SIGNAL_TIMER_GONG1, 0), "\t\t\tWait \t\ttimer condition disable,condition enable:0x1000000\n"},
        {new ILNoOpreand(2), "\t\t\t NOP x2"},
        {new ILStop(), "Stop"},
        {new ILCondition(p, 9, 0x1f, CONDITION_NOT_EQUAL, false), "\t\t\tCondition set \t\t:p!=1f\n"},
        {new ILSetError(7, true), "\t\t\tSetError \t\t7\n"},
        {new ILSetLabelValue("l", 10), "\t\t\tSetting Label:l=10"},
        {new ILFuncCall("f"), "calling func"},
        {new ILFuncReturn(), "calling return "},
        {new ILSetBreakablePosition(), "\t\t\tBreakable position"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cmd->Dump(labels), c.text);
        // Each command was made with new here, so it is deleted right after its check.
        delete c.cmd;
    }
    ILCondition andCond(p, 0, 1, CONDITION_AND, false);
    // An AND condition has no dump text and throws.
    EXPECT_THROW(andCond.Dump(labels), XException);
}

TEST(ILParamTest, UnnamedParametersCountFromIlNoSet)
{
    // Fresh process: IlNoSet took number 1 when the library loaded.
    EXPECT_EQ(IlNoSet.name, "param_name_undefined1");
    ILParamShort second;
    ILParamShort third;
    EXPECT_EQ(second.name, "param_name_undefined2");
    EXPECT_EQ(third.name, "param_name_undefined3");
    const uint32_t before = IILParam::paramAllocCount;
    ILParamArray array(3, "P");
    EXPECT_EQ(array[0].name, "P0");
    EXPECT_EQ(array[2].name, "P2");
    // Each array element counts as one parameter allocation.
    EXPECT_EQ(IILParam::paramAllocCount, before + 3);
    // Initialize rebuilds the array with two elements.
    array.Initialize("P", 2);
    EXPECT_EQ(array.Size(), 2u);
    std::unique_ptr<IILParam> copy(second.GetCopy());
    EXPECT_EQ(copy->name, second.name);
    // A copy keeps the name and adds one more allocation.
    EXPECT_EQ(IILParam::paramAllocCount, before + 4);
}

TEST(ILParamTest, UnnamedVariablesDrawConsecutiveCounterNames)
{
    ILVariable named{"pagePosition", 7};
    ILVariable first;
    ILVariable second;
    EXPECT_EQ(named.name, "pagePosition");
    EXPECT_EQ(named.value, 7u);
    ASSERT_EQ(first.name.rfind("variable", 0), 0u);
    // Parses the counter that follows the 8 letters of "variable".
    const unsigned long n = std::stoul(first.name.substr(8));
    EXPECT_EQ(second.name, "variable" + std::to_string(n + 1));
    EXPECT_EQ(second.value, 0u);
    // The counter number becomes #, while "variables", with no number, is kept as is.
    EXPECT_EQ(NormalisedName(second.name), "variable#");
    EXPECT_EQ(NormalisedName("variables"), "variables");
}

TEST(ILParamTest, ValuesConditionsAndDump)
{
    ILParamShort p("p", "not known", 0);
    p.Set(0x12345);
    // The full value comes back, even though 0x12345 is above 16 bits.
    EXPECT_EQ(p.Get(), 0x12345u);
    p = static_cast<uint16_t>(9);
    EXPECT_EQ(p.Get(), 9u);
    // The caller owns the condition. It holds the immediate 5 and the parameter's current value 9.
    std::unique_ptr<ILCondition> eq(p == 5);
    EXPECT_EQ(eq->cmdType, IL_COND_EQUAL);
    EXPECT_EQ(eq->immediate, 5u);
    EXPECT_EQ(eq->hostValue, 9u);
    EXPECT_FALSE(eq->inverted);
    std::unique_ptr<ILCondition> bits(p & 4);
    EXPECT_EQ(bits->cmdType, IL_COND_AND);
    EXPECT_EQ(p.Dump(), std::string(60, ' ') + std::string(29, ' ') + "p: 0xffffffff:1\n");

    // Long names are not cut, and two instances get distinct names.
    ILParamShort a, b;
    const std::string longName(200, 'x');
    a.SetParamLabel(longName, "mod.cpp");
    b.SetParamLabel(longName, "mod.cpp");
    // A 200-character name is kept whole, and each instance gets its own suffix after "_0x".
    EXPECT_EQ(a.name.rfind(longName + "_0x", 0), 0u);
    EXPECT_NE(a.name, b.name);
    EXPECT_TRUE(a.labelSet);
}

TEST(ILFunctionTest, AddMovesCommandsAndMergesCalledFunctions)
{
    ILFunction top(__FILE__, "top", __LINE__, "ANY");
    PILFunc inner(NewFunc("inner"));
    ILFunction* callee = NewFunc("callee");
    inner->Call(callee);
    inner->Wait(3u);
    // Add moves the commands out of inner, empties the pointer and takes over inner's called
    // functions.
    top.Add(inner);
    EXPECT_FALSE(inner);
    EXPECT_EQ(top.GetCommands().Count(), 2);
    EXPECT_EQ(KindAt(top, 0), IL_FUNC_CALL);
    EXPECT_EQ(top.GetCalledFuncs().count("callee"), 1u);

    // Inlining a function without commands adds nothing; an empty pointer neither.
    top.Add(PILFunc(NewFunc("empty")));
    // Neither a function without commands nor an empty pointer adds anything.
    top.Add(PILFunc());
    EXPECT_EQ(top.GetCommands().Count(), 2);
    delete callee;
}

TEST(ILFunctionTest, CopiesMarkInlinedCode)
{
    ILFunction f(__FILE__, "f", __LINE__, "ANY");
    EXPECT_FALSE(f.DebugMarks());
    // A copy has debug marks turned on and keeps the tag but no called functions.
    ILFunction copy(f);
    EXPECT_TRUE(copy.DebugMarks());
    EXPECT_EQ(copy.GetFuncTag(), "f");
    EXPECT_TRUE(copy.GetCalledFuncs().empty());
    copy.Add(PILFunc(NewFunc("inner")));
    // The copy shares f's list. Its marked inline puts a comment, a Start_ label and an End_
    // comment into f.
    ASSERT_EQ(f.GetCommands().Count(), 3);
    EXPECT_EQ(dynamic_cast<ILComment*>(f.GetCommands()[0])->text, "inner");
    EXPECT_EQ(dynamic_cast<ILLabel*>(f.GetCommands()[1])->labelName, "Start_inner");
    EXPECT_EQ(dynamic_cast<ILComment*>(f.GetCommands()[2])->text, "End_inner");
}

TEST(ILFunctionTest, TakeLeavesEmptySlotsAndDeletesNothing)
{
    CountedCmd::destroyed = 0;
    ILFunction top;
    auto* source = NewFunc("s");
    source->Append(new CountedCmd());
    source->Append(new CountedCmd());
    // Passing true takes the commands from the copy that shares source's list, so source keeps two
    // null slots.
    top.Add(PILFunc(new ILFunction(*source)), true);
    // The copy shared the list; its slots were emptied by the take.
    EXPECT_EQ(source->GetCommands().Count(), 2);
    EXPECT_EQ(source->GetCommands()[0], nullptr);
    delete source;
    // The taken commands are not deleted with source.
    EXPECT_EQ(CountedCmd::destroyed, 0);
}

TEST(ILFunctionTest, SameTagCalleesRegisterOnceAndCallsUseTheLast)
{
    ILFunction top;
    ILFunction* first = NewFunc("t");
    ILFunction* second = NewFunc("t");
    top.Call(first);
    // Callees are keyed by tag, so the second "t" replaces the first. Every call still appends its
    // own command.
    top.Call(second);
    top.Call(second);
    EXPECT_EQ(top.GetCalledFuncs().size(), 1u);
    EXPECT_EQ(top.GetCalledFuncs().at("t"), second);
    EXPECT_EQ(top.GetCommands().Count(), 3);
    delete first;
    delete second;
}

TEST(SeqGlobalFuncTest, BuiltInFunctionsAndLookups)
{
    SeqGlobalFunc table;
    // A new table already holds the empty and init functions, and start and stop both name the
    // empty one.
    EXPECT_TRUE(table.IsExists("CreateEmptyFunction"));
    EXPECT_TRUE(table.IsExists("CreateInitFunction"));
    EXPECT_EQ(table.GetStartFunc(), "CreateEmptyFunction");
    EXPECT_EQ(table.GetStopFunc(), "CreateEmptyFunction");
    EXPECT_EQ(table.GetInitFunc(), "CreateInitFunction");
    try {
        // An unknown name throws 0xE0017.
        table.Get("missing");
        FAIL();
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0xE0017);
        EXPECT_EQ(e.Description(), "Function not included in the global function table");
    }
    // Both page functions are renamed to the given function's tag.
    table.AddStartStopPageFunc(PILFunc(NewFunc("same")), PILFunc(NewFunc("same")));
    EXPECT_EQ(table.GetStartFunc(), "same");
    EXPECT_EQ(table.GetStopFunc(), "same");
}

TEST(SequencerProfilerTest, EntriesAddNoCode)
{
    ILFunction f;
    // Profiler entries neither append commands nor record anything.
    f.Add(SequencerProfiler::Start("RecordingSweepBuilder"));
    f.Add(SequencerProfiler::End());
    f.Add(SequencerProfiler::ClockReset());
    EXPECT_EQ(f.GetCommands().Count(), 0);
    EXPECT_TRUE(SequencerProfiler::entries.empty());
}

TEST(PassablePtrTest, CopyEmptiesTheSource)
{
    PILFunc a(NewFunc("a"));
    const PILFunc& constA = a;
    // Copying from a const reference still moves ownership and empties the source.
    PILFunc b = constA;
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
}

}  // namespace

namespace {

TEST(TraceMetadataTest, ParametersValuesAndAttributes)
{
    TraceMetadata record("PLL_locked");
    RegisterBase reg(0x3003);
    ILParamShort p("locked", "file", 1);
    record.SetParam("z", reg);
    record.SetParam("a", static_cast<IILParam&>(p));
    record.SetParam("m", 7u);
    // Parameters keep their insertion order, not alphabetical order.
    EXPECT_EQ(record.GetParamOrderVector(), (std::vector<std::string>{"z", "a", "m"}));
    // A register parameter records its address.
    EXPECT_TRUE(record.GetParamType("z")->isRegister);
    EXPECT_EQ(record.GetParamType("z")->registerAddress, 0x3003u);
    EXPECT_EQ(record.GetParamType("a")->name, "locked");
    EXPECT_EQ(TraceMetadata().GetName(), "unnamed");

    struct Case {
        std::function<void()> call;
        ErrorsList code;
    };
    record.SetValue("a", 1);
    record.SetAttribute("Freq", "5800");
    // Each misuse throws its own code. Defining a parameter twice, asking for an unknown type,
    // setting an attribute twice, reading an unknown attribute, setting a value twice and reading
    // an unset value are all caught.
    const Case cases[] = {
        {[&] { record.SetParam("z", 1u); }, 0xE0022},
        {[&] { record.GetParamType("none"); }, 0xE0023},
        {[&] { record.SetAttribute("Freq", "1"); }, 0xE0024},
        {[&] { record.GetAttribute("none"); }, 0xE0025},
        {[&] { record.SetValue("a", 2); }, 0xE0026},
        {[&] { record.GetValue("m"); }, 0xE0027},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reaching this means nothing was thrown, and the failure reports the expected code in
            // hex.
            ADD_FAILURE() << std::hex << c.code;
        } catch (const XException& e) {
            EXPECT_EQ(e.Code(), c.code);
        }
    }
    // The failed calls left the earlier value and the three parameters in place.
    EXPECT_EQ(record.GetValue("a"), 1u);
    EXPECT_EQ(record.GetParamOrderVector().size(), 3u);

    // A copy takes values of its own and shares the descriptions.
    TraceMetadata copy(record);
    copy.SetValue("m", 7);
    EXPECT_THROW(record.GetValue("m"), XException);
    EXPECT_EQ(copy.GetParamType("z").get(), record.GetParamType("z").get());
}

}  // namespace
