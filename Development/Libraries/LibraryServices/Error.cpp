/*
 * Builds an error's full text lazily. The first what() fills fullText_ from ConstructWhat, and
 * falls back to fixed texts when that throws.
 */
#include "Libraries/LibraryServices/Error.h"

#include <utility>

namespace Korvat::Interface {

Error::Error(ErrorSrcInfo sourceInfo, std::string message)
    : sourceInfo_(std::move(sourceInfo)), message_(std::move(message))
{
}

Error::~Error() = default;

const char* Error::what() const noexcept
{
    // An empty cache means the text is not built yet, so a ConstructWhat that returns an empty
    // string runs again on every call.
    if (fullText_.empty()) {
        try {
            fullText_ = ConstructWhat();
        } catch (const std::exception& e) {
            try {
                fullText_ = std::string("(exception constructing what-string: ") + e.what() + ")";
            } catch (...) {
                // When even the fallback string cannot be built, a literal is returned, which
                // needs no allocation.
                return "(exception constructing what-string)";
            }
        } catch (...) {
            try {
                fullText_ = "(unknown exception constructing what-string)";
            } catch (...) {
                return "(unknown exception constructing what-string)";
            }
        }
    }
    return fullText_.c_str();
}

std::unique_ptr<Error> Error::Clone() const
{
    return std::make_unique<Error>(*this);
}

std::string Error::ConstructWhat() const
{
    return message_;
}

}  // namespace Korvat::Interface
