#pragma once

// Marks the few C++ classes and objects that the library exports beside its C
// functions (the diagnostic program uses them). Everything else stays hidden.
#define SENVARO_EXPORT __attribute__((visibility("default")))
