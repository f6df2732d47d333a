/*
 * Euclid's remainder form of GCD, and rounding of unsigned values to multiples of a step.
 */
#include "Libraries/Infra/Utility.h"

namespace Korvat::Infra {

int32_t Utility::GCD(int32_t a, int32_t b)
{
    while (a > 0 && b > 0) {
        if (a > b)
            a %= b;
        else
            b %= a;
    }
    return a <= 0 ? b : a;
}

uint32_t Utility::RoundUpToMultiply(uint32_t value, uint32_t step)
{
    if (step == 0 || value % step == 0)
        return value;
    // Example: 10 with step 4 gives 10 + 4 - 2 = 12.
    return value + step - value % step;
}

uint32_t Utility::RoundDownToMultiply(uint32_t value, uint32_t step)
{
    if (step == 0)
        return value;
    return value - value % step;
}

}  // namespace Korvat::Infra
