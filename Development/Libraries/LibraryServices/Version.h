#pragma once

#include <cstdint>
#include <string>

#include "Libraries/Infra/Export.h"

// glibc's <sys/sysmacros.h> defines these as macros.
#undef major
#undef minor

namespace Korvat::Interface {

struct SENVARO_EXPORT Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;

    // "major.minor.patch" in decimal, e.g. "1.2.2".
    std::string to_string() const;

    auto operator<=>(const Version&) const = default;
};

}  // namespace Korvat::Interface

namespace Korvat::Infra {

SENVARO_EXPORT extern const Korvat::Interface::Version KorvatSdkVersion;
SENVARO_EXPORT extern const Korvat::Interface::Version SenvaroVersion;
SENVARO_EXPORT extern const Korvat::Interface::Version SelkVersion;

SENVARO_EXPORT std::string ToString(const Korvat::Interface::Version& version);

// The source revision the library was built from (forty hex digits), forty
// zeros outside a git checkout.
SENVARO_EXPORT const char* BuildId();

}  // namespace Korvat::Infra

namespace Korvat::LibraryServices {

// True when `candidate` is not older than `minimal`.
SENVARO_EXPORT bool VerifyVersionCompatibility(Korvat::Interface::Version minimal,
                                               Korvat::Interface::Version candidate);

}  // namespace Korvat::LibraryServices
