#pragma once

// Engine functions whose subsystem is not built yet: each fails at once,
// naming itself and what is missing, so the library links and a caller gets
// an engine error instead of a crash.

#include <string>

#include "Algorithms/Runtime/MatlabError.h"

[[noreturn]] inline void pendingEngineFunction(const char* function, const char* subsystem)
{
    const std::string text = std::string(function) + ": " + subsystem + " is not available in this build";
    throw MatlabError(text.c_str());
}
