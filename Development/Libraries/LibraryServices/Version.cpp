/*
 * Formats a Version as dotted decimal and defines the exported version constants. It also checks
 * compatibility with the defaulted ordering, which compares major, then minor, then patch.
 */
#include "Libraries/LibraryServices/Version.h"

namespace Korvat::Interface {

std::string Version::to_string() const
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace Korvat::Interface

namespace Korvat::Infra {

const Korvat::Interface::Version KorvatSdkVersion{1, 0, 1};
const Korvat::Interface::Version SenvaroVersion{1, 2, 2};
const Korvat::Interface::Version SelkVersion{0, 3, 13};

std::string ToString(const Korvat::Interface::Version& version)
{
    return version.to_string();
}

}  // namespace Korvat::Infra

namespace Korvat::LibraryServices {

bool VerifyVersionCompatibility(Korvat::Interface::Version minimal, Korvat::Interface::Version candidate)
{
    return candidate >= minimal;
}

}  // namespace Korvat::LibraryServices
