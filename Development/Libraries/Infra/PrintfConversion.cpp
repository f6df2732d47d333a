/*
 * Collects bits from lowest to highest by prepending each one, so the string reads highest bit
 * first; values wider than 16 bits keep all their digits.
 */
#include "Libraries/Infra/PrintfConversion.h"

std::string PrintfConversion::IntToBinaryPresentation(int value)
{
    std::string digits;
    for (unsigned v = value > 0 ? static_cast<unsigned>(value) : 0u; v != 0; v >>= 1)
        digits.insert(digits.begin(), (v & 1u) ? '1' : '0');
    if (digits.size() < 16)
        digits.insert(0, 16 - digits.size(), '0');
    return digits + "b";
}
