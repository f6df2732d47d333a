// Single-chip compile: paging, carried state and the errors of whole programs.
// Smaller programs with exact words and listings are golden fixtures.
#include <gtest/gtest.h>

#include "golden_il/IlScript.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqLabelGen.h"

namespace {

std::vector<CompilerOutput> CompileScript(SeqCompiler& c, const std::string& script)
{
    IlScript il(script);
    return c.Compile(il.TakeProgram(), 0x80000);
}

uint64_t WordAt(const CompilerOutput& o, std::size_t i)
{
    uint64_t w = 0;
    for (int part = 0; part < 4; ++part)
        w |= static_cast<uint64_t>(o.codeWords[4 * i + part]) << (16 * part);
    return w;
}

TEST(SeqCompilerTest, EmptyProgramIsOnePageOfFrame)
{
    SeqCompiler c;
    const auto out = CompileScript(c, "");
    ASSERT_EQ(out.size(), 1u);
    // init call, start call, stop call, three stops, then the function table:
    // the empty function (label, NOP, return) and the init function (label, write, return).
    ASSERT_EQ(out[0].codeWords.size(), 4u * 10);
    for (std::size_t i = 0; i < out[0].codeWords.size(); i += 4)
        EXPECT_EQ(out[0].codeWords[i + 3], 0u);
    EXPECT_EQ(WordAt(out[0], 3), 5u);
    EXPECT_EQ(WordAt(out[0], 4), 5u);
    EXPECT_EQ(WordAt(out[0], 5), 5u);
}

TEST(SeqCompilerTest, FullPageContinuesAtItsLastBreakablePosition)
{
    SeqCompiler c;
    const auto out = CompileScript(c, Segments({20000, 10000, 10000}) + "breakable\n");
    ASSERT_EQ(out.size(), 2u);
    // Page 1 holds the first two segments; page 2 starts with the third
    // breakable position's rerun and the last segment.
    const std::size_t page1 = out[0].codeWords.size() / 4;
    const std::size_t page2 = out[1].codeWords.size() / 4;
    EXPECT_EQ(page1, 30000u + 10);
    EXPECT_EQ(page2, 10000u + 10);
}

TEST(SeqCompilerTest, LastBreakablePositionFindingThePageFullStillCompilesTheRest)
{
    SeqCompiler c;
    const auto out = CompileScript(c, Segments({20000, 13000}) + "breakable\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].codeWords.size() / 4, 13000u + 10);
}

TEST(SeqCompilerTest, CodeBeforeTheFirstBreakablePositionMustFit)
{
    SeqCompiler c;
    EXPECT_EQ(CodeOf([&] { CompileScript(c, Segments({33000, 10})); }), 0xA0003);
}

TEST(SeqCompilerTest, StretchTooLongForAnyPageFailsInsteadOfLooping)
{
    SeqCompiler c;
    try {
        CompileScript(c, Segments({100, 40000, 10}));
        FAIL() << "compiled";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0xA0003);
        EXPECT_EQ(e.Description(), "No valid breakable position set");
        EXPECT_EQ(e.ReasonDescription(), "Code between two breakable positions does not fit one page");
    }
    // The same when the program begins with the breakable position.
    SeqCompiler d;
    EXPECT_EQ(CodeOf([&] { CompileScript(d, "breakable\nnop 40000\nbreakable\n"); }), 0xA0003);
}

TEST(SeqCompilerTest, ReceiveMemoryBudgetCutsPages)
{
    SeqCompiler c;
    std::string script;
    for (int i = 0; i < 5; ++i)
        script += "record 200000\nnop 1\nbreakable\n";
    const auto out = CompileScript(c, script);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].records.size(), 2u);
    EXPECT_EQ(out[1].records.size(), 2u);
    EXPECT_EQ(out[2].records.size(), 1u);
}

TEST(SeqCompilerTest, ParametersRestartEachPageAndLabelsCarryOver)
{
    SeqCompiler c;
    const auto out = CompileScript(c, "labelset keep 7\nwrite @x 1\n" + Segments({20000, 13000}) + "write @y 2\nbreakable\n");
    ASSERT_EQ(out.size(), 2u);
    // "lastTracePtr" is the first parameter of every page.
    EXPECT_EQ(out[0].labels.Find("lastTracePtr")->value, 0x80000u);
    EXPECT_EQ(out[1].labels.Find("lastTracePtr")->value, 0x80000u);
    EXPECT_EQ(out[1].labels.Find("y")->value, 0x80001u);
    EXPECT_EQ(out[1].labels.Find("x"), nullptr);
    ASSERT_NE(out[1].labels.Find("keep"), nullptr);
    EXPECT_EQ(out[1].labels.Find("keep")->value, 7u);
    // and in a later compile on the same object
    const auto again = CompileScript(c, "stop\n");
    EXPECT_EQ(again[0].labels.Find("keep")->value, 7u);
}

TEST(SeqCompilerTest, BitWriteUsesTheInitProgramsValueOnlyOnTheSameCompiler)
{
    SeqCompiler c;
    CompileScript(c, "write 0x1000 0x1234\n");
    const auto out = CompileScript(c, "writebit 0x1000 0x00F0 0x0050\n");
    // The bit write is the program's first instruction after the init and start calls.
    EXPECT_EQ((WordAt(out[0], 2) >> 23) & 0xFFFF, 0x1254u);

    SeqCompiler fresh;
    testing::internal::CaptureStdout();
    try {
        CompileScript(fresh, "writebit 0x1000 0x00F0 0x0050\n");
        FAIL();
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x50012);
        EXPECT_EQ(e.Reason(), 0x1000);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(" Shadow dump\n", 0), 0u);
}

