#pragma once

#include <stack>
#include <string>

#include "Libraries/sequencer_compiler/ILFunction.h"

struct SequencerProfileEntry {
    std::string name;
};

// Marks profiling points in device code. The entries carry no code, so
// inlining them leaves a program unchanged.
class SequencerProfiler {
public:
    static PILFunc WriteEntry(const std::string& kind, const std::string& name);
    static PILFunc Start(const std::string& name);
    static PILFunc End();
    static PILFunc ClockReset();

    static std::stack<SequencerProfileEntry> entries;
};
