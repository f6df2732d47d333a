/*
 * Returns the x (theta) arena minimum, maximum and resolution with success.
 */
#include "Algorithms/Online/Driver/OutputsSupport.h"

std::tuple<double, double, double, std::string> apiKorvatGetArenaTheta(const struct_iState& iState)
{
    return ArenaAxis::get(iState, 0);
}