TEST(SeqCompilerTest, BlockLabelsKeepGrowingOverCompiles)
{
    SeqCompiler c;
    const std::string script = "if @p == 1\nnop 1\nendif\n";
    const auto first = CompileScript(c, script);
    const auto second = CompileScript(c, script);
    EXPECT_NE(first[0].labels.Find("label_start0"), nullptr);
    EXPECT_NE(second[0].labels.Find("label_start1"), nullptr);
    EXPECT_EQ(SeqLabelGen::GetInstance().Depth(), 0u);
}

TEST(SeqCompilerTest, ProgramPastTheLinkerLimitFails)
{
    SeqCompiler c;
    try {
        CompileScript(c, "nop 33000\n");
        FAIL();
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x5000A);
        EXPECT_EQ(e.Description(), "SEQUENCER COMPILER linkder pc too high");
    }
}

TEST(SeqCompilerTest, CalledFunctionsArePlacedOncePerPage)
{
    SeqCompiler c;
    const auto out = CompileScript(c, "func f\nnop 3\nendfunc\ncall f\ncall f\n" + Segments({20000, 13000}) +
                                          "call f\nbreakable\n");
    ASSERT_EQ(out.size(), 2u);
    ASSERT_NE(out[0].labels.Find("f"), nullptr);
    ASSERT_NE(out[1].labels.Find("f"), nullptr);
    // On each page the entry label points at a NOP, followed by two more and a return.
    for (const auto& page : out) {
        const uint32_t entry = page.labels.Find("f")->value;
        EXPECT_EQ(WordAt(page, entry), 6u);
        EXPECT_EQ(WordAt(page, entry + 3), 4ull | (1ull << 38));
    }
}

TEST(SeqCompilerTest, PagingAcrossManyCommandChunksLosesAndRepeatsNothing)
{
    // 300 commands span five chunks of the command list; pages are cut and
    // rewound across chunk boundaries.
    SeqCompiler c;
    const auto out = CompileScript(c, "repeat 150\nnop 250\nbreakable\nendrepeat\n");
    ASSERT_EQ(out.size(), 2u);
    std::size_t nops = 0;
    for (const auto& page : out) {
        for (std::size_t i = 0; i < page.codeWords.size() / 4; ++i)
            nops += WordAt(page, i) == 6u ? 1 : 0;
    }
    // Each page also holds the one NOP of the empty start/stop function.
    EXPECT_EQ(nops, 150u * 250 + 2);
}

TEST(SeqDynamicFuncTest, TableCodeInTagOrderWithEntriesBuiltOnce)
{
    ILFunction b(__FILE__, "b", __LINE__, "ANY");
    ILFunction a(__FILE__, "a", __LINE__, "ANY");
    ILFunction unsized(__FILE__, "c", __LINE__, "ANY");
    b.Wait(1u);
    a.Wait(2u);
    {
        SeqDynamicFunc table;
        EXPECT_TRUE(table.Add(&b));
        EXPECT_TRUE(table.Add(&a));
        EXPECT_TRUE(table.Add(&unsized));
        table.Sizes()["a"] = 3;
        table.Sizes()["b"] = 3;
        table.BuildFuncTable();
        ILCmdList& code = table.GetCode();
        ASSERT_EQ(code.Count(), 6);
        EXPECT_EQ(dynamic_cast<ILLabel*>(code[0])->labelName, "a");
        EXPECT_EQ(dynamic_cast<ILLabel*>(code[3])->labelName, "b");
        EXPECT_EQ(code[5]->cmdType, IL_FUNC_RETURN);
        EXPECT_TRUE(unsized.IsPrepared());
        EXPECT_EQ(unsized.GetCommands().Count(), 0);
    }
    SeqDynamicFunc nextPage;
    nextPage.Add(&a);
    nextPage.Sizes()["a"] = 3;
    nextPage.BuildFuncTable();
    EXPECT_EQ(a.GetCommands().Count(), 3);
    EXPECT_EQ(nextPage.GetCode().Count(), 3);
}

TEST(SeqLabelGenTest, NestedBlocksCloseInnermostFirst)
{
    // Fresh process: the first block is number 0.
    SeqLabelGen& gen = SeqLabelGen::GetInstance();
    EXPECT_EQ(gen.CreateStartLabel(), "label_start0");
    EXPECT_EQ(gen.CreateStartLabel(), "label_start1");
    EXPECT_EQ(gen.GetLabelEnd(), "label_end1");
    EXPECT_EQ(gen.GetLabelEnd(), "label_end1");
    EXPECT_EQ(gen.GetStartLabel(), "label_start1");
    EXPECT_EQ(gen.CreateEndLabel(), "label_end1");
    EXPECT_EQ(gen.CreateEndLabel(), "label_end0");
    EXPECT_EQ(gen.CreateStartLabel(), "label_start2");
    gen.Check();
    EXPECT_EQ(gen.Depth(), 0u);
}

TEST(SeqCompilerTest, KindCodesOutsideTheLanguageAreRefused)
{
    SeqCompiler c;
    EXPECT_EQ(CodeOf([&] { CompileScript(c, "rawkind 40\n"); }), 0x50003);
    SeqCompiler d;
    EXPECT_EQ(CodeOf([&] { CompileScript(d, "nullrecord\n"); }), 0xB0002);
}

}  // namespace
