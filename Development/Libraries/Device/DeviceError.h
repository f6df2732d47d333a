#pragma once

#include <memory>

#include "Libraries/LibraryServices/Error.h"

namespace Korvat::Interface {

// Base of the errors that concern a device as a whole (not found, not
// available, held by another process).
class DeviceError : public Error {
public:
    using Error::Error;
    std::unique_ptr<Error> Clone() const override;
};

// The device is not held by this process.
class NoDeviceConnectedError : public DeviceError {
public:
    using DeviceError::DeviceError;
    std::unique_ptr<Error> Clone() const override;
};

// No listed device has the requested identity.
class RequestedDeviceNotFoundError : public DeviceError {
public:
    using DeviceError::DeviceError;
    std::unique_ptr<Error> Clone() const override;
};

// The device is listed but not in the status the operation needs.
class RequestedDeviceNotConnected : public DeviceError {
public:
    using DeviceError::DeviceError;
    std::unique_ptr<Error> Clone() const override;
};

}  // namespace Korvat::Interface
