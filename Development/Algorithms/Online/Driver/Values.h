#pragma once

// Small value helpers of the driver's units.

#include <vector>

#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"
#include "Algorithms/Runtime/XMat.h"

namespace DriverValues {

inline XMat<double> row(const std::vector<double>& values)
{
    XMat<double> out(1, static_cast<Eigen::Index>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        out.data()[k] = values[k];
    return out;
}

inline double scalarOf(const XMat<double>& m)
{
    if (m.rows() != 1 || m.cols() != 1)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    return m(0, 0);
}

// The mean over the first non-singleton dimension, which must be one value.
inline double meanOf(const XMat<double>& v)
{
    return scalarOf(mean(v));
}

} // namespace DriverValues
