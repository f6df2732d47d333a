#pragma once

#include <cstdint>
#include <vector>

// Trace severity, 0..4; lower is more severe. Errors are raised mostly at 1,
// warnings traced at 2, progress at 3 and detailed progress at 4.
using TRACE_SEVERITY_ENUM = int32_t;

// (milliseconds since the epoch, severity, name, formatted text)
using TraceCallback = void (*)(uint64_t, TRACE_SEVERITY_ENUM, const char*, const char*);

// Process-wide trace facility. Nothing inside the library registers a callback,
// so unless an embedding application does, a trace costs one test.
// Callbacks and the severity are set before other threads start tracing; the
// trace path reads them without a lock.
class TraceClass {
public:
    static void AddTraceCallback(TraceCallback callback);
    static void SetTraceSeverity(TRACE_SEVERITY_ENUM severity);

    // `format` is a printf format chosen by the caller and must be a literal:
    // outside text (descriptions, reasons, file names) goes in as a "%s"
    // argument, never as the format itself. The attribute lets the compiler
    // check the arguments against the literal.
    static void __Trace__(TRACE_SEVERITY_ENUM severity, const char* name, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    static uint64_t getMillisecondsSinceEpoch();

    static TRACE_SEVERITY_ENUM traceSeverity;
    static std::vector<TraceCallback> vecTraceCallback;
};
