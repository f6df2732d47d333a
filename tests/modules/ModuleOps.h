#pragma once

#include <string>
#include <vector>

#include "Libraries/sequencer_compiler/ILFunction.h"

class IHWModule;

namespace ChipTest {

// Calls the named IL operation of a chip module with text arguments, as the
// golden fixtures name them; what the operation reports besides its IL goes
// to `note` as lines. An unknown operation throws std::runtime_error.
PILFunc CallOperation(IHWModule& module, const std::string& operation, const std::vector<std::string>& args,
                      std::string& note);

}  // namespace ChipTest
