/*
 * Builds a 3-D mask over the data's x, y and z grids. The mask is the outer product of three 1-D
 * profiles, one per axis. Each profile falls off with distance from the centre p in units of r,
 * and it never drops below a floor given in dB. Each axis has two floors, one for each side of the
 * centre. combine3D is shared by the product and sum forms.
 */
#include <cmath>

#include "Algorithms/Online/PostProcessing.h"

namespace {

template <typename Op>
cube3d<double> combine3D(const XMat<double>& a, const XMat<double>& b, const XMat<double>& c, Op op)
{
    // The cube dimensions are the lengths of the three vectors, and the first vector varies
    // fastest in the linear fill order.
    const auto n1 = static_cast<std::uint64_t>(a.size());
    const auto n2 = static_cast<std::uint64_t>(b.size());
    const auto n3 = static_cast<std::uint64_t>(c.size());
    cube3d<double> out(n1, n2, n3);
    std::size_t v = 0;
    for (std::uint64_t l = 0; l < n3; ++l)
        for (std::uint64_t j = 0; j < n2; ++j)
            for (std::uint64_t i = 0; i < n1; ++i)
                out[v++] = op(op(a.data()[i], b.data()[j]), c.data()[l]);
    return out;
}

// One axis of the footprint: 1 / sqrt(1 + u^2), never below the floor of its side.
XMat<double> profile(const XMat<double>& grid, double p, double r, double below, double above)
{
    XMat<double> m(1, grid.size());
    for (Eigen::Index i = 0; i < grid.size(); ++i) {
        const double u = (grid.data()[i] - p) / r;
        // The lower floor applies at or before p (u <= 0) and the upper floor after it. At u = 1
        // the profile value is 1/sqrt(2), about 0.707, which a floor of 0.5 leaves unchanged.
        const double floor = u > 0 ? above : below;
        const double value = 1 / std::sqrt(u * u + 1);
        // std::max would drop a NaN, so a NaN value or a NaN floor is handled separately and the
        // raw value is kept.
        m.data()[i] = std::isnan(value) || std::isnan(floor) ? value : std::max(floor, value);
    }
    return m;
}

} // namespace

cube3d<double> cartesianProduct3D(const XMat<double>& a, const XMat<double>& b, const XMat<double>& c)
{
    return combine3D(a, b, c, [](double x, double y) { return x * y; });
}

cube3d<double> cartesianSum3D(const XMat<double>& a, const XMat<double>& b, const XMat<double>& c)
{
    return combine3D(a, b, c, [](double x, double y) { return x + y; });
}

cube3d<double> trackerGetStainMask(const struct_data& data, const XMat<double>& p, const XMat<double>& r,
                                   const XMat<double>& floordB)
{
    // The six floors come in pairs, below then above, for x, y and z. The conversion 10^(dB/20)
    // turns -20 dB into 0.1.
    double f[6];
    for (int n = 0; n < 6; ++n)
        f[n] = std::pow(10.0, floordB.data()[n] / 20);
    const double* pv = p.data();
    const double* rv = r.data();
    return cartesianProduct3D(profile(data.xi_grid, pv[0], rv[0], f[0], f[1]),
                              profile(data.yi_grid, pv[1], rv[1], f[2], f[3]),
                              profile(data.zi_grid, pv[2], rv[2], f[4], f[5]));
}
