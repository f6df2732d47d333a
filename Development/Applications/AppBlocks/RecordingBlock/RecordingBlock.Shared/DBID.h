#pragma once

#include <string>

// Application ids of a chip's commands and modules: the chip's prefix
// followed by the object's name.
namespace DBID {

// "M", the chip index in three decimal digits, "_" ("M000_").
std::string prefix(int chip);
std::string RxLineup(int chip);
// The chip's tune-frequency command.
std::string TuneFreq(int chip);

}  // namespace DBID
