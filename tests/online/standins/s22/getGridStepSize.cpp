#include "Algorithms/Online/PostProcessing.h"
#include "online/standins/StandIns.h"

#include <algorithm>

double getGridStepSize(const XMat<double>& v)
{
    StandIns::record("getGridStepSize");
    const Eigen::Index n = v.size() == 0 ? 0 : std::max(v.rows(), v.cols());
    if (n < 2)
        return 0;
    // For 0, 0.5, 1, 1.5, 2 this gives (2 − 0) / 4 = 0.5, the mean step, which equals each step
    // only on an evenly spaced grid.
    return (v.data()[v.size() - 1] - v.data()[0]) / static_cast<double>(n - 1);
}
