/*
 * Little-endian packing of 16- and 32-bit values into byte buffers, with the 32-bit forms built
 * from two 16-bit halves, low half first: Put32 of 0x12345678 writes 78 56 34 12.
 */
#pragma once

#include <cstdint>

// Everything on the wire is little-endian, whatever the host.
namespace WireBytes {

inline void Put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void Put32(uint8_t* at, uint32_t value)
{
    Put16(at, static_cast<uint16_t>(value));
    Put16(at + 2, static_cast<uint16_t>(value >> 16));
}

inline uint16_t Get16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

inline uint32_t Get32(const uint8_t* at)
{
    return static_cast<uint32_t>(Get16(at)) | (static_cast<uint32_t>(Get16(at + 2)) << 16);
}

}  // namespace WireBytes
