#include "Core/Algo/Source/Pipelines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// Voxel numbers, 32 bits: an image has far fewer voxels.
using Voxel = std::uint32_t;
constexpr Voxel kUnknown = std::numeric_limits<Voxel>::max(), kClimbing = kUnknown - 1;

// The peak of the image a voxel belongs to: where a climb from it ends,
// stepping each time to the largest neighbour (of 26, fewer on the cube's
// faces) that is larger. Touching voxels of equal magnitude climb as one
// plateau, and a plateau with nothing larger beside it is one peak, named
// by its first voxel. A climb only rises, so one from a voxel the search
// may take (`live`, in voxel order) never passes below it: the other voxels
// are never larger nor equal, and are left out. Voxels and their peaks are
// told by their place in `live`; climbs are made only from the voxels asked
// about, and remembered.
class Peaks {
public:
    Peaks(const CubeD& R, const std::vector<Voxel>& live)
        : R_(R), live_(live), n1_(static_cast<std::ptrdiff_t>(R.d1)), n2_(static_cast<std::ptrdiff_t>(R.d2)),
          n3_(static_cast<std::ptrdiff_t>(R.d3)), peak_(live.size(), kUnknown)
    {
    }

    Voxel Of(Voxel at)
    {
        climbed_.clear();
        Voxel top = kUnknown;
        while (peak_[at] == kUnknown) {
            // The plateau of `at`, and the largest larger voxel beside it.
            const std::size_t from = climbed_.size();
            climbed_.push_back(at);
            peak_[at] = kClimbing;
            const double v = R_[live_[at]];
            double highest = v;
            Voxel up = kUnknown, first = at;
            for (std::size_t m = from; m < climbed_.size(); ++m)
                ForEachLiveNeighbour(climbed_[m], [&](Voxel near) {
                    const double w = R_[live_[near]];
                    if (w > highest) {
                        highest = w;
                        up = near;
                    } else if (w == v && peak_[near] == kUnknown) {
                        peak_[near] = kClimbing;
                        climbed_.push_back(near);
                        first = std::min(first, near);
                    }
                });
            if (up == kUnknown) {
                top = first;
                break;
            }
            at = up;
        }
        if (top == kUnknown)
            top = peak_[at];
        for (const Voxel on : climbed_)
            peak_[on] = top;
        return top;
    }

private:
    template <typename Visit>
    void ForEachLiveNeighbour(Voxel at, Visit visit) const
    {
        const auto voxel = static_cast<std::ptrdiff_t>(live_[at]);
        const std::ptrdiff_t i = voxel % n1_, j = voxel / n1_ % n2_, k = voxel / (n1_ * n2_);
        for (std::ptrdiff_t z = std::max<std::ptrdiff_t>(k - 1, 0); z <= std::min(k + 1, n3_ - 1); ++z)
            for (std::ptrdiff_t y = std::max<std::ptrdiff_t>(j - 1, 0); y <= std::min(j + 1, n2_ - 1); ++y)
                for (std::ptrdiff_t x = std::max<std::ptrdiff_t>(i - 1, 0); x <= std::min(i + 1, n1_ - 1); ++x) {
                    const auto near = static_cast<Voxel>(x + n1_ * (y + n2_ * z));
                    if (near == live_[at])
                        continue;
                    const auto found = std::lower_bound(live_.begin(), live_.end(), near);
                    if (found != live_.end() && *found == near)
                        visit(static_cast<Voxel>(found - live_.begin()));
                }
    }

