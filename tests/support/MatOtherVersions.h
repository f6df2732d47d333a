#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// MAT files of the versions the readers refuse, made by matio in `folder`,
// each with what a reader's refusal says of it after "is refused: ".
struct OtherMatVersion {
    std::string what;
    std::string path;
    std::string refusal;
};

// Each file holds one double variable named `name`: in version 7.3 (HDF5)
// one of 2 x 2 and one that declares 20000 x 20000 elements and stores none
// (a few kilobytes that matio would read as 3.2 GB), and one in version 4.
std::vector<OtherMatVersion> OtherMatVersions(const std::string& folder, const std::string& name);

}  // namespace TestSupport
