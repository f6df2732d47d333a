#pragma once

#include <cstdint>

// One register write of a bulk frame: six bytes, address then value, with no
// padding, so a list of them is the wire layout as it stands.
#pragma pack(push, 1)
struct ProtocolAddressDataPair_Struct {
    uint32_t address;
    uint16_t value;
};
#pragma pack(pop)

static_assert(sizeof(ProtocolAddressDataPair_Struct) == 6, "bulk pairs are 6 bytes on the wire");
