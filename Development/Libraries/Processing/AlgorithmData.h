#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Core/Algo/Source/Matrix3D.h"

namespace Korvat::Processing {

// The result records behind the algorithms' handles; the pools create them
// default-constructed and reset a slot before every write.

// One row per target: x, y, z (Cartesian, metres) and intensity.
struct TrackerAlgorithmData {
    Korvat::SlicedMatrix3D<double, 1> targets;
    std::size_t numberOfTargets = 0;
};

// A knock-knock image: rows x columns x red, green, blue; the x value of every
// row and the y value of every column.
struct SelkKnockKnockAlgorithmData {
    Korvat::SlicedMatrix3D<float, 3> image;
    Korvat::SlicedMatrix2D<double, 1> xGrid;
    Korvat::SlicedMatrix2D<double, 1> yGrid;
};

struct SelkKnockKnockMotionData {
    double directionConfidence = 0.0;
    std::string direction;
    bool endMotion = false;
    bool isMotion = false;
    bool startMotion = false;
    std::optional<double> relativeVelocity;
    std::optional<double> lastTrajectory;
};

}  // namespace Korvat::Processing
