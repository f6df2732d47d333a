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

}  // namespace Korvat::Interface
