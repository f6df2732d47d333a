/*
 * Default Initialize for receive lineup modules: traces the call at level 2 and returns an empty
 * IL function.
 */
#include "Core/xCore/xCore.Shared/Modules/IRxLineupModule.h"

#include "Libraries/ProjectUtils/TraceClass.h"

PILFunc IRxLineupModule::Initialize()
{
    TraceClass::__Trace__(2, "Initialize", "Parameter-less Initialize method of RXLineup module called");
    return PILFunc(new ILFunction(__FILE__, "virtual PILFunc IRxLineupModule::Initialize()", __LINE__, "ANY"));
}
