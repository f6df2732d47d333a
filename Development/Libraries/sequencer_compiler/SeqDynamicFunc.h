#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/sequencer_compiler/ILFunction.h"

// A page's table of called functions. Functions called since the last
// breakable position stay pending until the page commits them (Flush) or
// drops them (Rewind) at that position. The functions are not owned.
class SeqDynamicFunc {
public:
    SeqDynamicFunc();
    ~SeqDynamicFunc();
    SeqDynamicFunc(const SeqDynamicFunc&) = delete;
    SeqDynamicFunc& operator=(const SeqDynamicFunc&) = delete;

    // True when the tag is neither pending nor committed; it is then pending.
    bool Add(ILFunction* fn);
    void Flush();
    void ClearCache() { cache.clear(); }
    void Rewind() { ClearCache(); }
    // Instructions of the committed and pending functions.
    uint64_t Size();
    std::vector<std::string> GetFuncList() const;
    ILCmdList& GetCode();
    void BuildFuncTable();

    std::map<std::string, uint64_t>& Sizes() { return sizes; }
    std::map<std::string, int32_t>& Cycles() { return cycles; }

private:
    std::map<std::string, ILFunction*> cache;
    std::map<std::string, ILFunction*> table;
    std::map<std::string, uint64_t> sizes;
    std::map<std::string, int32_t> cycles;
    std::unique_ptr<ILFunction> code;
};
