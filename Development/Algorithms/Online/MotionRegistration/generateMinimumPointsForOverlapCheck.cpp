/*
 * Builds a sparse set of global check points that spans a pan image's box. The lattice step is
 * half the smaller of the first pan image's x and y extents. The x and y samples run over data's
 * grids at that step and always include both ends, and z uses the grid's mean and its two ends.
 * The body-frame lattice is converted with the pose and snapped to the minimum resolution.
 */
#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/SortSet.h"

namespace {

double first(const XMat<double>& g)
{
    if (g.size() == 0)
        throw MatlabError("Expecting an image with x, y and z grids!!!");
    return g.data()[0];
}

double last(const XMat<double>& g)
{
    // Called only for its empty-grid check, so indexing size() − 1 below never runs on an empty
    // grid.
    first(g);
    return g.data()[g.size() - 1];
}

// The grid's ends always belong to the samples.
XMat<double> samples(const XMat<double>& grid, double step)
{
    const double a = first(grid), b = last(grid);
    const XMat<double> range = colon(a, step, b);
    XMat<double> all(1, range.size() + 2);
    for (Eigen::Index k = 0; k < range.size(); ++k)
        all(0, k) = range.data()[k];
    all(0, range.size()) = a;
    all(0, range.size() + 1) = b;
    // Example: a grid from 0 to 10 with step 4 gives 0, 4, 8 from colon, plus 0 and 10; unique
    // then leaves 0, 4, 8, 10.
    return unique(all);
}

} // namespace

XMat<double> generateMinimumPointsForOverlapCheck(const struct_data& firstImage, const struct_data& data,
                                                  const struct_body_coordinates& pose, const struct_Cfg& Cfg)
{
    const double xRange = last(firstImage.xi_grid) - first(firstImage.xi_grid);
    const double yRange = last(firstImage.yi_grid) - first(firstImage.yi_grid);
    // Without extent the lattice step would be 0 and its count undefined.
    if (!(xRange > 0) || !(yRange > 0))
        throw MatlabError("Expecting the first pan image to extend in x and in y!!!");
    // Example: an x extent of 6 and a y extent of 4 give a step of 2.
    const double step = yRange < xRange ? 0.5 * yRange : 0.5 * xRange;
    const XMat<double> xs = samples(data.xi_grid, step);
    const XMat<double> ys = samples(data.yi_grid, step);
    XMat<double> zc(1, 3);
    zc << data.zi_grid.mean(), first(data.zi_grid), last(data.zi_grid);
    const XMat<double> zs = unique(zc);
    const XMat<double> points = gridPoints(xs, ys, zs);
    XMat<double> global = convertBodyGridToGlobalGrid(points, pose, Cfg);
    snapToResolution(global, minimumResolution(Cfg));
    return global;
}
