#pragma once

#include <cstdint>

// A chip register being composed in place: the value built so far and the
// mask of the bits written since construction. Module code emits it whole or
// as a masked read-modify-write of the touched bits. Composing allocates
// nothing and checks nothing: out-of-range bits are simply dropped.

namespace RegisterBits {

// Width and shift come from fixed layouts; these guards only keep a shift of
// 32 or more (or a negative one) from being undefined behaviour.
inline constexpr uint32_t Mask(int32_t width)
{
    if (width <= 0) return 0u;
    if (width >= 32) return 0xFFFFFFFFu;
    return (1u << width) - 1u;
}

inline constexpr uint32_t Place(uint32_t bits, int32_t shift)
{
    return (shift < 0 || shift >= 32) ? 0u : bits << shift;
}

}  // namespace RegisterBits

struct RegisterBase {
    uint16_t address = 0;
    uint16_t value = 0;
    uint16_t touched = 0;

    RegisterBase() = default;
    explicit RegisterBase(uint16_t registerAddress) : address(registerAddress) {}

    // The whole register written as one number.
    void Assign(uint16_t newValue)
    {
        value = newValue;
        touched = 0xFFFF;
    }
};

struct RegisterField {
    int32_t width = 0;
    int32_t shift = 0;
    RegisterBase* reg = nullptr;  // not owned

    void SetValue(int newValue)
    {
        const uint32_t mask = RegisterBits::Mask(width);
        const uint32_t placed = RegisterBits::Place(mask, shift);
        const uint32_t bits = RegisterBits::Place(static_cast<uint32_t>(newValue) & mask, shift);
        reg->touched = static_cast<uint16_t>(reg->touched | placed);
        reg->value = static_cast<uint16_t>((reg->value & ~placed) | bits);
    }
};

// The 32-bit twin, for the external synthesizer's SPI registers.
struct RegisterBaseUnsignedInt {
    uint32_t address = 0;
    uint32_t value = 0;
    uint32_t touched = 0;

    RegisterBaseUnsignedInt() = default;
    explicit RegisterBaseUnsignedInt(uint32_t registerAddress) : address(registerAddress) {}
};

struct RegisterFieldUnsignedInt {
    int32_t width = 0;
    int32_t shift = 0;
    RegisterBaseUnsignedInt* reg = nullptr;  // not owned

    void SetValue(unsigned int newValue)
    {
        const uint32_t mask = RegisterBits::Mask(width);
        const uint32_t placed = RegisterBits::Place(mask, shift);
        reg->touched |= placed;
        reg->value = (reg->value & ~placed) | RegisterBits::Place(newValue & mask, shift);
    }
};
