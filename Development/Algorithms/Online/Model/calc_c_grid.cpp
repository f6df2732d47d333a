/*
 * Describes each axis of the calibration gain grid by its first sample, sample count and step, the
 * form get_calib_grid_inds reads.
 */
#include <limits>

#include "Algorithms/Online/ImagingModel.h"

namespace {

void axisOf(const XMat<double>& g, double& start, double& count, double& step)
{
    count = static_cast<double>(g.size() == 0 ? 0 : std::max(g.rows(), g.cols()));
    start = g.size() > 0 ? g.coeff(0) : 0.0;
    // A single-sample axis gets an infinite step, which get_calib_grid_inds turns into index 1 for
    // any finite coordinate.
    step = count > 1 ? g.coeff(1) - g.coeff(0) : std::numeric_limits<double>::infinity();
}

} // namespace

struct_cgrid calc_c_grid(const struct_SimAntsGain& SimAntsGain)
{
    struct_cgrid c;
    const CellArray<XMat<double>>& g = SimAntsGain.grid;
    axisOf(g(1), c.xs, c.xn, c.dx);
    axisOf(g(2), c.ys, c.yn, c.dy);
    axisOf(g(3), c.zs, c.zn, c.dz);
    return c;
}
