#include "Core/Algo/Source/Pipelines.h"

#include <algorithm>
#include <array>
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
constexpr Voxel kNone = std::numeric_limits<Voxel>::max();

// The peaks of the image, and the one a voxel belongs to: where a climb
// from it ends, stepping each time to the largest neighbour (of 26, fewer
// on the cube's faces) that is larger. Touching voxels of equal magnitude
// climb as one plateau, and a plateau with nothing larger beside it is one
// peak, named by its first voxel. Only voxels the search may take (`live`)
// are asked about; a climb only rises, so it never leaves them. Climbs are
// made only from the voxels the search asks about, and the whole list of
// peaks only when it is asked for: a search whose strongest voxels climb to
// new peaks needs none. The list is found in one pass that mostly stops at
// a voxel's first larger neighbour. A plateau is flooded once, its voxels'
// neighbours looked at once each, and its voxels then know it: an image
// whose range planes are flat over the angles is all plateaus.
template <typename Live>
class Peaks {
public:
    Peaks(const CubeD& R, Live live)
        : R_(R), live_(live), n1_(static_cast<Voxel>(R.d1)), n2_(static_cast<Voxel>(R.d2)),
          n3_(static_cast<Voxel>(R.d3))
    {
        std::size_t o = 0;
        for (std::int64_t z = -1; z <= 1; ++z)
            for (std::int64_t y = -1; y <= 1; ++y)
                for (std::int64_t x = -1; x <= 1; ++x)
                    if (x != 0 || y != 0 || z != 0)
                        inside_[o++] = x + std::int64_t(n1_) * (y + std::int64_t(n2_) * z);
    }

    // Every peak, in storage order.
    const std::vector<Voxel>& All()
    {
        if (listed_)
            return peaks_;
        listed_ = true;
        Voxel q = 0;
        const Voxel plane = n1_ * n2_;
        for (Voxel k = 0; k < n3_; ++k)
            for (Voxel j = 0; j < n2_; ++j)
                for (Voxel i = 0; i < n1_; ++i, ++q) {
                    const double v = R_[q];
                    if (!live_(v))
                        continue;
                    // Most voxels have a larger neighbour along an axis: a
                    // look at those six mostly settles it.
                    if ((i > 0 && Above(R_[q - 1], v)) || (i + 1 < n1_ && Above(R_[q + 1], v)) ||
                        (j > 0 && Above(R_[q - n1_], v)) || (j + 1 < n2_ && Above(R_[q + n1_], v)) ||
                        (k > 0 && Above(R_[q - plane], v)) || (k + 1 < n3_ && Above(R_[q + plane], v)))
                        continue;
                    // A plateau a climb met before: its first voxel names
                    // its peak, if it is one.
                    if (const std::uint32_t known = PlateauOf(q); known != kNone) {
                        if (plateaus_[known].exit == kNone && plateaus_[known].first == q)
                            peaks_.push_back(q);
                        continue;
                    }
                    const Step step = StepFrom(q, i, j, k, true);
                    if (step.up != kNone)
                        continue;
                    if (!step.flat) {
                        peaks_.push_back(q);
                    } else {
                        const Plateau& p = Resolve(q);
                        if (p.exit == kNone)
                            peaks_.push_back(p.first);
                    }
                }
        std::sort(peaks_.begin(), peaks_.end());
        return peaks_;
    }

    // The peak a live voxel climbs to.
    Voxel Of(Voxel at)
    {
        for (;;) {
            const Step step = StepFrom(at, at % n1_, at / n1_ % n2_, at / n1_ / n2_, false);
            if (step.flat) {
                const std::uint32_t known = PlateauOf(at);
                const Plateau& p = known != kNone ? plateaus_[known] : Resolve(at);
                if (p.exit == kNone)
                    return p.first;
                at = p.exit;
            } else if (step.up == kNone) {
                return at;
            } else {
                at = step.up;
            }
        }
    }

private:
    // Larger and a finite number.
    static bool Above(double w, double v) { return w > v && w <= std::numeric_limits<double>::max(); }

    struct Step {
        Voxel up = kNone;  // the largest larger neighbour
        bool flat = false;  // a neighbour as large
    };
    struct Plateau {
        Voxel exit = kNone;  // the largest larger voxel beside it
        Voxel first = kNone;
    };

