#pragma once

#include <cstddef>
#include <functional>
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

// A version-5 file whose one variable `name`, doubles of zero (complex, or in
// three dimensions, as asked), is compressed: `bytes` of values in about a
// thousandth of that.
void WriteCompressedZeros(const std::string& path, const std::string& name, std::size_t bytes, bool complex,
                          bool cube);

// Runs `work` in a forked child whose address space may grow by at most
// `bytes` beyond what it holds when it starts; true when the work ended
// without an exception.
bool RunsWithinMemory(const std::function<void()>& work, std::size_t bytes);

// matio holds a variable it read whole; `load` (a reader's load of the file
// at the path it is given) may add one copy of the values beyond that, for a
// compressed matrix or cube, real or complex, of a few kilobytes that
// inflate to 32 MiB. The bound is checked to leave no room for a third copy.
// Not under the address sanitizer, whose shadow memory is address space.
void ExpectALoadCostsOneCopyBeyondMatio(const std::function<void(const std::string&)>& load);

}  // namespace TestSupport
