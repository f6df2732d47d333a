/*
 * Gives each device error type a Clone that copies the object as its own most-derived type into a
 * new unique_ptr, so an error held through an Error pointer keeps its exact type when copied.
 */
#include "Libraries/Device/DeviceError.h"

namespace Korvat::Interface {

std::unique_ptr<Error> DeviceError::Clone() const
{
    return std::make_unique<DeviceError>(*this);
}

std::unique_ptr<Error> NoDeviceConnectedError::Clone() const
{
    return std::make_unique<NoDeviceConnectedError>(*this);
}

std::unique_ptr<Error> RequestedDeviceNotFoundError::Clone() const
{
    return std::make_unique<RequestedDeviceNotFoundError>(*this);
}

std::unique_ptr<Error> RequestedDeviceNotConnected::Clone() const
{
    return std::make_unique<RequestedDeviceNotConnected>(*this);
}

}  // namespace Korvat::Interface
