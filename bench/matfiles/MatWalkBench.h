#pragma once

#include <string>

namespace MatWalkBench {

// Loads the file at `path` through the online engine's reader, or through
// the imaging block's reader; both walk the file's layout before matio reads
// it.
void LoadThroughOnlineReader(const std::string& path);
void LoadThroughImagingReader(const std::string& path);

}  // namespace MatWalkBench
