/*
 * Picks a session's device accessor from the configuration: the simulated one when
 * "DeviceAccessor.Simulate" is true, otherwise the USB one.
 */
#include "Libraries/Device/DeviceAccessorFactory.h"

#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/Device/DeviceAccessorSim.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

std::unique_ptr<Korvat::Interface::IDeviceAccessor> DeviceAccessorFactory::CreateDeviceAccessor(
    Korvat::Interface::Services& services) const
{
    // Without a configuration, or with the key unset, the value defaults to false and the USB
    // accessor is made.
    if (services.config && services.config->getValue("DeviceAccessor.Simulate", false))
        return std::make_unique<DeviceAccessorSim>(services);
    return std::make_unique<DeviceAccessor>(services);
}

}  // namespace Korvat::Device
