#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Libraries/sequencer_compiler/ILFunction.h"

class Context;
class ISequencerCommand;

namespace ChipTest {

// Calls a sequencer command's operation by name with text arguments, in the
// context of the current sweep build; like CallOperation for modules.
using CommandOperation = std::function<PILFunc(ISequencerCommand& command, Context& context,
                                               const std::string& operation, const std::vector<std::string>& args,
                                               std::string& note)>;

// Runs a golden IL fixture on a ChipRig and returns what it printed: the
// input part of a fixture names the rows of a model, database edits and the
// operations to call; each operation's IL (as PrintIl writes it) or its exact
// error follows, with what the compiler made of the IL.
//
// Fixture lines:
//   module APPID CLASS [PARAMS [ADDRESS]]   a module row (PARAMS "-" for none)
//   command APPID CLASS [PARAMS]            a sequencer command row
//   gpio NAME ADDRESS                       a GPIO mapping row
//   general KEY VALUE                       a general parameter (a later row wins)
//   sql STATEMENT                           run on the database before signing
//   call APPID OPERATION [ARGS...]          one operation, printed and compiled
//   init APPID OPERATION [ARGS...]          an operation added to the init code
//   build                                   the following calls are a new sweep
//                                           build (a fresh Context)
// The chip module "M0_chip" is always there. Every IL is compiled on a
// compiler that first compiled M0_chip's Initialize() followed by the init
// lines' IL, as a sweep follows the chip's init code. A call or init line
// naming a command row goes to `commandOperation`.
std::string RunGoldenFixture(const std::string& script, const CommandOperation& commandOperation = {});

}  // namespace ChipTest
