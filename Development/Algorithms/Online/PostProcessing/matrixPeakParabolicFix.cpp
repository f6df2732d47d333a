#include <algorithm>
#include <cmath>

#include "Algorithms/Online/PostProcessing.h"

// Vertex of the parabola through the peak and its two neighbours, per axis; a
// peak on the first or last plane of an axis keeps 0 there.
XMat<double> matrixPeakParabolicFix(const cube3d<double>& cube, const XMat<double>& idx)
{
    XMat<double> o = XMat<double>::Zero(1, 3);
    const std::uint64_t dims[3] = {cube.d1, cube.d2, cube.d3};
    std::uint64_t at[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
        const double t = std::trunc(idx.data()[a]);
        // A subscript outside the cube leaves every offset at 0.
        if (!(t >= 1 && t <= static_cast<double>(dims[a])))
            return o;
        at[a] = static_cast<std::uint64_t>(t);
    }
    for (int a = 0; a < 3; ++a) {
        if (!(at[a] > 1 && at[a] < dims[a]))
            continue;
        std::uint64_t lo[3] = {at[0], at[1], at[2]};
        std::uint64_t hi[3] = {at[0], at[1], at[2]};
        --lo[a];
        ++hi[a];
        const double ym = cube(lo[0], lo[1], lo[2]);
        const double y0 = cube(at[0], at[1], at[2]);
        const double yp = cube(hi[0], hi[1], hi[2]);
        const double c2 = 0.5 * ym - y0 + 0.5 * yp;
        const double c1 = -0.5 * ym + 0.5 * yp;
        const double v = -c1 / (2 * c2 + 2.220446049250313e-16);
        o.data()[a] = std::isnan(v) ? v : std::min(1.0, std::max(-1.0, v));
    }
    return o;
}
