#include "Core/Algo/Source/Pipelines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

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

namespace {

// The peak of the image each voxel belongs to: where a climb from it ends,
// stepping each time to the largest neighbour (of 26, fewer on the cube's
// faces) that is larger. Touching voxels of equal magnitude climb as one
// plateau, and a plateau with nothing larger beside it is one peak, named
// by its first voxel. Voxels without a finite magnitude are no one's step.
std::vector<std::size_t> PeakOfEachVoxel(const CubeD& R)
{
    const std::size_t size = R.size();
    const auto n1 = static_cast<std::ptrdiff_t>(R.d1), n2 = static_cast<std::ptrdiff_t>(R.d2),
               n3 = static_cast<std::ptrdiff_t>(R.d3);
    auto forEachPair = [&](auto visit) {
        for (std::ptrdiff_t k = 0; k < n3; ++k)
            for (std::ptrdiff_t j = 0; j < n2; ++j)
                for (std::ptrdiff_t i = 0; i < n1; ++i) {
                    const auto at = static_cast<std::size_t>(i + n1 * (j + n2 * k));
                    if (!std::isfinite(R[at]))
                        continue;
                    for (std::ptrdiff_t z = std::max<std::ptrdiff_t>(k - 1, 0); z <= std::min(k + 1, n3 - 1); ++z)
                        for (std::ptrdiff_t y = std::max<std::ptrdiff_t>(j - 1, 0); y <= std::min(j + 1, n2 - 1); ++y)
                            for (std::ptrdiff_t x = std::max<std::ptrdiff_t>(i - 1, 0); x <= std::min(i + 1, n1 - 1);
                                 ++x) {
                                const auto near = static_cast<std::size_t>(x + n1 * (y + n2 * z));
                                if (near != at && std::isfinite(R[near]))
                                    visit(at, near);
                            }
                }
    };
    std::vector<std::size_t> plateau(size);
    for (std::size_t at = 0; at < size; ++at)
        plateau[at] = at;
    auto first = [&plateau](std::size_t at) {
        while (plateau[at] != at)
            at = plateau[at] = plateau[plateau[at]];
        return at;
    };
    forEachPair([&](std::size_t at, std::size_t near) {
        if (R[near] == R[at]) {
            const std::size_t a = first(at), b = first(near);
            plateau[std::max(a, b)] = std::min(a, b);
        }
    });
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> step(size, kNone);  // of each plateau, by its first voxel
    forEachPair([&](std::size_t at, std::size_t near) {
        std::size_t& up = step[first(at)];
        if (R[near] > R[at] && (up == kNone || R[near] > R[up]))
            up = near;
    });
    // Each climb rises strictly, so it ends; a plateau on a path already
    // followed takes that path's peak.
    std::vector<std::size_t> peak(size, kNone);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < size; ++start) {
        std::size_t at = first(start);
        while (peak[at] == kNone && step[at] != kNone) {
            path.push_back(at);
            at = first(step[at]);
        }
        if (peak[at] == kNone)
            peak[at] = at;
        for (const std::size_t on : path)
            peak[on] = peak[at];
        path.clear();
    }
    for (std::size_t at = 0; at < size; ++at)
        peak[at] = peak[first(at)];
    return peak;
}

}  // namespace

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
    // A target is a peak of the image. What the stains leave of a lobe
    // already taken (its shoulder, where two merged echoes make it wider
    // than one, or its far side when its peak sits on the arena's edge) is
    // no target, however much is left: a voxel counts only for its peak,
    // and only while that peak has not been judged.
    const std::vector<std::size_t> peakOf = PeakOfEachVoxel(R);
    std::vector<bool> judged(A.size(), false);
    struct Candidate {
        double G;
        std::size_t F, P;
    };
    std::vector<Candidate> candidates;
    std::vector<std::size_t> strongest(A.size());
    for (Eigen::Index target = 0; target < N; ++target) {
        // Each peak not judged yet, by the strongest voxel left of its lobe;
        // a voxel without a finite magnitude never wins: it is not a
        // measurement. Nothing left is no target, whatever the threshold:
        // at 0 the search would otherwise list an emptied voxel again and
        // again.
        constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
        std::fill(strongest.begin(), strongest.end(), kNone);
        for (std::size_t q = 0; q < A.size(); ++q) {
            std::size_t& best = strongest[peakOf[q]];
            if (!judged[peakOf[q]] && std::isfinite(A[q]) && A[q] > 0 && !(A[q] < gl.Threshold) &&
                (best == kNone || A[q] > A[best]))
                best = q;
        }
        candidates.clear();
        for (std::size_t P = 0; P < A.size(); ++P)
            if (strongest[P] != kNone)
                candidates.push_back({A[strongest[P]], strongest[P], P});
        // Strongest first; on ties the first voxel.
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.G > b.G || (a.G == b.G && a.F < b.F); });
        // The stains may have emptied a second reflector's own peak and left
        // its flank standing: the target is the peak, measured in the image.
        // A peak of which the stains leave less than half is the ripple of
        // the targets already listed (two echoes closer than the band tells
        // apart beat into peaks beside them), not another target.
        const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
            judged[c.P] = true;
            return c.G >= 0.5 * R[c.P];
        });
        if (found == candidates.end())
            break;
        const std::size_t P = found->P;
        const double v = R[P];
        const std::uint64_t i = P % A.d1 + 1, j = (P / A.d1) % A.d2 + 1, k = P / (A.d1 * A.d2) + 1;
        XMatD loc(1, 3);
        loc << image.xi_grid(static_cast<Eigen::Index>(i) - 1), image.yi_grid(static_cast<Eigen::Index>(j) - 1),
            image.zi_grid(static_cast<Eigen::Index>(k) - 1);
        if (gl.UseParabolicApproximation) {
            XMatD peak(1, 3);
            peak << static_cast<double>(i), static_cast<double>(j), static_cast<double>(k);
            const XMatD fix = matrixPeakParabolicFix(R, peak);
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
        }
    }
    return t;
}

}  // namespace Xalgo
