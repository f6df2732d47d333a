/*
 * Marks each row of an n-by-3 point matrix true when it lies on or inside the last layer's sphere,
 * or on the normal side of its plane.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

#include "Core/Algo/Source/EngineNameTables.h"

namespace Xalgo {

XMatB isPointInInnerLayer(const XMatD& points, const CellArray<struct_Cup1>& layers)
{
    const Eigen::Index n = points.rows();
    // With no layers every point counts as inside.
    if (layers.empty())
        return XMatB::Constant(n, 1, true);
    const struct_Cup1& last = layers.back();
    // By presence: any text but the two templates is refused.
    const switch_map& table = SurfaceEquationTable();
    const auto kind = table.find(last.type);
    if (kind == table.end())
        error("Unsupported surface equation ... ");
    const XMatD& k = last.SurfEq.params;
    const bool sphere = kind->second == smap_surface_sphere;
    // Sphere coefficients are centre x, y, z and radius; plane ones pair a point and a normal per
    // axis as (k0,k1), (k2,k3), (k4,k5).
    if (k.size() < (sphere ? 4 : 6) || (n > 0 && points.cols() < 3))
        error(std::string("The ") + (sphere ? "sphere" : "plane") + " surface needs " + (sphere ? "4" : "6") +
              " coefficients and points of three columns");
    XMatB inside(static_cast<std::uint64_t>(n), 1);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double x = points(i, 0), y = points(i, 1), z = points(i, 2);
        double value;
        if (sphere)
            value = (x - k(0)) * (x - k(0)) + (y - k(1)) * (y - k(1)) + (z - k(2)) * (z - k(2)) - k(3) * k(3);
        else
            value = -(x - k(0)) * k(1) - (y - k(2)) * k(3) - (z - k(4)) * k(5);
        inside(i) = value <= 0.0;
    }
    return inside;
}

}  // namespace Xalgo
