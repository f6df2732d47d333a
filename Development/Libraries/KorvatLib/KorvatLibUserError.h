#pragma once

#include <memory>
#include <string>

#include "Libraries/LibraryServices/Error.h"

namespace Korvat {

// A wrong use by the caller: a call out of order, a bad argument, a too small
// buffer. Its text reaches the application unchanged.
class KorvatLibUserError : public Korvat::Interface::Error {
public:
    using Error::Error;
    std::unique_ptr<Korvat::Interface::Error> Clone() const override;
};

}  // namespace Korvat
