#pragma once

#include "Libraries/LibraryServices/IErrorAccessor.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::Interface {

// The library's way to raise an error: hand it to the services' error accessor,
// then throw a copy. A failure while reporting (a logger that throws) is
// dropped so that the caller still receives the error it raised.
template <class E>
[[noreturn]] void RaiseError(const Services& services, const E& error)
{
    if (services.errorAccessor) {
        try {
            services.errorAccessor->AddError(error);
        } catch (...) {
        }
    }
    throw error;
}

}  // namespace Korvat::Interface
