/*
 * Compiles one IL program page by page. BeginCompile resets state and registers every called
 * function. Each pass opens a page with the init and start calls, compiles program commands from
 * the cursor until the end or until pageFull is set, and rewinds to the last breakable position
 * when full. It then closes the page with the stop call, three stops and the page's function
 * table, resolves deferred opcodes against the page labels, and packs the instruction words. Only
 * label-kind entries are carried from one page to the next.
 */
#include "Libraries/sequencer_compiler/SeqCompiler.h"

#include "Libraries/sequencer_compiler/SeqRaise.h"

namespace {
const char* const kSeqCompilerFile = "Libraries/sequencer_compiler/SeqCompiler";
}

SeqCompiler::SeqCompiler() : globalFuncs(std::make_unique<SeqGlobalFunc>())
{
    // Cleared so the compiler starts with an empty shadow.
    shadow.Clear();
}

SeqCompiler::~SeqCompiler()
{
    // Pages first: their function tables point into the global functions.
    pages.clear();
}

SeqCompiler::SeqCompiler(SeqCompiler&&) noexcept = default;

SeqCompiler SeqCompiler::Initialize()
{
    return SeqCompiler();
}

void SeqCompiler::SetStartStopPageFunc(PILFunc start, PILFunc stop)
{
    globalFuncs->AddStartStopPageFunc(start, stop);
}

std::vector<CompilerOutput> SeqCompiler::Compile(PILFunc program, uint32_t base)
{
    BeginCompile(program, base);
    // compileDone is set only by a pass that reached the program's end without filling its page,
    // so each further pass adds one page.
    while (!compileDone) {
        StartPageCode();
        SeqCodeCompiler();
        Rewind();
        ClosePageCode();
        SeqCodeLinker();
        BuildCompilerOutputs();
    }
    std::vector<CompilerOutput> outputs;
    outputs.reserve(pages.size());
    // One output per page, in page order.
    for (const auto& page : pages)
        outputs.push_back(CompilerOutput{page->codeWords, page->dataWords, page->records, page->labels});
    return outputs;
}

void SeqCompiler::AddCalledFuncsToGlobals(ILFunction* f)
{
    for (const auto& [tag, fn] : f->GetCalledFuncs()) {
        // Null entries and direct self-calls are skipped before the recursion into each callee's
        // own calls.
        if (fn == nullptr || fn == f)
            continue;
        globalFuncs->Add(fn);
        AddCalledFuncsToGlobals(fn);
    }
}

void SeqCompiler::BeginCompile(PILFunc program, uint32_t base)
{
    if (program)
        AddCalledFuncsToGlobals(program.get());
    compileDone = false;
    currentPage = nullptr;
    pages.clear();
    pageFull = false;
    initFuncName = globalFuncs->GetInitFunc();
    startFuncName = globalFuncs->GetStartFunc();
    stopFuncName = globalFuncs->GetStopFunc();
    mainFunc = program;
    // A null program becomes an empty function. Its list has no chunks, so the first pass finds
    // the program end at once and yields one page holding only the fixed calls.
    if (!mainFunc)
        mainFunc = PILFunc(new ILFunction());
    paramBase = base;
    cursor = KorvatArrayIterator{&mainFunc->GetCommands(), 0, 0};
    breakPositions.clear();
    openLoops.clear();
    // With the last break equal to the start, a page that fills before any breakable position is
    // caught by Rewind.
    lastBreakCursor = cursor;
    lastBreakPc = 0;
}

void SeqCompiler::StartPageCode()
{
    pages.push_back(std::make_unique<SeqPage>());
    currentPage = pages.back().get();
    // Each page starts from the previous page's labels, with tracePtr reset to 0.
    currentPage->labels = carriedLabels;
    currentPage->labels.SetLabel(kTracePtrLabel, 0);
    pageStartCursor = cursor;
    ILFuncCall init(initFuncName);
    CompileCmd(&init, *currentPage);
    ILFuncCall start(startFuncName);
    CompileCmd(&start, *currentPage);
    // Reset after the init and start calls, so these calls alone do not end the page.
    pageFull = false;
}

bool SeqCompiler::AtProgramEnd() const
{
    const ILCmdList& list = *cursor.list;
    if (list.ChunkCount() == 0)
        return true;
    const uint32_t lastChunk = static_cast<uint32_t>(list.ChunkCount() - 1);
    const uint32_t lastCount = static_cast<uint32_t>(list.GetChunk(static_cast<int>(lastChunk)).count);
    // Advance leaves the cursor in the last chunk past its count, so the end is index >= count
    // there. For example, with chunks holding 64 and 3, position (1,3) is the end.
    return cursor.chunk > lastChunk || (cursor.chunk == lastChunk && cursor.index >= lastCount);
}

void SeqCompiler::Advance()
{
    const ILCmdList& list = *cursor.list;
    const uint32_t count = static_cast<uint32_t>(list.GetChunk(static_cast<int>(cursor.chunk)).count);
    const bool lastChunk = cursor.chunk + 1 >= static_cast<uint32_t>(list.ChunkCount());
    // Uses each chunk's own count, since a prepended chunk holds one element. At (0,63) in a
    // 64-count chunk that is not the last, the cursor moves to (1,0).
    if (cursor.index + 1 < count || lastChunk) {
        ++cursor.index;
    } else {
        ++cursor.chunk;
        cursor.index = 0;
    }
}

