#pragma once

#include <memory>

#include "Libraries/LibraryServices/Error.h"

namespace Korvat::Interface {

// A device id the accessor does not know, or an operation the device's state
// does not allow.
class InvalidParameterError : public Error {
public:
    using Error::Error;
    std::unique_ptr<Error> Clone() const override;
};

}  // namespace Korvat::Interface
