#pragma once

#include <memory>

#include "Libraries/LibraryServices/ErrorSubclassWithExceptionInfo.h"

namespace Korvat::Processing {

// An online-engine failure as the library reports it: the engine's own error
// type and text ride along as the exception info.
class Zevide2DError : public Korvat::Interface::ErrorSubclassWithExceptionInfo<Korvat::Interface::Error> {
public:
    using ErrorSubclassWithExceptionInfo::ErrorSubclassWithExceptionInfo;

    std::unique_ptr<Korvat::Interface::Error> Clone() const override { return std::make_unique<Zevide2DError>(*this); }
};

}  // namespace Korvat::Processing
