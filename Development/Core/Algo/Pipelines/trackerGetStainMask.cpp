#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <cmath>

#include "Core/Algo/Source/Runtime.h"

namespace Xalgo {

namespace {

// The stain along one axis as a function of the distance in resolutions.
using Fall = double (*)(double);

double SlowFall(double d)
{
    return 1 / std::sqrt(d * d + 1);
}

// Along the range of an angle-angle-range image a target is its echo: the
// band window's pulse, whose main lobe falls as a Gaussian and ends at the
// window's first null. The slow fall would take a fifth to a third of the
// first target's peak off a reflector 30 cm behind it, more than that one's
// own image there.
double PulseFall(double d)
{
    return std::exp(-0.5 * d * d);
}

CubeD MaskPerAxis(const XMatD& floors, const XMatD& distance, std::int32_t first, Fall fall)
{
    CubeD mask(static_cast<std::uint64_t>(distance.size()), 1, 1);
    for (Eigen::Index i = 0; i < distance.size(); ++i) {
        const Eigen::Index f = first - 1 + (distance(i) > 0 ? 1 : 0);
        if (f < 0 || f >= floors.size())
            error("The stain mask needs floor " + std::to_string(f + 1) + " of " + std::to_string(floors.size()));
        mask[static_cast<std::size_t>(i)] = std::max(floors(f), fall(distance(i)));
    }
    return mask;
}

}  // namespace

CubeD get3DMaskPerAxis(const XMatD& floors, const XMatD& distance, std::int32_t first)
{
    return MaskPerAxis(floors, distance, first, SlowFall);
}

CubeD trackerGetStainMask(const struct_data& data, const XMatD& location, const XMatD& resolution,
                          const XMatD& floorsdB)
{
    if (location.size() < 3 || resolution.size() < 3 || floorsdB.size() < 6)
        error("The stain mask needs a location and resolution of three and six floors");
    const XMatD f = floorsdB.unaryExpr([](double d) { return std::pow(10.0, d / 20); });
    const XMatD dx = (data.xi_grid.array() - location(0)) / resolution(0);
    const XMatD dy = (data.yi_grid.array() - location(1)) / resolution(1);
    const XMatD dz = (data.zi_grid.array() - location(2)) / resolution(2);
    XMatD o1(1, 3), o2(1, 3), o3(1, 3);
    o1 << 1, 2, 3;
    o2 << 2, 1, 3;
    o3 << 2, 3, 1;
    const CubeD mx = permute(get3DMaskPerAxis(f, dx, 1), o1);
    const CubeD my = permute(get3DMaskPerAxis(f, dy, 3), o2);
    const CubeD mz = permute(MaskPerAxis(f, dz, 5, data.axis_type == 2 ? PulseFall : SlowFall), o3);
    CubeD mask(mx.size(), my.size(), mz.size());
    for (std::uint64_t k = 1; k <= mz.size(); ++k)
        for (std::uint64_t j = 1; j <= my.size(); ++j)
            for (std::uint64_t i = 1; i <= mx.size(); ++i)
                mask(i, j, k) = mz[k - 1] * (my[j - 1] * mx[i - 1]);
    return mask;
}

}  // namespace Xalgo
