#pragma once

// Checks of outside input shared by the knock-knock stages: each refuses with a
// MatlabError naming the field before anything reads past a matrix.

#include <cmath>
#include <string>

#include "Algorithms/Records/structs.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace KnockKnockChecks {

// 0-based row of a 1-based number that must name one of `rows` rows.
inline Eigen::Index rowOf(double number, Eigen::Index rows, const char* what)
{
    if (!(number >= 1) || number > static_cast<double>(rows) || number != std::floor(number))
        throw MatlabError((std::string("Expecting ") + what).c_str());
    return static_cast<Eigen::Index>(number) - 1;
}

} // namespace KnockKnockChecks
