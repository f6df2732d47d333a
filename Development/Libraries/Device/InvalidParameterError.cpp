/*
 * Clone copies the error into a new InvalidParameterError, keeping its class.
 */
#include "Libraries/Device/InvalidParameterError.h"

namespace Korvat::Interface {

std::unique_ptr<Error> InvalidParameterError::Clone() const
{
    return std::make_unique<InvalidParameterError>(*this);
}

}  // namespace Korvat::Interface
