#include "Libraries/LibraryServices/Version.h"

// A unit of its own, kept tiny: the revision changes with every commit, so a
// compiler cache cannot reuse this unit across commits.
#include "SenvaroBuildId.h"

namespace Korvat::Infra {

const char* BuildId()
{
    return SENVARO_BUILD_ID;
}

}  // namespace Korvat::Infra
