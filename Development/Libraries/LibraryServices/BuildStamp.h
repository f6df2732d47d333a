#pragma once

namespace Korvat::LibraryServices {

// When the library was compiled, "Mmm dd yyyy hh:mm:ss".
const char* CompilationDateTime();

}  // namespace Korvat::LibraryServices
