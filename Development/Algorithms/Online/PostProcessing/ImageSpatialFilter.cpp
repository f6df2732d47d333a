/*
 * Smooths each image to real, non-negative values: every voxel becomes the root of
 * getSectorSum3d's value divided by the window's voxel count. SmoothImageWindow sets the window
 * per axis in grid units, and windowVoxels converts it to voxels. With no positive entry the data
 * is returned unchanged.
 */
#include <algorithm>
#include <cmath>
#include <complex>

#include "Algorithms/Online/PostProcessing.h"

namespace {

// Window length in voxels along one axis. An empty grid, a missing width or a
// NaN anywhere gives 1 voxel (no smoothing along that axis).
double windowVoxels(const XMat<double>& w, Eigen::Index axis, const XMat<double>& grid)
{
    if (w.size() <= axis || grid.size() == 0)
        return 1;
    const double first = grid.data()[0];
    const double last = grid.data()[grid.size() - 1];
    // Take a 0.5 window on 21 grid points spanning 0 to 2: the ratio is 0.25 and 21 * 0.25 = 5.25,
    // which rounds to 5 voxels. A window wider than the grid is capped at the grid's full length.
    const double ratio = w.data()[axis] / (last - first + 2.220446049250313e-16);
    const double r = ratio > 1 ? 1 : ratio;
    const double len = static_cast<double>(std::max(grid.rows(), grid.cols()));
    const double n = len * r;
    if (std::isnan(n) || n < 1)
        return 1;
    return std::round(n);
}

} // namespace

struct_data& ImageSpatialFilter(struct_data& data, const struct_Cfg& Cfg, const struct_GeneratedData&,
                                const struct_C&)
{
    const XMat<double>& w = Cfg.imgProcessing.SmoothImageWindow;
    if (std::none_of(w.data(), w.data() + w.size(), [](double v) { return v > 0; }))
        return data;
    const double nx = windowVoxels(w, 0, data.xi_grid);
    const double ny = windowVoxels(w, 1, data.yi_grid);
    const double nz = windowVoxels(w, 2, data.zi_grid);
    const double f = 1 / (nx * ny * nz);
    for (auto& I : data.images) {
        cube3d<double> P(I.d1, I.d2, I.d3);
        for (std::size_t v = 0; v < I.size(); ++v)
            P[v] = std::pow(std::abs(I[v]), 2);
        const cube3d<double> S = getSectorSum3d(P, nx, ny, nz);
        for (std::size_t v = 0; v < I.size(); ++v)
            I[v] = std::complex<double>(std::sqrt(f * S[v]), 0.0);
    }
    return data;
}
