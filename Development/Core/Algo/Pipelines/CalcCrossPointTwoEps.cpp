/*
 * For each point, splits the straight path from the antenna into its length outside the first
 * layer's sphere (AE) and inside it (TE), and flags whether the point lies in the sphere. Layer
 * kinds without a geometry are refused and sizes are checked before any point is read.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <cmath>
#include <string>

#include "Core/Algo/Source/EngineNameTables.h"

namespace Xalgo {

// Work rows are local to each call, so the split is reentrant.
std::tuple<XMatD, XMatD, XMatB> CalcCrossPointTwoEps(const XMatD& antenna, const XMatD& points,
                                                     const CellArray<struct_Cup1>& layers)
{
    if (layers.empty())
        error("The path split needs a layer");
    const struct_Cup1& shape = layers[0];
    switch (LookupSwitch(LayerKindTable(), shape.type)) {
    case smap_plane: error("This mode is not supported in current Zevide2D implementation");
    case smap_sphere1:
    case smap_sphere_low_medium:
    case smap_sphere_tmp:
        // Listed kinds without a geometry of their own: refused rather than
        // answered with another call's lengths.
        error("Layer type \"" + shape.type + "\" is not supported in current Zevide2D implementation");
    default: break;
    }
    if (antenna.size() < 3 || shape.center.size() < 3 || (points.rows() != 3 && points.size() > 0))
        error("The path split needs a 3-element antenna and centre and 3-row points");
    const Eigen::Index N = points.cols();
    const double c[3] = {shape.center(0), shape.center(1), shape.center(2)};
    const double p[3] = {antenna(0), antenna(1), antenna(2)};
    const double asqr = shape.Radius * shape.Radius;
    const double u[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
    XMatD AE(1, static_cast<std::uint64_t>(N)), TE(AE);
    XMatB inside(1, static_cast<std::uint64_t>(N));
    for (Eigen::Index j = 0; j < N; ++j) {
        const double v[3] = {points(0, j) - p[0], points(1, j) - p[1], points(2, j) - p[2]};
        const double vabs = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double n[3] = {v[0] / vabs, v[1] / vabs, v[2] / vabs};
        // along is the distance from the antenna to the foot of the perpendicular dropped from the
        // centre. bsqr is that foot's squared distance from the centre, and dsqr is the point's.
        const double along = u[0] * n[0] + u[1] * n[1] + u[2] * n[2];
        double bsqr = 0.0, dsqr = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double pc = n[i] * along + p[i] - c[i];
            bsqr += pc * pc;
            const double d = points(i, j) - c[i];
            dsqr += d * d;
        }
        // half is half the chord the line cuts. If the line misses, it is NaN, but crosses is then
        // false. Example: antenna at the origin, centre (0,0,10), radius 2, point (0,0,20): entry
        // is 8, the point is outside, so AE = 20 - 4 = 16 and TE = 4. For point (0,0,10), which is
        // inside, AE = 8 and TE = 2.
        const double half = std::sqrt(asqr - bsqr);
        const double AT = vabs;
        const double entry = along - half;
        const bool in = asqr >= dsqr;
        const bool crosses = (asqr - bsqr > 0) && (entry <= AT);
        double ae;
        if (!in)
            ae = crosses ? AT - 2 * half : AT;
        else
            ae = crosses ? entry : 0.0;
        inside(j) = in;
        AE(j) = ae;
        TE(j) = AT - ae;
    }
    return {AE, TE, inside};
}

}  // namespace Xalgo
