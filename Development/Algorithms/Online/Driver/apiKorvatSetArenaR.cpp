/*
 * Returns a configuration copy with the range (z) axis changed; reset required.
 */
#include "Algorithms/Online/Driver/OutputsSupport.h"

std::tuple<struct_Cfg, std::string> apiKorvatSetArenaR(const struct_iState& iState, double minimum, double maximum,
                                                       double resolution)
{
    return ArenaAxis::set(iState, 2, minimum, maximum, resolution);
}
