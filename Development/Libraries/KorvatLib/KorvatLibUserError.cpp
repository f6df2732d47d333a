/*
 * Returns a copy of this error as a new heap object that keeps its dynamic type.
 */
#include "Libraries/KorvatLib/KorvatLibUserError.h"

namespace Korvat {

std::unique_ptr<Korvat::Interface::Error> KorvatLibUserError::Clone() const
{
    return std::make_unique<KorvatLibUserError>(*this);
}

}  // namespace Korvat
