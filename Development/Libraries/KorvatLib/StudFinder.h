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

struct StudDecisionInputs {
    const std::vector<bool>& stud;
    int32_t studCount;
    const std::vector<bool>& flags90;
    int32_t count90;
    const std::vector<bool>& metal;
    int32_t metalCount;
    const std::vector<double>& sums;
    int32_t sumMaxRegion;
};

// targetType 2 (stud table, first combined rows), 3 (other combined rows,
// 90-degree table) or 4 (intensity sums); position -1 for none, 0 when the
// intensity ratio fits no range.
struct StudDecision {
    int position = -1;
    int32_t targetType = 0;
    bool intensityRule = false;
    int suspectedPos = 666;
    double centroid = 666.0;
    double centroid90 = 666.0;
    // The stud table moves it to "R" for studs on the right edge.
    int32_t sumMaxRegion = -1;
};

// The stud-finder rules once some network detected something.
StudDecision DecideStudPosition(const StudDecisionInputs& inputs);

// Stud position 1..5 (middle 3) or 6..10 (middle 8) from an intensity
// ratio; 0 when the ratio fits no range.
int IntensitySumPosition(double ratio, int middle);

}  // namespace Korvat