void SeqCompiler::SeqCodeCompiler()
{
    pageFull = false;
    // Breakable positions are counted only while this flag is set.
    compilingMain = true;
    while (!AtProgramEnd() && !pageFull) {
        IILCmd* cmd = cursor.list->getAt(static_cast<int>(cursor.chunk), static_cast<int>(cursor.index));
        // Null commands are skipped.
        if (cmd != nullptr)
            CompileCmd(cmd, *currentPage);
        Advance();
    }
    compilingMain = false;
    if (!pageFull)
        compileDone = true;
}

void SeqCompiler::Rewind()
{
    if (!pageFull)
        return;
    // The page drops what it compiled since the last breakable position, and the cursor and pc go
    // back there, so those commands are compiled again on the next page.
    currentPage->Rewind();
    // Code between two breakable positions that never fits a page would
    // otherwise give pages without end, each rewound to where it began.
    if (lastBreakCursor == pageStartCursor)
        SEQ_RAISE_DESC(kSeqCompilerFile, "Rewind", SeqErr::NoBreakablePosition, static_cast<int32_t>(pages.size()),
                       "Code between two breakable positions does not fit one page");
    cursor = lastBreakCursor;
    currentPage->pc = lastBreakPc;
}

void SeqCompiler::Rewind(uint32_t positionIndex)
{
    // positionIndex indexes this page's breakPositions (cleared on close) unchecked, and it
    // reopens the compile even if this chip had finished.
    currentPage->Rewind(positionIndex);
    // Another chip filled up: the rest of this program goes on the next page.
    compileDone = false;
    cursor = breakPositions[positionIndex].second;
    currentPage->pc = breakPositions[positionIndex].first;
}

void SeqCompiler::ClosePageCode()
{
    ILFuncCall stop(stopFuncName);
    CompileCmd(&stop, *currentPage);
    // The function table is compiled after these stops, so function bodies lie past the page's
    // stop code.
    for (int i = 0; i < 3; ++i) {
        ILStop s;
        CompileCmd(&s, *currentPage);
    }
    SeqGlobalFuncCompiler();
    // A fresh table, so parameters and lookup entries are dropped and the next page numbers
    // parameters from 0x80000 again.
    carriedLabels = SeqLabelTable();
    for (const auto& [name, entry] : currentPage->labels.Entries()) {
        if (entry.type == LABEL_KIND_LABEL)
            carriedLabels.SetLabel(name, entry.value);
    }
    breakPositions.clear();
}

void SeqCompiler::SeqGlobalFuncCompiler()
{
    // BuildFuncTable commits pending functions before their code is compiled into the page.
    currentPage->functions.BuildFuncTable();
    CompileList(currentPage->functions.GetCode(), *currentPage);
}

void SeqCompiler::CompileList(ILCmdList& list, CompiledCode& code)
{
    for (int c = 0; c < list.ChunkCount(); ++c) {
        // Only each chunk's used count is visited. Unlike the main loop, this has no page-full
        // check.
        const int used = list.GetChunk(c).count;
        for (int i = 0; i < used; ++i) {
            IILCmd* cmd = list.getAt(c, i);
            if (cmd != nullptr)
                CompileCmd(cmd, code);
        }
    }
}

void SeqCompiler::SeqCodeLinker()
{
    SeqPage& page = *currentPage;
    // Runs after the whole page, function table included, is emitted, so forward label references
    // resolve.
    for (ISeqOcpode* op : page.opcodes) {
        if (op->needsCompletion)
            op->CompleteCompile(page.labels);
    }
    // AddCmd only raises pc, so the last opcode has the highest address.
    if (!page.opcodes.empty() && page.opcodes.back()->address > kLinkerPcLimit)
        SEQ_RAISE(kSeqCompilerFile, "SeqCodeLinker", SeqErr::LinkerPcTooHigh, page.opcodes.back()->address);
}

void SeqCompiler::BuildCompilerOutputs()
{
    SeqPage& page = *currentPage;
    for (ISeqOcpode* op : page.opcodes) {
        if (!op->isInstruction)
            continue;
        for (int part = 0; part < 4; ++part)
            page.codeWords.push_back(static_cast<uint16_t>(op->word >> (16 * part)));
    }
}

void SeqCompiler::AddCmd(ISeqOcpode* op, bool, CompiledCode& code)
{
    code.opcodes.push_back(op);
    // Non-instructions take the pc of the next instruction and add neither pc nor cycles.
    op->address = code.pc;
    if (op->isInstruction) {
        ++code.pc;
        code.cycles += op->weight;
    }
}

void SeqCompiler::Balance(const std::vector<uint32_t>& targets)
{
    SeqPage& page = *currentPage;
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const uint32_t own = page.sectionWeights[k];
        if (targets[k] < own)
            SEQ_RAISE(kSeqCompilerFile, "Balance", SeqErr::McBalanceError, targets[k]);
        // The wait is target - own + 1: own 10 and target 15 give 6, and equal values give 1.
        // sectionWeights needs an entry for each target.
        page.labels.SetLabel(kBalanceWaitPrefix + std::to_string(k), targets[k] - own + 1);
    }
}
