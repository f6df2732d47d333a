/*
 * Out-of-line destructor, and a parameter-less Initialize that only traces a warning and returns
 * an empty function for the caller to append.
 */
#include "Core/xCore/xCore.Shared/Commands/IRxLineupCommand.h"

#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/sequencer_compiler/ILFunction.h"

IRxLineupCommand::~IRxLineupCommand() = default;

PILFunc IRxLineupCommand::Initialize()
{
    TraceClass::__Trace__(2, "Initialize", "Parameter-less Initialize method of RXLineup command called");
    return PILFunc(new ILFunction(__FILE__, "virtual PILFunc IRxLineupCommand::Initialize()", __LINE__, "ANY"));
}
