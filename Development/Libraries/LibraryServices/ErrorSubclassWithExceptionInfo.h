#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "Libraries/Infra/Export.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/ExceptionInfo.h"

namespace Korvat::Interface {

// A library error of class Base that carries a caught standard exception (its
// type and text) and an optional text of the code that caught it. Base is
// Error or a subclass constructible from (ErrorSrcInfo, message).
template <class Base>
class SENVARO_EXPORT ErrorSubclassWithExceptionInfo : public Base {
public:
    ErrorSubclassWithExceptionInfo(ErrorSrcInfo sourceInfo, const std::exception& caught,
                                   std::string extraText)
        : Base(std::move(sourceInfo), std::string()), exceptionInfo_(caught), extraText_(std::move(extraText))
    {
    }

    std::unique_ptr<Error> Clone() const override
    {
        return std::make_unique<ErrorSubclassWithExceptionInfo>(*this);
    }

    const ExceptionInfo& GetExceptionInfo() const { return exceptionInfo_; }
    const std::string& ExtraText() const { return extraText_; }

protected:
    std::string ConstructWhat() const override
    {
        if (extraText_.empty()) {
            return exceptionInfo_.ToString();
        }
        return extraText_ + " : " + exceptionInfo_.ToString();
    }

private:
    ExceptionInfo exceptionInfo_;
    std::string extraText_;
};

}  // namespace Korvat::Interface
