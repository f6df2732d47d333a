#include "Libraries/sequencer_compiler/SeqDynamicFunc.h"

SeqDynamicFunc::SeqDynamicFunc()
    : code(new ILFunction("Libraries/sequencer_compiler/SeqDynamicFunction", "SeqDynamicFunc::SeqDynamicFunc()", 35,
                          "ANY"))
{
}

SeqDynamicFunc::~SeqDynamicFunc()
{
    // The commands belong to the called functions, not to the table's code.
    ILCmdList& list = code->GetCommands();
    for (int i = 0; i < list.Count(); ++i)
        list[i] = nullptr;
}

bool SeqDynamicFunc::Add(ILFunction* fn)
{
    const std::string tag = fn->GetFuncTag();
    if (cache.count(tag) != 0 || table.count(tag) != 0)
        return false;
    cache[tag] = fn;
    return true;
}

void SeqDynamicFunc::Flush()
{
    for (const auto& [tag, fn] : cache) {
        if (fn != nullptr)
            table[tag] = fn;
    }
    cache.clear();
}

uint64_t SeqDynamicFunc::Size()
{
    uint64_t total = 0;
    for (const auto& [tag, fn] : table)
        total += sizes[tag];
    for (const auto& [tag, fn] : cache)
        total += sizes[tag];
    return total;
}

std::vector<std::string> SeqDynamicFunc::GetFuncList() const
{
    std::vector<std::string> tags;
    for (const auto& [tag, fn] : table)
        tags.push_back(tag);
    return tags;
}

ILCmdList& SeqDynamicFunc::GetCode()
{
    Flush();
    return code->GetCommands();
}

void SeqDynamicFunc::BuildFuncTable()
{
    Flush();
    for (const auto& [tag, fn] : table) {
        if (sizes[tag] != 0) {
            PILFunc copy(new ILFunction(*fn));
            if (!fn->IsPrepared()) {
                // The list is shared, so the function itself now starts with
                // its entry label and ends with its return, on every page.
                fn->GetCommands().Prepend(new ILLabel(tag));
                fn->GetCommands().Append(new ILFuncReturn());
            }
            code->Add(copy, false);
        }
        fn->SetPrepared(true);
    }
}
