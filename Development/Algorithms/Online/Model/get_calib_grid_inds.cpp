/*
 * Maps each point to the 1-based linear index of its nearest calibration-grid sample, first axis
 * fastest, with points outside the grid held to its edge; the result has z's shape.
 */
#include <algorithm>
#include <cmath>

#include "Algorithms/Online/ImagingModel.h"

namespace {

// Nearest calibration sample on one axis, held to the axis; halves go up.
double axisIndex(double x, double start, double step, double count)
{
    const double i = std::round((x - start) / step + 1);
    return std::min(std::max(i, 1.0), count);
}

} // namespace

XMat<double> get_calib_grid_inds(const XMat<double>& x, const XMat<double>& y, const XMat<double>& z,
                                 const struct_cgrid& g)
{
    XMat<double> out(z.rows(), z.cols());
    for (Eigen::Index k = 0; k < z.size(); ++k) {
        const double ix = axisIndex(x.coeff(k), g.xs, g.dx, g.xn);
        const double iy = axisIndex(y.coeff(k), g.ys, g.dy, g.yn);
        const double iz = axisIndex(z.coeff(k), g.zs, g.dz, g.zn);
        // Example: xn 10, yn 5 and indices (3, 2, 4) give 3 * 10 * 5 + (1 * 10 + 3) = 163.
        out.coeffRef(k) = ((iz - 1) * g.xn) * g.yn + ((iy - 1) * g.xn + ix);
    }
    return out;
}
