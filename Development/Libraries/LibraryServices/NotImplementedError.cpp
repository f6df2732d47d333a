/*
 * Gives NotImplementedError a Clone that copies the error while keeping its own type.
 */
#include "Libraries/LibraryServices/NotImplementedError.h"

namespace Korvat::Interface {

std::unique_ptr<Error> NotImplementedError::Clone() const
{
    return std::make_unique<NotImplementedError>(*this);
}

}  // namespace Korvat::Interface
