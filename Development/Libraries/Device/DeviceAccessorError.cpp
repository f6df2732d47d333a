/*
 * Copies the error into a new DeviceAccessorError, so a clone keeps its type.
 */
#include "Libraries/Device/DeviceAccessorError.h"

namespace Korvat::Device {

std::unique_ptr<Korvat::Interface::Error> DeviceAccessorError::Clone() const
{
    return std::make_unique<DeviceAccessorError>(*this);
}

}  // namespace Korvat::Device
