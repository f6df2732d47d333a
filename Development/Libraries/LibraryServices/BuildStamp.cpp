#include "Libraries/LibraryServices/BuildStamp.h"

// A unit of its own, kept tiny: the stamp differs on every compile, so a
// compiler cache can never reuse it.
namespace Korvat::LibraryServices {

const char* CompilationDateTime()
{
    return __DATE__ " " __TIME__;
}

}  // namespace Korvat::LibraryServices
