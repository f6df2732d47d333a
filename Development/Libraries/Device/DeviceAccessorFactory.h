#pragma once

#include <memory>

#include "Libraries/Device/IDeviceAccessor.h"

namespace Korvat::Device {

// Makes the session's device accessor: the simulated one when
// "DeviceAccessor.Simulate" is true, else the one over USB boards.
class DeviceAccessorFactory : public Korvat::Interface::IDeviceAccessorFactory {
public:
    std::unique_ptr<Korvat::Interface::IDeviceAccessor> CreateDeviceAccessor(
        Korvat::Interface::Services& services) const override;
};

}  // namespace Korvat::Device
