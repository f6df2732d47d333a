/*
 * Builds function command lists by inlining other functions and emitting calls and jumps. It also
 * fills SeqGlobalFunc, which owns functions by tag. Inlining moves or shares the callee's command
 * pointers and merges its called-function map. An entry displaced under the same tag stays in a
 * side list until the table is destroyed.
 */
#include "Libraries/sequencer_compiler/ILFunction.h"

#include <algorithm>

#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/SeqLabelTable.h"
#include "Libraries/sequencer_compiler/SeqRaise.h"

namespace {
const char* const kILFunctionFile = "Libraries/sequencer_compiler/SeqGlobalFunc";
}

ILFunction::ILFunction() { debugMarks = false; }

ILFunction::ILFunction(const char*, std::string t, unsigned, const char* target) : targetTag(target), tag(std::move(t))
{
    debugMarks = false;
}

ILFunction::ILFunction(const ILFunction& other) : ILBase(other), targetTag(other.targetTag), tag(other.tag) {}

ILFunction::~ILFunction() = default;

void ILFunction::Add(PILFunc f)
{
    Add(f, true);
}

void ILFunction::Add(PILFunc f, bool take)
{
    if (!f)
        return;
    ILCmdList& source = f->GetCommands();
    // With debug marks, the inlined block is bracketed by a comment and a Start_ label before it
    // and an End_ comment after it.
    if (debugMarks) {
        Append(new ILComment(f->tag));
        Append(new ILLabel("Start_" + f->tag));
    }
    const int n = source.Count();
    for (int i = 0; i < n; ++i) {
        IILCmd*& slot = source[i];
        // Nulling the source slot leaves each command in only one list.
        if (take) {
            IILCmd* cmd = slot;
            slot = nullptr;
            commands->Append(cmd);
        } else {
            commands->Append(slot);
        }
    }
    if (debugMarks)
        Append(new ILComment("End_" + f->tag));
    // An entry from f replaces this function's entry for the same tag.
    for (const auto& [calledTag, fn] : f->calledFuncs)
        calledFuncs[calledTag] = fn;
}

void ILFunction::Call(ILFunction* f)
{
    calledFuncs[f->tag] = f;
    Append(new ILFuncCall(f->tag));
}

void ILFunction::Call(const std::string& calledTag)
{
    // Records nothing in calledFuncs, so the callee is not collected through this function.
    Append(new ILFuncCall(calledTag));
}

void ILFunction::Jump(const std::string& label)
{
    Append(new ILJump(label));
}

SeqGlobalFunc::SeqGlobalFunc()
{
    auto* empty = new ILFunction(__FILE__, "CreateEmptyFunction", __LINE__, "ANY");
    // The single no-op gives the default start and stop function a non-empty list.
    empty->Append(new ILNoOpreand(1));

    auto* init = new ILFunction(__FILE__, "CreateInitFunction", __LINE__, "ANY");
    ILParamShort lastTracePtr(kLastTracePtrParam, __FILE__, __LINE__);
    init->Write(lastTracePtr, std::string(kTracePtrLabel));

    startFuncName = "CreateEmptyFunction";
    stopFuncName = "CreateEmptyFunction";
    initFuncName = "CreateInitFunction";
    Add(empty);
    Add(init);
}

SeqGlobalFunc::~SeqGlobalFunc()
{
    for (auto& [tag, fn] : funcs)
        delete fn;
    for (ILFunction* fn : replaced)
        delete fn;
}

void SeqGlobalFunc::Add(ILFunction* f)
{
    ILFunction*& slot = funcs[f->GetFuncTag()];
    // Example: Add(A), then Add(B) with A's tag moves A into replaced; Add(A) again moves B there
    // and takes A out, so A is deleted once.
    if (slot != nullptr && slot != f && std::find(replaced.begin(), replaced.end(), slot) == replaced.end())
        replaced.push_back(slot);
    // A function held before and now coming back keeps a single owner.
    replaced.erase(std::remove(replaced.begin(), replaced.end(), f), replaced.end());
    slot = f;
}

ILFunction* SeqGlobalFunc::Get(const std::string& tag) const
{
    auto it = funcs.find(tag);
    if (it == funcs.end())
        SEQ_RAISE(kILFunctionFile, "Get", SeqErr::FuncNotInGlobalTable, 0);
    return it->second;
}

bool SeqGlobalFunc::IsExists(const std::string& tag) const
{
    return funcs.count(tag) != 0;
}

void SeqGlobalFunc::AddStartStopPageFunc(PILFunc start, PILFunc stop)
{
    // An empty pointer keeps the function set before.
    if (start) {
        startFuncName = start->GetFuncTag();
        // release hands ownership of the function to the table.
        Add(start.release());
    }
    if (stop) {
        stopFuncName = stop->GetFuncTag();
        Add(stop.release());
    }
}
