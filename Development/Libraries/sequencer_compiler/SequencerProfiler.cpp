/*
 * Builds profiling markers. Start, End and ClockReset each return WriteEntry's result, which
 * ignores its kind and name and returns a new ILFunction holding only this source position and the
 * tag "ANY".
 */
#include "Libraries/sequencer_compiler/SequencerProfiler.h"

std::stack<SequencerProfileEntry> SequencerProfiler::entries;

PILFunc SequencerProfiler::WriteEntry(const std::string&, const std::string&)
{
    return PILFunc(new ILFunction(__FILE__, "static PILFunc SequencerProfiler::WriteEntry(std::string, std::string)",
                                  __LINE__, "ANY"));
}

PILFunc SequencerProfiler::Start(const std::string& name) { return WriteEntry("prof-start", name); }
PILFunc SequencerProfiler::End() { return WriteEntry("prof-end", std::string()); }
PILFunc SequencerProfiler::ClockReset() { return WriteEntry("prof-clock", std::string()); }
