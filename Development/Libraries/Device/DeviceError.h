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

}  // namespace Korvat::Interface
