/*
 * Builds the error text from a stored copy of the caught XException, prefixed by the extra text
 * when there is any.
 */
#include "Libraries/LibraryServices/XExceptionError.h"

#include <utility>

namespace Korvat {

XExceptionError::XExceptionError(Interface::ErrorSrcInfo sourceInfo, const XException& caught,
                                 std::string extraText)
    : Interface::Error(std::move(sourceInfo), std::string()), exception_(caught), extraText_(std::move(extraText))
{
}

std::unique_ptr<Interface::Error> XExceptionError::Clone() const
{
    return std::make_unique<XExceptionError>(*this);
}

std::string XExceptionError::ConstructWhat() const
{
    if (extraText_.empty()) {
        return exception_.what();
    }
    // For example, extra text "load failed" gives "load failed : " followed by the exception's own
    // text.
    return extraText_ + " : " + exception_.what();
}

}  // namespace Korvat
