#pragma once

#include <cstdint>
#include <string>

namespace Korvat::Interface {

// A USB device that the host application opened itself (mobile hosts).
struct DeviceDescriptor {
    int64_t fd = -1;
    std::string path;
};

}  // namespace Korvat::Interface
