#pragma once

namespace Korvat {

// A band number of the LO generation; 1 to 4 select a band path, any other
// value none.
using RFBand = int;

}  // namespace Korvat
