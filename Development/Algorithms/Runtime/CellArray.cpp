/*
 * Out-of-line throwers for CellArray's errors, which the header template only calls.
 */
#include "Algorithms/Runtime/CellArray.h"

namespace CellArrayDetail {

void throwIllegalPointer()
{
    throw MatlabError("Illegal pointer assignment of CellArray");
}

void throwBadIndex()
{
    throw MatlabError("CellArray index out of range");
}

} // namespace CellArrayDetail
