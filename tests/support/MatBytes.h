#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// Version-5 MAT files written byte by byte, so that a test can declare what
// no writer would: dimensions far beyond the data, fields or cells that are
// not there. Each function returns one array element, tag included.
namespace MatBytes {

// An array whose dimensions are `dims` and whose body (the fields of a
// structure, the cells of a cell array, the data of a double array) is given
// as it is to appear; nothing checks that the two agree.
std::string Struct(const std::string& name, const std::vector<std::uint32_t>& dims,
                   const std::vector<std::string>& fieldNames, const std::vector<std::string>& fields);
std::string Cell(const std::string& name, const std::vector<std::uint32_t>& dims, const std::vector<std::string>& cells);
// [] as writers store it: the tag of an array element without contents.
std::string Empty();
std::string Doubles(const std::string& name, const std::vector<std::uint32_t>& dims, const std::vector<double>& values);
// The element deflated into a compressed element, as a writer that
// compresses stores it.
std::string Compressed(const std::string& element);
// A whole file: the 128-byte header, then the elements.
std::string File(const std::vector<std::string>& elements);

// Files whose one variable holds a structure or cell array declaring more
// elements than the file holds (or a structure array without fields beyond
// what is read), each with what a reader's refusal says of it after
// "is refused: ".
struct OversizedArray {
    std::string what;
    std::string file;
    std::string refusal;
};
std::vector<OversizedArray> OversizedArrays();

}  // namespace MatBytes

}  // namespace TestSupport
