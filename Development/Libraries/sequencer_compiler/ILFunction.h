#pragma once

#include <map>
#include <string>
#include <vector>

#include "Libraries/Infra/passable_ptr.h"
#include "Libraries/sequencer_compiler/ILBase.h"

class ILFunction;
using PILFunc = passable_ptr<ILFunction>;

// A tagged list of IL commands with the functions it calls. Called functions
// are identified by tag only; `calledFuncs` never owns them — the compile that
// collects them does (SeqGlobalFunc).
class ILFunction : public ILBase {
public:
    ILFunction();
    ILFunction(const char* file, std::string tag, unsigned line, const char* target);
    // Shares the command list; the copy has no called functions and is not prepared.
    ILFunction(const ILFunction& other);
    ~ILFunction() override;

    std::string GetFuncTag() const { return tag; }

    // Inlines f and deletes it. An empty pointer adds nothing.
    void Add(PILFunc f);
    // take true moves f's commands out of f; false shares them (f keeps them).
    void Add(PILFunc f, bool take);
    void Call(ILFunction* f);
    void Call(const std::string& calledTag);
    void Jump(const std::string& label);

    const std::map<std::string, ILFunction*>& GetCalledFuncs() const { return calledFuncs; }
    bool IsPrepared() const { return prepared; }
    void SetPrepared(bool p) { prepared = p; }
    bool DebugMarks() const { return debugMarks; }

private:
    std::map<std::string, ILFunction*> calledFuncs;
    const char* targetTag = nullptr;
    std::string tag;
    bool prepared = false;
};

// The functions a compiler's programs reach by calls, plus the init,
// start-page and stop-page functions. Owns every function it holds.
class SeqGlobalFunc {
public:
    SeqGlobalFunc();
    ~SeqGlobalFunc();
    SeqGlobalFunc(const SeqGlobalFunc&) = delete;
    SeqGlobalFunc& operator=(const SeqGlobalFunc&) = delete;

    void Add(ILFunction* f);
    // Raises 0xE0017 for a tag that is not held.
    ILFunction* Get(const std::string& tag) const;
    bool IsExists(const std::string& tag) const;
    void AddStartStopPageFunc(PILFunc start, PILFunc stop);

    const std::string& GetInitFunc() const { return initFuncName; }
    const std::string& GetStartFunc() const { return startFuncName; }
    const std::string& GetStopFunc() const { return stopFuncName; }

private:
    std::map<std::string, ILFunction*> funcs;
    // Functions displaced by a later one of the same tag: pages may still
    // point at them, so they live as long as the table.
    std::vector<ILFunction*> replaced;
    std::string startFuncName;
    std::string stopFuncName;
    std::string initFuncName;
};
