#pragma once

#include <memory>

#include "Libraries/LibraryServices/Error.h"

namespace Korvat::Device {

// A device's board links could not be built.
class DeviceAccessorError : public Korvat::Interface::Error {
public:
    using Error::Error;
    std::unique_ptr<Korvat::Interface::Error> Clone() const override;
};

}  // namespace Korvat::Device
