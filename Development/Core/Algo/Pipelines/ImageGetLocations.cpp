#include "Core/Algo/Source/Pipelines.h"

#include <cmath>

#include "Core/Algo/Pipelines/PipelineSteps.h"

namespace Xalgo {

double getGridStepSize(XMatD grid)
{
    const Eigen::Index n = std::max(grid.rows(), grid.cols());
    if (n < 2)
        return 0.0;
    return (grid(grid.size() - 1) - grid(0)) / static_cast<double>(n - 1);
}

XMatD ConvertToCartesian(XMatD& location)
{
    if (location.size() != std::max(location.rows(), location.cols()))
        error("Location should be a vector");
    if (location.size() != 3)
        error("Location should hold two angles and a range, it has " + std::to_string(location.size()) +
              " elements");
    const double a1 = location(0), a2 = location(1), r = location(2);
    XMatD out(static_cast<std::uint64_t>(location.rows()), static_cast<std::uint64_t>(location.cols()));
    out(0) = r * std::sin(a1);
    out(1) = r * std::cos(a1) * std::sin(a2);
    out(2) = r * std::cos(a1) * std::cos(a2);
    return out;
}

struct_Targets ImageGetLocations(const struct_data& image, const struct_Cfg& cfg)
{
    const struct_GetLocations& gl = cfg.GetLocations;
    if (!(gl.numTargets >= 0) || gl.numTargets > 1e6)
        error("GetLocations.numTargets must be a count of at least 0, not " + std::to_string(gl.numTargets));
    const auto N = static_cast<Eigen::Index>(gl.numTargets);
    struct_Targets t;
    t.Location = XMatD::Zero(N, 3);
    t.CurrIntensity = XMatD::Zero(N, 1);
    t.isValid = XMatD::Zero(N, 1);
    if (N == 0 || image.images.empty())
        return t;
    const CubeC& cube = image.images[0];
    CubeD A(cube.d1, cube.d2, cube.d3);
    for (std::size_t i = 0; i < cube.size(); ++i)
        A[i] = std::abs(cube[i]);
    if (A.empty())
        return t;
    if (static_cast<Eigen::Index>(A.d1) > image.xi_grid.size() || static_cast<Eigen::Index>(A.d2) > image.yi_grid.size() ||
        static_cast<Eigen::Index>(A.d3) > image.zi_grid.size())
        error("The image's grids are shorter than its cube");
    const CubeD R = A;
    const double steps[3] = {getGridStepSize(image.xi_grid), getGridStepSize(image.yi_grid),
                             getGridStepSize(image.zi_grid)};
    for (Eigen::Index target = 0; target < N; ++target) {
        // A voxel without a finite magnitude never wins: it is not a measurement.
        std::size_t F = A.size();
        for (std::size_t i = 0; i < A.size(); ++i)
            if (std::isfinite(A[i]) && (F == A.size() || A[i] > A[F]))
                F = i;
        if (F == A.size())
            break;
        const double G = A[F];
        // Nothing left is no target, whatever the threshold: at 0 the search
        // would otherwise list an emptied voxel again and again.
        if (!(G > 0) || G < gl.Threshold)
            break;
        const double v = R[F];
        const std::uint64_t i = F % A.d1 + 1, j = (F / A.d1) % A.d2 + 1, k = F / (A.d1 * A.d2) + 1;
        XMatD loc(1, 3);
        loc << image.xi_grid(static_cast<Eigen::Index>(i) - 1), image.yi_grid(static_cast<Eigen::Index>(j) - 1),
            image.zi_grid(static_cast<Eigen::Index>(k) - 1);
        if (gl.UseParabolicApproximation) {
            XMatD peak(1, 3);
            peak << static_cast<double>(i), static_cast<double>(j), static_cast<double>(k);
            const XMatD fix = matrixPeakParabolicFix(A, peak);
            // A neighbour without a finite magnitude leaves the peak on its voxel.
            for (int a = 0; a < 3; ++a)
                if (std::isfinite(fix(a)))
                    loc(a) += fix(a) * steps[a];
        }
        t.isValid(target) = 1;
        t.Location.row(target) = image.axis_type == 2 ? ConvertToCartesian(loc) : loc;
        t.CurrIntensity(target) = v;
        if (target + 1 < N) {
            const CubeD mask = trackerGetStainMask(image, loc, gl.AssumedStainResolution, gl.AssumedStainFloordB);
            if (mask.size() != A.size())
                error("The stain mask does not match the image");
            for (std::size_t q = 0; q < A.size(); ++q)
                A[q] = std::max(0.0, A[q] - mask[q] * 1.2 * std::abs(v));
            // A refined peak can sit far enough off its voxel for a narrow
            // stain to leave the voxel standing; a voxel is one target at most.
            A[F] = 0;
        }
    }
    return t;
}

}  // namespace Xalgo
