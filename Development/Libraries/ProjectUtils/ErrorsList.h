#pragma once

#include <cstdint>

// A device-side error code: the module number in bits 16..31, the index within
// the module in bits 0..15. Index 0 (0xM0000) stands for module M as a whole;
// module 0 holds the general result codes below 0x10000.
using ErrorsList = int32_t;
