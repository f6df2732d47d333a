/*
 * Builds a weight cube over the arena's voxel grid. The axes come from the six Arena.axis limits
 * and the resolutions, and the voxel coordinates from locationConvertAxisType. The mask starts at
 * 1; given inner angles it becomes a cone weight around center. Edge tapers along the first two
 * axes then scale it.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/Model/VoxelGrid.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// 1 inside lo degrees of +z, 0 beyond hi, linear between.
double angleWeight(double across, double along, double lo, double hi)
{
    // The angle from +z, in degrees and taken without sign, so both sides of the centre weigh
    // alike. Example: lo 30, hi 60 and an angle of 45 give t = 0.5 and weight 0.5.
    const double a = std::abs(std::atan2(across, along) * 180.0 / std::numbers::pi);
    const double t = std::max(std::min((a - lo) / (hi - lo), 1.0), 0.0);
    return 1.0 - t;
}

// Rising and falling ramps of `rise` metres at both ends of an axis of n samples.
// A rise shorter than half a step spans one sample: no taper on that axis.
XMat<double> edgeTaper(double rise, double res, Eigen::Index n, const char* noResolution, const char* axisName)
{
    XMat<double> w(1, n, 1.0);
    if (!(rise > 0))
        return w;
    if (!(res > 0))
        throw MatlabError(noResolution);
    // Example: rise 0.02 at resolution 0.005 gives 5 samples, a ramp of 0, 0.25, 0.5, 0.75 and 1.
    const double len = std::round(rise / res) + 1;
    if (len <= 1)
        return w;
    if (len > static_cast<double>(n))
        throw MatlabError((std::string("generate_image_mask: the edge rise is longer than the ") + axisName +
                           " axis of the arena")
                              .c_str());
    const auto m = static_cast<Eigen::Index>(len);
    const double s = 1.0 / (len - 1);
    const XMat<double> ramp = colon(0, s, (len - 1) * s);
    // The index is held to the ramp's last element in case the range yields fewer than m samples.
    for (Eigen::Index k = 0; k < m; ++k)
        w.coeffRef(k) = ramp.coeff(std::min<Eigen::Index>(k, ramp.size() - 1));
    // The mirrored ramp at the far end is written second, so on an axis shorter than two ramps it
    // overwrites the overlap.
    for (Eigen::Index k = 0; k < m; ++k)
        w.coeffRef(n - m + k) = ramp.coeff(std::min<Eigen::Index>(m - 1 - k, ramp.size() - 1));
    return w;
}

} // namespace

cube3d<double> generate_image_mask(const struct_Cfg& Cfg, const XMat<double>& center, const XMat<double>& inner,
                                   const XMat<double>& outer)
{
    const struct_Arena& A = Cfg.Arena;
    if (A.axis.size() < 6)
        throw MatlabError("generate_image_mask: Arena.axis must hold six limits");
    // A taper over a resolution of 0 is refused by name, before the grid's own
    // range construction fails on it.
    const XMat<double>& rise = Cfg.DAS.image_mask_win_rise;
    if (rise.size() > 0 && rise.coeff(0) > 0 && !(A.xi_res > 0))
        throw MatlabError("Expecting positive X resolution!!!");
    if (rise.size() > 1 && rise.coeff(1) > 0 && !(A.yi_res > 0))
        throw MatlabError("Expecting positive Y resolution!!!");
    const XMat<double> xr = colon(A.axis.coeff(0), A.xi_res, A.axis.coeff(1));
    const XMat<double> yr = colon(A.axis.coeff(2), A.yi_res, A.axis.coeff(3));
    const XMat<double> zr = colon(A.axis.coeff(4), A.zi_res, A.axis.coeff(5));
    const auto nx = static_cast<std::uint64_t>(xr.size());
    const auto ny = static_cast<std::uint64_t>(yr.size());
    const auto nz = static_cast<std::uint64_t>(zr.size());
    const auto [g1, g2, g3] = voxelCubes(xr, yr, zr);
    const auto [X, Y, Z] = locationConvertAxisType(A.axis_type, 1, g1, g2, g3);

    cube3d<double> M(nx, ny, nz, 1.0);
    if (inner.size() > 0) {
        // Two inner angles add a second cone in the y-z plane; each inner angle needs its own
        // outer angle.
        const bool twoPlanes = std::max(inner.rows(), inner.cols()) == 2;
        if (center.size() < 3 || outer.size() < (twoPlanes ? 2 : 1))
            throw MatlabError("generate_image_mask: the centre needs three values and the outer angles one per "
                              "inner angle");
        for (std::size_t k = 0; k < M.size(); ++k) {
            const double dz = Z[k] - center.coeff(2);
            // dz is shared, so both cones open around +z from the centre and their weights
            // multiply.
            double w = angleWeight(X[k] - center.coeff(0), dz, inner.coeff(0), outer.coeff(0));
            if (twoPlanes)
                w *= angleWeight(Y[k] - center.coeff(1), dz, inner.coeff(1), outer.coeff(1));
            M[k] = w;
        }
    }

    if (rise.size() > 0) {
        // Only the first and second axes are tapered; with a single rise the second axis keeps
        // weight 1.
        const XMat<double> wx = edgeTaper(rise.coeff(0), A.xi_res, static_cast<Eigen::Index>(nx),
                                          "Expecting positive X resolution!!!", "first");
        const XMat<double> wy = rise.size() > 1 ? edgeTaper(rise.coeff(1), A.yi_res, static_cast<Eigen::Index>(ny),
                                                            "Expecting positive Y resolution!!!", "second")
                                                : XMat<double>(1, static_cast<Eigen::Index>(ny), 1.0);
        for (std::uint64_t l = 1; l <= nz; ++l)
            for (std::uint64_t j = 1; j <= ny; ++j)
                for (std::uint64_t i = 1; i <= nx; ++i)
                    M(i, j, l) *= wx.coeff(i - 1) * wy.coeff(j - 1);
    }
    return M;
}
