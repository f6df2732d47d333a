/*
 * Clone copies this marker into a new TooManyErrorsError, keeping its dynamic type.
 */
#include "Libraries/LibraryServices/TooManyErrorsError.h"

namespace Korvat::Interface {

std::unique_ptr<Error> TooManyErrorsError::Clone() const
{
    return std::make_unique<TooManyErrorsError>(*this);
}

}  // namespace Korvat::Interface
