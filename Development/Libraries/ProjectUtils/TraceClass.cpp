/*
 * Holds the process-wide severity threshold and callback list. Each trace that passes is formatted
 * once into a stack buffer and handed, with a millisecond timestamp, to every registered callback.
 */
#include "Libraries/ProjectUtils/TraceClass.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

// The default of 4 lets every severity from 0 to 4 through.
TRACE_SEVERITY_ENUM TraceClass::traceSeverity = 4;
std::vector<TraceCallback> TraceClass::vecTraceCallback;

void TraceClass::AddTraceCallback(TraceCallback callback)
{
    vecTraceCallback.push_back(callback);
}

void TraceClass::SetTraceSeverity(TRACE_SEVERITY_ENUM severity)
{
    traceSeverity = severity;
}

uint64_t TraceClass::getMillisecondsSinceEpoch()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void TraceClass::__Trace__(TRACE_SEVERITY_ENUM severity, const char* name, const char* format, ...)
{
    // A severity above the threshold is dropped before formatting, and with no callbacks nothing
    // is formatted.
    if (vecTraceCallback.empty() || severity > traceSeverity) {
        return;
    }
    const uint64_t ms = getMillisecondsSinceEpoch();

    // Longer lines are cut at 1023 bytes; vsnprintf always terminates.
    char text[1024];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A format error leaves an empty text, so the callbacks still receive the trace.
    if (written < 0) {
        text[0] = '\0';
    }

    for (TraceCallback callback : vecTraceCallback) {
        // Null entries added through AddTraceCallback are skipped rather than called.
        if (callback != nullptr) {
            callback(ms, severity, name, text);
        }
    }
}
