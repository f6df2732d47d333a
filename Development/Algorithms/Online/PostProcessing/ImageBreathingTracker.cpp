/*
 * Records per-frame power figures in a ring kept in iState.BreathingState and indexed by
 * iState.imagingCounter. The first image cube is split along its first dimension at the first
 * xi_grid value above Breathing_Dpoint. The mean powers of the two parts go into the slot of the
 * previous counter, and the slots of this counter and the two after it are cleared to NaN. With
 * Signed set, that slot instead gets one real value built from the extremes of the cube's real
 * parts.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using C = std::complex<double>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

void initialiseRing(struct_BreathingState& state, const struct_ImageBreathingTracker& cfg)
{
    // A non-positive or NaN length falls back to 100 slots, all starting as NaN.
    const double L = cfg.maxDiffLength > 0 ? cfg.maxDiffLength : 100;
    state.maxDiffLength = L;
    state.radarDiffSquared = XMat<C>(1, static_cast<Eigen::Index>(std::trunc(L)), C(kNaN, 0));
}

// Floored modulo, 1-based; 0 where the slot is not a slot of the ring.
Eigen::Index ringSlot(double a, double L, Eigen::Index n)
{
    // For a = -1 and L = 100, fmod gives -1, adding L makes 99, and the result is slot 100. With a
    // fractional L, m can pass trunc(L), and the slot past the ring returns 0.
    double m = std::fmod(a, L);
    if (m < 0)
        m += L;
    const double k = std::trunc(m + 1);
    return k >= 1 && k <= static_cast<double>(n) ? static_cast<Eigen::Index>(k) : 0;
}

// Mean power of the rows first..last (1-based) of the first dimension.
double meanPower(const cube3d<C>& I, std::uint64_t first, std::uint64_t last)
{
    double sum = 0;
    double count = 0;
    for (std::uint64_t k = 1; k <= I.d3; ++k)
        for (std::uint64_t j = 1; j <= I.d2; ++j)
            for (std::uint64_t i = first; i <= last; ++i) {
                sum += std::norm(I(i, j, k));
                ++count;
            }
    // With no rows (first > last, or an empty cube) this is 0 / 0, which is NaN.
    return sum / count;
}

} // namespace

struct_iState& ImageBreathingTracker(const struct_data& data, struct_iState& iState, const struct_Cfg& Cfg)
{
    const struct_ImageBreathingTracker& cfg = Cfg.ImageBreathingTracker;
    if (!cfg.Enable)
        return iState;
    struct_BreathingState& state = iState.BreathingState;
    if (isempty(data)) {
        initialiseRing(state, cfg);
        return iState;
    }
    const XMat<double>& dpoint = cfg.Breathing_Dpoint;
    if (dpoint.size() != 0 && (dpoint.rows() != 1 || dpoint.cols() != 1))
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    // A state cleared since the last reset has no ring length yet.
    if (!(state.maxDiffLength > 0))
        initialiseRing(state, cfg);

    const cube3d<C>& I = data.images(1);
    const std::uint64_t d1 = I.d1;
    std::uint64_t s = d1;
    if (dpoint.size() != 0) {
        const XMat<double>& grid = iState.onlineImage.xi_grid;
        for (Eigen::Index n = 0; n < grid.size(); ++n)
            if (grid.data()[n] > dpoint(0, 0)) {
                // s is the 1-based index of the first grid value past the point, clamped to d1,
                // and row s goes into both means. With no point set, or no value past it, s stays
                // d1, so p2 covers the last row alone.
                s = std::min<std::uint64_t>(static_cast<std::uint64_t>(n) + 1, d1);
                break;
            }
    }
    const double p1 = meanPower(I, 1, s);
    const double p2 = meanPower(I, std::max<std::uint64_t>(s, 1), d1);

    const double c = iState.imagingCounter;
    const double L = state.maxDiffLength;
    XMat<C>& ring = state.radarDiffSquared;
    const Eigen::Index k = ringSlot(c - 1, L, ring.size());
    if (k != 0)
        ring(0, k - 1) = C(p1 + 0 * p2, p2);
    for (double q = c; q <= c + 2; ++q)
        if (const Eigen::Index slot = ringSlot(q, L, ring.size()))
            ring(0, slot - 1) = C(kNaN, kNaN);
    if (cfg.Signed != 0 && k != 0) {
        double mx = -std::numeric_limits<double>::infinity();
        double mn = std::numeric_limits<double>::infinity();
        for (const C& v : I) {
            if (std::isnan(v.real()))
                continue;
            mx = std::max(mx, v.real());
            mn = std::min(mn, v.real());
        }
        // Each extreme is added only when its test passes. For example, mn = -0.2 and mx = 0.5
        // pass both tests and give 0.3.
        const double v = (std::abs(mn) < 1 - mx ? mn : 0) + (std::abs(mn) < mx ? mx : 0);
        ring(0, k - 1) = C(v, 0);
    }
    return iState;
}
