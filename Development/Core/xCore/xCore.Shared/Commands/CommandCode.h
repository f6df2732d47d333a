#pragma once

#include <string>

#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/ILFunction.h"

// The new function a sequencer command's operation returns: tagged with the
// operation's signature text, for any chip, at the operation's source line.
#define NEW_COMMAND_IL(signature) PILFunc(new ILFunction(__FILE__, (signature), __LINE__, "ANY"))

// A module or table a command resolves in AcquireModelResources: before that,
// 0xD0002 naming the operation instead of a null dereference.
template <typename T>
T& ModelResource(T* resource, const char* operation)
{
    if (resource == nullptr)
        RaiseXException(1, 0xD0002, 0, std::string(operation) + ": model resources not acquired", __FILE__, operation,
                        __LINE__);
    return *resource;
}

// The chip's GPIO block has pins 0-14, and a sync wait's signal mask is the
// line's bit: a pin outside them would drive nothing or wait on another
// status line, so the commands refuse it (0xE) where the model is bound.
inline int CheckedGpioLine(int pin, const std::string& name)
{
    if (pin < 0 || pin > 14)
        RaiseXException(1, 0xE, pin, name + ": GPIO pin " + std::to_string(pin) + " outside 0-14", __FILE__,
                        "AcquireModelResources", __LINE__);
    return pin;
}
