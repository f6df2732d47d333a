/*
 * Declares an error type that keeps a full copy of a caught XException plus optional extra text,
 * and derives its message from both.
 */
#pragma once

#include <memory>
#include <string>

#include "Libraries/Infra/Export.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/ProjectUtils/XException.h"

namespace Korvat {

// A library error carrying a full copy of a caught device-side XException.
class SENVARO_EXPORT XExceptionError : public Interface::Error {
public:
    // caught is copied into the error, so the original need not outlive it.
    XExceptionError(Interface::ErrorSrcInfo sourceInfo, const XException& caught, std::string extraText);

    std::unique_ptr<Interface::Error> Clone() const override;

    const XException& GetXException() const { return exception_; }
    const std::string& ExtraText() const { return extraText_; }

protected:
    // Returns the exception's text, prefixed by the extra text and " : " when the extra text is
    // not empty.
    std::string ConstructWhat() const override;

private:
    XException exception_;
    std::string extraText_;
};

}  // namespace Korvat
