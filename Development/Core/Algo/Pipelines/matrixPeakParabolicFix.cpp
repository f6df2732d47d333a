/*
 * Refines an integer cube peak to sub-voxel offsets per axis from a parabola through the peak and
 * its two neighbours.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <algorithm>

namespace Xalgo {

XMatD matrixPeakParabolicFix(const CubeD& cube, const XMatD& peak)
{
    constexpr double kEps = 2.220446049250313e-16;
    if (peak.size() < 3)
        error("The peak needs three subscripts");
    XMatD offsets = XMatD::Zero(1, 3);
    const std::uint64_t at[3] = {static_cast<std::uint64_t>(peak(0)), static_cast<std::uint64_t>(peak(1)),
                                 static_cast<std::uint64_t>(peak(2))};
    for (int a = 0; a < 3; ++a) {
        const std::uint64_t n = cube.size(static_cast<std::uint64_t>(a + 1));
        // Subscripts are 1-based, so a peak on the first or last plane of an axis, or beyond it,
        // keeps offset 0.
        if (!(at[a] > 1 && at[a] < n))
            continue;
        std::uint64_t s[3] = {at[0], at[1], at[2]};
        s[a] = at[a] - 1;
        const double ym = cube(s[0], s[1], s[2]);
        s[a] = at[a] + 1;
        const double yp = cube(s[0], s[1], s[2]);
        const double y0 = cube(at[0], at[1], at[2]);
        const double alpha = 0.5 * ym - y0 + 0.5 * yp;
        const double beta = -0.5 * ym + 0.5 * yp;
        // This is the vertex of the parabola through (-1,ym), (0,y0), (1,yp), clamped to [-1,1]:
        // ym=1, y0=3, yp=2 gives alpha=-1.5, beta=0.5 and an offset of about 0.167.
        offsets(a) = std::min(std::max(-beta / (2 * alpha + kEps), -1.0), 1.0);
    }
    return offsets;
}

}  // namespace Xalgo
