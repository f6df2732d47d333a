#pragma once

#include <memory>

#include "Libraries/Infra/Export.h"
#include "Libraries/LibraryServices/Error.h"

namespace Korvat::Interface {

// Message of the marker the error accessor stores once its list is full.
inline constexpr const char* kTooManyErrorsMessage = "Too many errors have been reported";

// The marker the error accessor stores once its list is full.
class SENVARO_EXPORT TooManyErrorsError : public Error {
public:
    using Error::Error;
    std::unique_ptr<Error> Clone() const override;
};

}  // namespace Korvat::Interface
