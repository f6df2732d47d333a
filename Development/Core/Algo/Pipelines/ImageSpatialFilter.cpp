/*
 * Smooths each image by replacing every voxel with the RMS amplitude of a box window around it.
 * Each axis's window size comes from the physical lengths in SmoothImageWindow, converted to
 * sample counts over the image grids.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <cmath>

namespace Xalgo {

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Turns length s into a sample count: grid size times s over the grid span, capped at the grid
// size and at least 1. A 101-point grid spanning 10 with s = 2 gives round(101 * 0.2) = 20.
double WindowLength(const XMatD& grid, double s)
{
    if (grid.size() == 0)
        error("The spatial filter needs every image grid");
    const double L = static_cast<double>(std::max(grid.rows(), grid.cols()));
    const double d = s / (grid(grid.size() - 1) - grid(0) + kEps);
    const double v = L * std::min(1.0, d);
    return v < 1 ? 1.0 : std::round(v);
}

}  // namespace

struct_data ImageSpatialFilter(const struct_data& data, const struct_Cfg& cfg, const struct_GeneratedData&,
                               const struct_C&)
{
    struct_data out = data;
    const XMatD& win = cfg.imgProcessing.SmoothImageWindow;
    bool any = false;
    for (Eigen::Index k = 0; k < win.size(); ++k)
        any = any || win(k) > 0;
    // An empty window, or one with no positive length, leaves the images unchanged.
    if (!any)
        return out;
    if (win.size() < 3)
        error("imgProcessing.SmoothImageWindow needs three lengths, it has " + std::to_string(win.size()));
    const double nx = WindowLength(data.xi_grid, win(0));
    const double ny = WindowLength(data.yi_grid, win(1));
    const double nz = WindowLength(data.zi_grid, win(2));
    for (CubeC& image : out.images) {
        CubeD P(image.d1, image.d2, image.d3);
        for (std::size_t i = 0; i < image.size(); ++i)
            P[i] = std::norm(image[i]);
        // Sensor cubes run along their grids (theta, phi, R); Cartesian cubes
        // come from a meshgrid and run y first.
        const CubeD Q = data.axis_type == 2 ? getSectorSum3d(P, nx, ny, nz) : getSectorSum3d(P, ny, nx, nz);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = std::sqrt(Q[i] * (1 / (nx * ny * nz)));
    }
    return out;
}

}  // namespace Xalgo
