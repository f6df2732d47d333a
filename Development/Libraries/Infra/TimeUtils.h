#pragma once

#include <string>

namespace Korvat::Infra {

// Wall-clock time for error records and logs.
class TimeUtils {
public:
    // Seconds since the Unix epoch at millisecond resolution.
    static double Now();
    // Fixed point with three decimals: 1.5 -> "1.500".
    static std::string ToString(double seconds);
};

}  // namespace Korvat::Infra
