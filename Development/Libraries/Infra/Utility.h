#pragma once

#include <cstdint>

namespace Korvat::Infra {

// Integer helpers of the sampling-parameter calculation.
class Utility {
public:
    // Euclid while both are positive; otherwise b when a <= 0, else a.
    static int32_t GCD(int32_t a, int32_t b);
    // Unsigned 32-bit arithmetic; a step of 0 leaves the value alone.
    static uint32_t RoundUpToMultiply(uint32_t value, uint32_t step);
    static uint32_t RoundDownToMultiply(uint32_t value, uint32_t step);
};

}  // namespace Korvat::Infra
