#pragma once

#include <memory>

#include "Libraries/Infra/Export.h"
#include "Libraries/LibraryServices/Error.h"

namespace Korvat::Interface {

// Raised by operations that a variant does not provide; the message names
// what is missing.
class SENVARO_EXPORT NotImplementedError : public Error {
public:
    using Error::Error;
    std::unique_ptr<Error> Clone() const override;
};

}  // namespace Korvat::Interface
