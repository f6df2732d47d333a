/*
 * Returns a configuration copy with the phi (y) axis changed; reset required.
 */
#include "Algorithms/Online/Driver/OutputsSupport.h"

std::tuple<struct_Cfg, std::string> apiKorvatSetArenaPhi(const struct_iState& iState, double minimum, double maximum,
                                                       double resolution)
{
    return ArenaAxis::set(iState, 1, minimum, maximum, resolution);
}