    // In storage order, as the loops below visit them: which larger
    // neighbour a climb takes on ties does not depend on where it stands.
    template <typename Visit>
    void ForEachNeighbour(Voxel i, Voxel j, Voxel k, Visit visit) const
    {
        const Voxel self = i + n1_ * (j + n2_ * k);
        if (i > 0 && j > 0 && k > 0 && i + 1 < n1_ && j + 1 < n2_ && k + 1 < n3_) {
            for (const std::int64_t o : inside_)
                if (!visit(static_cast<Voxel>(std::int64_t(self) + o)))
                    return;
            return;
        }
        const Voxel i0 = i > 0 ? i - 1 : 0, i1 = std::min(i + 1, n1_ - 1);
        const Voxel j0 = j > 0 ? j - 1 : 0, j1 = std::min(j + 1, n2_ - 1);
        const Voxel k0 = k > 0 ? k - 1 : 0, k1 = std::min(k + 1, n3_ - 1);
        for (Voxel z = k0; z <= k1; ++z)
            for (Voxel y = j0; y <= j1; ++y)
                for (Voxel x = i0, q = x + n1_ * (y + n2_ * z); x <= i1; ++x, ++q)
                    if (q != self && !visit(q))
                        return;
    }

    // A larger neighbour that is not a finite number is none: a climb never
    // enters a voxel the search may not take. With `anyUp`, the first larger
    // neighbour will do.
    Step StepFrom(Voxel q, Voxel i, Voxel j, Voxel k, bool anyUp) const
    {
        Step step;
        const double v = R_[q];
        double highest = v;
        ForEachNeighbour(i, j, k, [&](Voxel near) {
            const double w = R_[near];
            if (Above(w, highest)) {
                highest = w;
                step.up = near;
                return !anyUp;
            }
            step.flat = step.flat || w == v;
            return true;
        });
        return step;
    }

    const Plateau& Resolve(Voxel from)
    {
        const double v = R_[from];
        const auto number = static_cast<std::uint32_t>(plateaus_.size());
        double highest = v;
        if (plateauOf_.empty())
            plateauOf_.assign(R_.size(), kNone);
        const double* const r = &R_[0];
        std::uint32_t* const label = plateauOf_.data();
        std::vector<Voxel> members{from};
        label[from] = number;
        Voxel exit = kNone, first = from;
        for (std::size_t m = 0; m < members.size(); ++m) {
            const Voxel at = members[m];
            first = std::min(first, at);
            ForEachNeighbour(at % n1_, at / n1_ % n2_, at / n1_ / n2_, [&](Voxel near) {
                const double w = r[near];
                if (w == v) {
                    if (label[near] == kNone) {
                        label[near] = number;
                        members.push_back(near);
                    }
                } else if (Above(w, highest)) {
                    highest = w;
                    exit = near;
                }
                return true;
            });
        }
        plateaus_.push_back({exit, first});
        return plateaus_.back();
    }

    std::uint32_t PlateauOf(Voxel q) const { return plateauOf_.empty() ? kNone : plateauOf_[q]; }

    const CubeD& R_;
    const Live live_;
    const Voxel n1_, n2_, n3_;
    // A neighbour's distance in storage from a voxel off the cube's faces.
    std::array<std::int64_t, 26> inside_{};
    std::vector<Voxel> peaks_;
    bool listed_ = false;
    // The plateau each voxel flooded so far belongs to; made at the first
    // plateau, rare in a measured image.
    std::vector<std::uint32_t> plateauOf_;
    std::vector<Plateau> plateaus_;
};

// What the echoes of the targets listed so far make at a range, on the
// range axis of an angle-angle-range image. A peak nearer a listed target
// than the band resolves is that target's lobe (a wiggle on its top, or the
// other maximum of a ridge across the angles), never a second target. Two
// echoes can beat into a peak beside them, but never higher than the sum of
// their lobes there. Only within an echo's main lobe: a peak beyond every
// listed target's is a reflector's own.
class ListedEchoes {
public:
    explicit ListedEchoes(const RangeEcho& echo)
        : echo_(echo),
          reach_(echo.magnitude.size() > 1 ? echo.step * static_cast<double>(echo.magnitude.size() - 1) : 0.0)
    {
    }

    void Add(double range, double intensity) { listed_.push_back({range, intensity}); }

    // A peak of `intensity` at `range` that the listed echoes could make.
    bool Explain(double range, double intensity) const
    {
        double sum = 0;
        bool within = false;
        for (const Entry& t : listed_) {
            const double d = std::abs(range - t.range);
            if (d < echo_.resolution)
                return true;
            if (!(d < reach_))
                continue;
            within = true;
            sum += t.intensity * At(d);
        }
        return within && intensity <= sum;
    }

private:
    // Between samples, a straight line; a distance that rounds onto the
    // last sample reads it.
    double At(double d) const
    {
        const double x = d / echo_.step;
        const auto i = static_cast<std::size_t>(x);
        if (i + 1 >= echo_.magnitude.size())
            return echo_.magnitude.back();
        const double f = x - static_cast<double>(i);
        return (1 - f) * echo_.magnitude[i] + f * echo_.magnitude[i + 1];
    }

    struct Entry {
        double range, intensity;
    };
    const RangeEcho& echo_;
    const double reach_;
    std::vector<Entry> listed_;
};

}  // namespace

