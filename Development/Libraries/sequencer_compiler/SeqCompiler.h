#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Libraries/sequencer_compiler/ILFunction.h"
#include "Libraries/sequencer_compiler/SeqLabelTable.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "Libraries/sequencer_compiler/SeqShadow.h"

// A position in a command list: (chunk, index within the chunk).
struct KorvatArrayIterator {
    ILCmdList* list = nullptr;
    uint32_t chunk = 0;
    uint32_t index = 0;
    bool operator==(const KorvatArrayIterator&) const = default;
};

// Compiles one IL program into the paged program of one chip's sequencer.
// Pages are cut only at breakable positions, when the instruction or receive-
// memory budget is reached; the code after the last position that still fitted
// is compiled again at the start of the next page. Not thread-safe, and only
// one compile may run in the process at a time (see ILBase.h).
class SeqCompiler {
public:
    static constexpr uint32_t kLinkerPcLimit = 0x8000;

    SeqCompiler();
    ~SeqCompiler();
    SeqCompiler(SeqCompiler&&) noexcept;
    SeqCompiler& operator=(SeqCompiler&&) = delete;
    SeqCompiler(const SeqCompiler&) = delete;
    SeqCompiler& operator=(const SeqCompiler&) = delete;

    static SeqCompiler Initialize();

    void SetStartStopPageFunc(PILFunc start, PILFunc stop);
    std::vector<CompilerOutput> Compile(PILFunc program, uint32_t base);
    // One listing file per page of the last compile: folder/name_P<n>.txt.
    void GenerateListFile(const std::string& name, const std::string& folder);

    // Steps of Compile, also driven one by one by the multi-chip compiler.
    void BeginCompile(PILFunc program, uint32_t base);
    void StartPageCode();
    void SeqCodeCompiler();
    void Rewind();
    void Rewind(uint32_t positionIndex);
    void ClosePageCode();
    void SeqCodeLinker();
    void BuildCompilerOutputs();
    // Sets the balance-wait labels of the current page (multi-chip compile).
    void Balance(const std::vector<uint32_t>& targets);

    void AddCmd(ISeqOcpode* op, bool unused, CompiledCode& code);
    void CompileCmd(IILCmd* cmd, CompiledCode& code);
    void AddCalledFuncsToGlobals(ILFunction* f);

    bool CompileDone() const { return compileDone; }
    bool PageFull() const { return pageFull; }
    std::size_t BreakPositionCount() const { return breakPositions.size(); }
    std::vector<std::unique_ptr<SeqPage>>& Pages() { return pages; }
    SeqPage* CurrentPage() { return currentPage; }
    SeqGlobalFunc& GlobalFuncs() { return *globalFuncs; }
    SeqShadow& Shadow() { return shadow; }
    const std::string& SeqUid() const { return seqUid; }
    // Whether the current position is where the current page began.
    bool AtPageStart() const { return cursor == pageStartCursor; }

private:
    // Translation rules.
    void ExeNop(IILCmd* cmd, CompiledCode& code);
    void ExeWrite(IILCmd* cmd, CompiledCode& code);
    void ExeCopy(IILCmd* cmd, CompiledCode& code);
    void ExeRead(IILCmd* cmd, CompiledCode& code);
    void ExeWriteVariable(IILCmd* cmd, CompiledCode& code, uint32_t shift);
    void ExeGenerateLabel(IILCmd* cmd, CompiledCode& code);
    void ExeGenerateCommnet(IILCmd* cmd, CompiledCode& code);
    void ExeWaitTime(IILCmd* cmd, CompiledCode& code);
    void ExeWriteBit(IILCmd* cmd, CompiledCode& code);
    void ExeAdd(IILCmd* cmd, CompiledCode& code);
    void ExeCondition(IILCmd* cmd, CompiledCode& code);
    void ExeIf(CompiledCode& code);
    void ExeIfElse(CompiledCode& code);
    void ExeIfEnd(CompiledCode& code);
    void ExeWhileStart(CompiledCode& code);
    void ExeWhileEnd(CompiledCode& code);
    void ExeWhileBreak(CompiledCode& code);
    void ExeStop(CompiledCode& code);
    void ExJump(IILCmd* cmd, CompiledCode& code);
    void ExFuncCall(const std::string& tag, CompiledCode& code);
    void ExFuncReturn(CompiledCode& code);
    void ExeTrace(IILCmd* cmd, CompiledCode& code);
    void ExeSetError(IILCmd* cmd, CompiledCode& code);
    void ExeAssignFuncCodeToSeq(IILCmd* cmd);
    void ExeHandleDoRecord(IILCmd* cmd);
    void ExePageBreak(CompiledCode& code);
    void ExeLabelValSet(IILCmd* cmd);
    void ExeLabelValAdd(IILCmd* cmd, CompiledCode& code);
    void ExeStartBalance(CompiledCode& code);
    void ExeStopBalance(CompiledCode& code);

    void ConditionEqNotEqWithImmidiate(const std::string& param, uint32_t value, bool branchWhenFalse,
                                       CompiledCode& code);
    void ConditionLowerHigherThan(const std::string& param, uint32_t upper, bool branchWhenFalse, uint32_t lower,
                                  CompiledCode& code);
    void SetDstBase(const std::string& param, CompiledCode& code);
    void CopybackDstBase(const std::string& param, CompiledCode& code);
    void IncParamBy1(const std::string& param, CompiledCode& code);
    void AddLabel(const std::string& name, CompiledCode& code);
    void AddComment(const std::string& text, CompiledCode& code);
    void AddTimedWait(uint32_t count, CompiledCode& code);
    void SeqGlobalFuncCompiler();
    void CompileList(ILCmdList& list, CompiledCode& code);
    bool AtProgramEnd() const;
    void Advance();
    std::string ListPage(SeqPage& page, uint32_t pageNumber);

    std::unique_ptr<SeqGlobalFunc> globalFuncs;
    PILFunc mainFunc;
    uint32_t paramBase = kParamMemoryBase;
    SeqShadow shadow;
    KorvatArrayIterator cursor;
    std::vector<std::pair<uint32_t, KorvatArrayIterator>> breakPositions;
    KorvatArrayIterator lastBreakCursor;
    uint32_t lastBreakPc = 0;
    std::string tracePtrParam = kLastTracePtrParam;
    std::string initFuncName;
    std::string startFuncName;
    std::string stopFuncName;
    SeqLabelTable carriedLabels;
    std::string seqUid;
    bool compileDone = false;
    bool pageFull = false;
    SeqPage* currentPage = nullptr;
    std::vector<std::unique_ptr<SeqPage>> pages;
    // Where the current page began in the program; a full page rewound to
    // it has made no progress.
    KorvatArrayIterator pageStartCursor;
    // Breakable positions count only in the program's own code, not in
    // called functions or their measurement.
    bool compilingMain = false;
    // Block numbers of the open loops, innermost last: a break leaves the
    // innermost loop even from inside an if.
    std::vector<int> openLoops;
};