    const CubeD& R_;
    const std::vector<Voxel>& live_;
    const std::ptrdiff_t n1_, n2_, n3_;
    std::vector<Voxel> peak_;
    std::vector<Voxel> climbed_;
};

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
    CubeD R(cube.d1, cube.d2, cube.d3);
    for (std::size_t i = 0; i < cube.size(); ++i)
        R[i] = std::abs(cube[i]);
    if (R.empty())
        return t;
    if (static_cast<Eigen::Index>(R.d1) > image.xi_grid.size() || static_cast<Eigen::Index>(R.d2) > image.yi_grid.size() ||
        static_cast<Eigen::Index>(R.d3) > image.zi_grid.size())
        error("The image's grids are shorter than its cube");
    if (R.size() >= kClimbing)
        error("The image has too many voxels to search for targets: " + std::to_string(R.size()));
    const double steps[3] = {getGridStepSize(image.xi_grid), getGridStepSize(image.yi_grid),
                             getGridStepSize(image.zi_grid)};
    // A target is a peak of the image. What the stains leave of a lobe
    // already taken (its shoulder, where two merged echoes make it wider
    // than one, or its far side when its peak sits on the arena's edge) is
    // no target, however much is left: a voxel counts only for its peak,
    // and only while that peak has not been judged. Stains only lower the
    // image, so the voxels the search may take are those the threshold lets
    // through before any (`live`), and only what the stains leave of those
    // (`left`) is kept. Nothing left is no target, whatever the threshold:
    // at 0 the search would otherwise list an emptied voxel again and again.
    auto mayTake = [&gl](double g) { return std::isfinite(g) && g > 0 && !(g < gl.Threshold); };
    std::vector<Voxel> live;
    std::vector<double> left;
    const auto count = static_cast<std::size_t>(std::count_if(R.begin(), R.end(), mayTake));
    live.reserve(count);
    left.reserve(count);
    for (Voxel q = 0; q < R.size(); ++q)
        if (mayTake(R[q])) {
            live.push_back(q);
            left.push_back(R[q]);
        }
    Peaks peaks(R, live);
    std::vector<bool> judged(live.size(), false);
    // Strongest first; on ties the first voxel (`live` is in voxel order).
    std::vector<Voxel> order;
    const auto weaker = [&left](Voxel a, Voxel b) { return left[a] < left[b] || (left[a] == left[b] && a > b); };
    for (Eigen::Index target = 0; target < N; ++target) {
        // The first voxel of a peak's lobe taken, strongest first, is the
        // strongest the stains leave of it. They may have emptied a second
        // reflector's own peak and left its flank standing: the target is
        // the peak, measured in the image. A peak of which the stains leave
        // less than half is the ripple of the targets already listed (two
        // echoes closer than the band tells apart beat into peaks beside
        // them), not another target.
        Voxel top = kUnknown;
        auto judge = [&](Voxel n) {
            const Voxel peak = peaks.Of(n);
            if (judged[peak])
                return;
            judged[peak] = true;
            if (left[n] >= 0.5 * R[live[peak]])
                top = peak;
        };
        // Mostly the strongest voxel left is the target: only when it is
        // not are the others put in order.
        Voxel strongest = kUnknown;
        for (Voxel n = 0; n < live.size(); ++n)
            if (mayTake(left[n]) && (strongest == kUnknown || left[n] > left[strongest]))
                strongest = n;
        if (strongest == kUnknown)
            break;
        judge(strongest);
        if (top == kUnknown) {
            order.clear();
            for (Voxel n = 0; n < live.size(); ++n)
                if (mayTake(left[n]) && n != strongest)
                    order.push_back(n);
            std::make_heap(order.begin(), order.end(), weaker);
            while (top == kUnknown && !order.empty()) {
                std::pop_heap(order.begin(), order.end(), weaker);
                const Voxel n = order.back();
                order.pop_back();
                judge(n);
            }
        }
        if (top == kUnknown)
            break;
        const Voxel P = live[top];
        const double v = R[P];
        const std::uint64_t i = P % R.d1 + 1, j = (P / R.d1) % R.d2 + 1, k = P / (R.d1 * R.d2) + 1;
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
            if (mask.size() != R.size())
                error("The stain mask does not match the image");
            for (std::size_t n = 0; n < live.size(); ++n)
                left[n] = std::max(0.0, left[n] - mask[live[n]] * 1.2 * std::abs(v));
        }
    }
    return t;
}

}  // namespace Xalgo
