#pragma once

#include <cstdint>
#include <vector>

#include "Core/Algo/Source/XMat.h"

namespace Korvat {

// One stud network run: a flag per antenna group.
struct StudNetworkResult {
    std::vector<bool> flags;
    int32_t count = 0;
    bool anyDetected = false;
};

// (x - offset) .* gain + ymin, each operand expanded along its dimensions of
// length 1; std::invalid_argument when the shapes do not fit.
Xalgo::XMat<double> mapminmax_apply(Xalgo::XMat<double> x, Xalgo::XMat<double> gain, Xalgo::XMat<double> offset,
                                    Xalgo::XMat<double> ymin);
Xalgo::XMat<double> tansig_apply(Xalgo::XMat<double> n);
Xalgo::XMat<double> logsig_apply(Xalgo::XMat<double> n);

// Stud position 1..5 (middle 3) or 6..10 (middle 8) from an intensity
// ratio; 0 when the ratio fits no range.
int IntensitySumPosition(double ratio, int middle);

}  // namespace Korvat
