#pragma once

#include <cstdint>

namespace Korvat::Interface {

// One measured transmit/receive combination of device ports.
struct PortPair {
    int32_t tx = 0;
    int32_t rx = 0;

    bool operator==(const PortPair& other) const { return tx == other.tx && rx == other.rx; }
    bool operator!=(const PortPair& other) const { return !(*this == other); }
};

// The same combination by antenna numbers.
struct AntennaPair {
    int32_t tx = 0;
    int32_t rx = 0;

    bool operator==(const AntennaPair& other) const { return tx == other.tx && rx == other.rx; }
    bool operator!=(const AntennaPair& other) const { return !(*this == other); }
};

}  // namespace Korvat::Interface
