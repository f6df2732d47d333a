#include <algorithm>

#include "Algorithms/Online/PostProcessing.h"

// First to last element over the number of intervals; 0 without an interval.
double getGridStepSize(const XMat<double>& v)
{
    const Eigen::Index n = v.size();
    const Eigen::Index m = std::max(v.rows(), v.cols());
    if (n == 0 || m < 2)
        return 0;
    return (v.data()[n - 1] - v.data()[0]) / static_cast<double>(m - 1);
}
