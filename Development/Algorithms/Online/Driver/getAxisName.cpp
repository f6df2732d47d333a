/*
 * Maps an axis-system code, truncated so 2.7 counts as 2, to three axis labels; codes other than
 * 1, 2 and 3 throw, and the configuration is unused.
 */
#include <cmath>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Runtime/MatlabError.h"

CellArray<std::string> getAxisName(double axisType, const struct_Cfg&)
{
    const double type = std::trunc(axisType);
    if (type == 1)
        return {"X", "Y", "Z"};
    if (type == 2)
        return {"\\theta", "\\phi", "R"};
    if (type == 3)
        return {"\\theta", "R", "Z"};
    throw MatlabError("Axes system not supported yet");
}
