#include "Libraries/Device/DeviceAccessorFactory.h"

#include "Libraries/Device/DeviceAccessorSim.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Device {

std::unique_ptr<Korvat::Interface::IDeviceAccessor> DeviceAccessorFactory::CreateDeviceAccessor(
    Korvat::Interface::Services& services) const
{
    if (services.config && services.config->getValue("DeviceAccessor.Simulate", false))
        return std::make_unique<DeviceAccessorSim>(services);
    // USB device access is a separate part of the library; until it is linked
    // in only the simulated device can be used.
    Korvat::Interface::RaiseError(
        services, Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(),
                                           "USB device access (Korvat::Device::DeviceAccessor) is not part of this "
                                           "build of the library; set DeviceAccessor.Simulate to 1 to use the "
                                           "simulated device"));
}

}  // namespace Korvat::Device
