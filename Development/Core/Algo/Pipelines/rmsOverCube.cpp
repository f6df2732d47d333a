/*
 * Gives each voxel a local RMS: the power |z|^2 summed over a box around it, divided by the count
 * of masked voxels in that box, with physical window sizes first turned into voxel counts.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <cmath>

namespace Xalgo {

namespace detail {

void WindowVoxels(const XMatD& window, const struct_Cfg& cfg, double& nx, double& ny, double& nz)
{
    if (window.size() < 3)
        error("A background window needs three sizes, it has " + std::to_string(window.size()));
    // Each size is divided by the arena resolution of its axis and rounded, so 0.1 over 0.03 gives
    // 3 voxels.
    nx = std::round(window(0) / cfg.Arena.xi_res);
    ny = std::round(window(1) / cfg.Arena.yi_res);
    nz = std::round(window(2) / cfg.Arena.zi_res);
}

CubeD PowerOf(const CubeC& image)
{
    CubeD P(image.d1, image.d2, image.d3);
    for (std::size_t i = 0; i < image.size(); ++i)
        P[i] = std::norm(image[i]);
    return P;
}

CubeD CountOf(const cube3d<bool>& mask)
{
    CubeD C(mask.d1, mask.d2, mask.d3);
    for (std::size_t i = 0; i < mask.size(); ++i)
        C[i] = mask[i] ? 1.0 : 0.0;
    return C;
}

}  // namespace detail

// The power of every voxel in the window over the count of masked ones.
CubeC rmsOverCube(const CubeC& image, const XMatD& window, const struct_Cfg& cfg, const cube3d<bool>& mask)
{
    // An empty window returns the image unchanged.
    if (window.size() == 0)
        return image;
    double nx, ny, nz;
    detail::WindowVoxels(window, cfg, nx, ny, nz);
    // The second window size is passed as the cube's first axis length and the first as the
    // second.
    const CubeD Sp = getSectorSum3d(detail::PowerOf(image), ny, nx, nz);
    const CubeD Sc = getSectorSum3d(detail::CountOf(mask), ny, nx, nz);
    CubeC r(image.d1, image.d2, image.d3);
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = std::sqrt(Sp[i] / Sc[i]);
    return r;
}

}  // namespace Xalgo
