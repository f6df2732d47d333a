#pragma once

#include <string>
#include <vector>

#include "Libraries/sequencer_compiler/ILFunction.h"

class Context;
class ISequencerCommand;

namespace CommandTest {

// Calls the named operation of a sequencer command with text arguments, as
// the golden fixtures name them, in the sweep build `context`; what the
// operation reports besides its IL goes to `note` as lines. An unknown
// operation throws std::runtime_error.
PILFunc CallCommandOperation(ISequencerCommand& command, Context& context, const std::string& operation,
                             const std::vector<std::string>& args, std::string& note);

}  // namespace CommandTest
