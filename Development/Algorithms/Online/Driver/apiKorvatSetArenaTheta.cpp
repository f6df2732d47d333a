/*
 * Returns a configuration copy with the theta (x) axis changed; reset required.
 */
#include "Algorithms/Online/Driver/OutputsSupport.h"

std::tuple<struct_Cfg, std::string> apiKorvatSetArenaTheta(const struct_iState& iState, double minimum, double maximum,
                                                       double resolution)
{
    return ArenaAxis::set(iState, 0, minimum, maximum, resolution);
}
