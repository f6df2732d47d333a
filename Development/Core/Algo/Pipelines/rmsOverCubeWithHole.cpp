/*
 * Gives each voxel an RMS over a hollow box: the power and mask-count box sums over the background
 * window minus those over the target window, then the square root of their ratio.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <cmath>

namespace Xalgo {

CubeC rmsOverCubeWithHole(const CubeC& image, const XMatD& window, const struct_Cfg& cfg, const XMatD& targetWindow,
                          const cube3d<bool>& mask)
{
    double tx, ty, tz, bx, by, bz;
    detail::WindowVoxels(targetWindow, cfg, tx, ty, tz);
    detail::WindowVoxels(window, cfg, bx, by, bz);
    const CubeD P = detail::PowerOf(image);
    const CubeD C = detail::CountOf(mask);
    const CubeD Dp = getSectorSum3d(P, by, bx, bz) - getSectorSum3d(P, ty, tx, tz);
    const CubeD Dc = getSectorSum3d(C, by, bx, bz) - getSectorSum3d(C, ty, tx, tz);
    CubeC r(image.d1, image.d2, image.d3);
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = std::sqrt(Dp[i] / Dc[i]);
    return r;
}

}  // namespace Xalgo
