#pragma once

#include <string>

namespace Korvat::Diagnose {

// A library configuration file as the archive holds it: read with the
// library's reader and written back into `copy` in its own format, the
// developer password replaced. Returns whether there was a password to
// replace. A file that reads as no configuration leaves `copy` alone and
// gives false, or throws when `mustParse` is set.
bool RedactedConfiguration(const std::string& path, std::string& copy, bool mustParse);

}  // namespace Korvat::Diagnose