struct_Targets ImageGetLocations(const struct_data& image, const struct_Cfg& cfg, const RangeEcho& echo)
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
    if (R.empty())
        return t;
    if (static_cast<Eigen::Index>(R.d1) > image.xi_grid.size() || static_cast<Eigen::Index>(R.d2) > image.yi_grid.size() ||
        static_cast<Eigen::Index>(R.d3) > image.zi_grid.size())
        error("The image's grids are shorter than its cube");
    if (R.size() >= kNone)
        error("The image has too many voxels to search for targets: " + std::to_string(R.size()));
    for (const double m : echo.magnitude)
        if (!(echo.step > 0) || !(m >= 0) || !std::isfinite(m))
            error("The range echo needs a positive step and finite magnitudes of at least 0");
    if (!(echo.resolution >= 0) || !std::isfinite(echo.resolution))
        error("The range echo's resolution must be a finite distance of at least 0");
    const double steps[3] = {getGridStepSize(image.xi_grid), getGridStepSize(image.yi_grid),
                             getGridStepSize(image.zi_grid)};
    // A target is a peak of the image. What the stains leave of a lobe
    // already taken (its shoulder, where two merged echoes make it wider
    // than one, or its far side when its peak sits on the arena's edge) is
    // no target, however much is left: a voxel counts only for its peak,
    // and only while that peak has not been judged. Stains only lower the
    // image, so the voxels the search may take are those the threshold lets
    // through before any, and only what the stains leave of them (`left`)
    // matters. Nothing left is no target, whatever the threshold: at 0 the
    // search would otherwise list an emptied voxel again and again.
    auto mayTake = [&gl](double g) { return std::isfinite(g) && g > 0 && !(g < gl.Threshold); };
    std::vector<double> left(R.size());
    for (std::size_t q = 0; q < R.size(); ++q) {
        R[q] = std::abs(cube[q]);
        left[q] = mayTake(R[q]) ? R[q] : 0.0;
    }
    // On an angle-angle-range image the ripple of the listed targets is told
    // by their echoes along range: the image has no other echo.
    const bool polar = image.axis_type == 2;
    Peaks peaks(R, mayTake);
    // By peak, named by its voxel.
    std::vector<bool> judged(R.size(), false);
    ListedEchoes listed(echo);

    // The peak's place, refined on the image as measured.
    auto locate = [&](Voxel P) {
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
        return loc;
    };
    // A peak not judged before is a target unless the listed targets'
    // echoes could make it. Along range it is the listed lobes, not the
    // stains, that tell: a stain is wider than the lobe it stands for
    // (24 cm out it takes 0.06 of the first's peak where the lobe makes
    // 0.013), and a peak it empties may still stand well above that lobe.
    XMatD loc;
    auto judge = [&](Voxel peak) {
        if (judged[peak])
            return false;
        judged[peak] = true;
        loc = locate(peak);
        return !(polar && listed.Explain(loc(2), R[peak]));
    };
    const auto weaker = [&](Voxel a, Voxel b) { return left[a] < left[b] || (left[a] == left[b] && a > b); };
    std::vector<Voxel> order;
    for (Eigen::Index target = 0; target < N; ++target) {
        // The strongest voxel left, first on ties, counts for its peak. The
        // stains may have emptied that peak and left its flank standing: the
        // target is the peak, measured in the image.
        std::size_t strongest = 0;
        for (std::size_t q = 1; q < left.size(); ++q)
            if (left[q] > left[strongest])
                strongest = q;
        if (!mayTake(left[strongest]))
            break;
        Voxel top = kNone;
        const Voxel first = peaks.Of(static_cast<Voxel>(strongest));
        if (judge(first)) {
            top = first;
        } else {
            // It counts for a peak judged before (what the stains leave of a
            // lobe taken), or its peak is the listed targets' ripple: the
            // peaks not judged yet are tried by what the stains leave of them.
            order.clear();
            for (const Voxel p : peaks.All())
                if (!judged[p] && mayTake(left[p]))
                    order.push_back(p);
            std::make_heap(order.begin(), order.end(), weaker);
            while (top == kNone && !order.empty()) {
                std::pop_heap(order.begin(), order.end(), weaker);
                const Voxel p = order.back();
                order.pop_back();
                if (judge(p))
                    top = p;
            }
        }
        if (top == kNone)
            break;
        const double v = R[top];
        t.isValid(target) = 1;
        t.Location.row(target) = polar ? ConvertToCartesian(loc) : loc;
        t.CurrIntensity(target) = v;
        listed.Add(loc(2), v);
        if (target + 1 < N) {
            const CubeD mask = trackerGetStainMask(image, loc, gl.AssumedStainResolution, gl.AssumedStainFloordB);
            if (mask.size() != R.size())
                error("The stain mask does not match the image");
            for (std::size_t q = 0; q < left.size(); ++q)
                left[q] = std::max(0.0, left[q] - mask[q] * 1.2 * std::abs(v));
        }
    }
    return t;
}

}  // namespace Xalgo
