#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace TestSupport {

// What a reader made of a file: each variable's value as text, by name;
// nothing when the reader refused the file.
using MatReading = std::optional<std::map<std::string, std::string>>;

// Cuts the version-5 MAT file at path at every length from 0 to its size - 1
// and reads each cut with `read`. A cut may read only where it ends exactly
// after the header or on the end of one of the file's variables (a shorter
// file that is whole: MAT files do not count their variables), and then
// every variable it holds reads as in the whole file. Every other cut, the
// empty file included, must be refused.
void ExpectEveryCutRefusedOrEqual(const std::string& path, const std::function<MatReading(const std::string&)>& read);

}  // namespace TestSupport
