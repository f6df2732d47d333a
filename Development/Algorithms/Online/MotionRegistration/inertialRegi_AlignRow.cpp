/*
 * Corrects drift along the first movement axis for a row of frames scanned straight along it, by
 * matching the row's buffered signals against those of an earlier parallel row. Trajectory
 * positions are projected onto both movement axes. The earlier row is made of buffered frames
 * before this row whose second-axis offset lies in the configured band past the last pair delta.
 * Both rows are mapped onto a common grid of buffer slots, and windows of the current row are
 * cross-correlated with the earlier row over a range of shifts. Shifts that pass both thresholds
 * are interpolated along the row and subtracted from its trajectory rows in place.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/IndexInterp.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"

namespace {

using Complex = std::complex<double>;
using Index = Eigen::Index;

struct Params {
    // p1 is the correlation window length, p2 the spacing of window centres, p3 the resampling
    // step and p4 the largest shift searched. lo and hi bound the earlier row's second-axis offset
    // beyond d2; t1 is the least accepted correlation and t2 its required margin over the mean.
    double p1, p2, p3, p4, lo, hi, t1, t2, d2;
};

Params paramsOf(const struct_Cfg& Cfg, const struct_GeneratedData& gd)
{
    const struct_InertialRegistration& r = Cfg.InertialRegistration;
    const XMat<double>& corr = r.RowAlignmentCorrParams;
    if (corr.size() < 4 || !(corr.data()[2] > 0))
        throw MatlabError("Expecting RowAlignmentCorrParams of four values with a positive resampling step!!!");
    if (r.RowAlignmentMaxSpacing.size() < 2)
        throw MatlabError("Expecting RowAlignmentMaxSpacing of two values!!!");
    if (r.RowAlignmentCorrThresh.size() < 2)
        throw MatlabError("Expecting RowAlignmentCorrThresh of two values!!!");
    const auto& deltas = gd.inertialReg.PairSelect.pairs_delta_values;
    if (deltas.size() < 2 || deltas[1].size() == 0)
        throw MatlabError("Expecting pairs_delta_values of a second movement axis!!!");
    // d2 is the last entry of the second axis's pair deltas.
    return {corr.data()[0],
            corr.data()[1],
            corr.data()[2],
            corr.data()[3],
            r.RowAlignmentMaxSpacing.data()[0],
            r.RowAlignmentMaxSpacing.data()[1],
            r.RowAlignmentCorrThresh.data()[0],
            r.RowAlignmentCorrThresh.data()[1],
            deltas[1].data()[deltas[1].size() - 1]};
}

// Column k of the grid's slot map from the samples (frames) of one row: each
// grid point gets the buffer slot of the sample whose cell holds it. False
// when there are fewer than three samples.
bool fillColumn(std::vector<Index>& column, std::vector<Index> frames, const std::vector<double>& u,
                const std::vector<Index>& slot, double g1, double p3)
{
    const auto n = frames.size();
    if (n < 3)
        return false;
    // Stable sort by first-axis position, so frames at equal positions keep their order.
    std::stable_sort(frames.begin(), frames.end(), [&](Index a, Index b) { return u[a] < u[b]; });
    const auto L = static_cast<double>(column.size());
    // Maps a first-axis value to its 1-based grid position, clamped to [1, L]: with g1 = 0, p3 =
    // 0.5 and L = 20, u = 3 gives 7.
    const auto pos = [&](double x) { return std::clamp((x - g1) / p3 + 1, 1.0, L); };
    std::vector<std::size_t> sample(column.size(), 0); // 1-based sample per grid point
    double lastEnd = 0;
    // Each interior sample i covers the grid points from its midpoint with the previous sample to
    // its midpoint with the next, both rounded outwards; where neighbours share a boundary point,
    // the later sample wins.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double from = pos((u[frames[i - 1]] + u[frames[i]]) / 2);
        lastEnd = pos((u[frames[i]] + u[frames[i + 1]]) / 2);
        for (auto k = static_cast<std::size_t>(std::floor(from)); k <= static_cast<std::size_t>(std::ceil(lastEnd));
             ++k)
            sample[k - 1] = i + 1;
    }
    // The last sample covers everything from its predecessor's midpoint to the grid's end; grid
    // points that no loop reaches keep 0, which means no sample.
    for (auto k = static_cast<std::size_t>(std::ceil(lastEnd)); k <= column.size(); ++k)
        sample[k - 1] = n;
    for (std::size_t k = 0; k < column.size(); ++k)
        column[k] = sample[k] ? slot[frames[sample[k] - 1]] : 0;
    return true;
}

// Gathers buffer rows at 1-based slots and removes each column's mean, so the correlation below
// ignores constant offsets.
XMat<Complex> centred(const XMat<Complex>& buf, const std::vector<Index>& slots)
{
    XMat<Complex> X(static_cast<Index>(slots.size()), buf.cols());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] > buf.rows())
            throw MatlabError("Expecting row alignment slots within its signal buffers!!!");
        X.row(static_cast<Index>(i)) = buf.row(slots[i] - 1);
    }
    if (X.rows() > 0)
        X.rowwise() -= X.colwise().mean();
    return X;
}

} // namespace

struct_regState& inertialRegi_AlignRow(struct_regState& rs, const XMat<double>& actualFrameRange,
                                       const XMat<double>& movementAxes, const struct_Cfg& Cfg,
                                       const struct_GeneratedData& gd, const struct_C&)
{
    // With a single configured movement axis there is no second row to align against.
    if (Cfg.InertialRegistration.movement_axes.rows() == 1)
        return rs;
    if (movementAxes.rows() < 2 || movementAxes.cols() != 3)
        throw MatlabError("Expecting two movement axes of three values for row alignment!!!");
    const Params p = paramsOf(Cfg, gd);
    XMat<double>& T = rs.Trajectory;
    const Index M = T.rows();
    if (M == 0 || T.cols() != 3 || actualFrameRange.size() < 2)
        return rs;
    std::vector<double> u(static_cast<std::size_t>(M)), w(static_cast<std::size_t>(M));
    for (Index f = 0; f < M; ++f) {
        u[static_cast<std::size_t>(f)] = T.row(f).dot(movementAxes.row(0));
        w[static_cast<std::size_t>(f)] = T.row(f).dot(movementAxes.row(1));
    }
    struct_AlignRowsMem& mem = rs.AlignRowsMem;
    // Pads the buffer list so that both Buf(1) and Buf(2) exist for the reads below.
    while (mem.Buf.size() < 2)
        mem.Buf(mem.Buf.size() + 1) = XMat<Complex>();
    std::vector<Index> slot(static_cast<std::size_t>(M), 0);
    // slot maps each 0-based frame to the 1-based buffer row recorded for it, where 0 means no
    // buffered signal. Only integral frame numbers count, and a frame listed twice keeps its later
    // row.
    for (Index j = 0; j < mem.FrameNum.size(); ++j) {
        const double f = mem.FrameNum.data()[j];
        if (f >= 1 && f <= static_cast<double>(M) && f == std::floor(f))
            slot[static_cast<std::size_t>(f) - 1] = j + 1;
    }

    // The row's frames (0-based), which must lie on the trajectory.
    const double first = actualFrameRange.data()[0], last = actualFrameRange.data()[actualFrameRange.size() - 1];
    if (!(first >= 1) || !(last >= first) || last > static_cast<double>(M))
        return rs;
    std::vector<Index> frames;
    for (double f = first; f <= last; ++f)
        frames.push_back(static_cast<Index>(f) - 1);
    // Every frame of the row must share the exact second-axis value of its first frame; a1 and a2
    // become the row's extent on the first axis.
    const double c = w[static_cast<std::size_t>(frames.front())];
    double a1 = u[static_cast<std::size_t>(frames.front())], a2 = a1;
    for (const Index f : frames) {
        if (w[static_cast<std::size_t>(f)] != c)
            return rs; // not straight along axis 1
        a1 = std::min(a1, u[static_cast<std::size_t>(f)]);
        a2 = std::max(a2, u[static_cast<std::size_t>(f)]);
    }

    std::vector<Index> earlier, current;
    // Earlier row: buffered frames before this row whose first-axis position lies within the row's
    // extent, widened by half a window plus the largest shift. Their second-axis offset from c
    // must also lie in [d2 + lo, d2 + hi].
    for (Index f = 0; f < M; ++f) {
        const double uf = u[static_cast<std::size_t>(f)], wf = w[static_cast<std::size_t>(f)];
        if (uf >= a1 - p.p1 / 2 - p.p4 && uf <= a2 + p.p1 / 2 + p.p4 && wf >= c + p.d2 + p.lo &&
            wf <= c + p.d2 + p.hi && static_cast<double>(f + 1) < first && slot[static_cast<std::size_t>(f)] > 0)
            earlier.push_back(f);
    }
    if (earlier.empty())
        return rs;
    for (const Index f : frames)
        if (slot[static_cast<std::size_t>(f)] > 0)
            current.push_back(f);
    double b1 = u[static_cast<std::size_t>(earlier.front())], b2 = b1;
    for (const Index f : earlier) {
        b1 = std::min(b1, u[static_cast<std::size_t>(f)]);
        b2 = std::max(b2, u[static_cast<std::size_t>(f)]);
    }
    // A common grid at the resampling step spans both rows' first-axis extents.
    const XMat<double> g = colon(std::min(a1, b1), p.p3, std::max(a2, b2));
    const auto L = static_cast<std::size_t>(g.size());
    std::vector<Index> slots1(L, 0), slots2(L, 0);
    // Either row having fewer than three buffered frames stops the alignment.
    if (L == 0 || !fillColumn(slots1, earlier, u, slot, g.data()[0], p.p3) ||
        !fillColumn(slots2, current, u, slot, g.data()[0], p.p3))
        return rs;

    // Window centres start and end half a spacing inside the row, so a row shorter than p2 gets
    // none.
    const XMat<double> centres = colon(a1 + p.p2 / 2, p.p2, a2 - p.p2 / 2);
    if (centres.size() == 0)
        return rs;
    // Example: p4 = 2 and p3 = 0.5 give S = 4, so nine shifts are searched; p1 = 8 then requires
    // round(4) = 4 matched pairs per shift.
    const auto S = static_cast<Index>(std::round(p.p4 / p.p3));
    const double minOverlap = std::round(0.25 * p.p1 / p.p3);
    const auto gridPoint = [&](double x) {
        return std::clamp(std::round((x - g.data()[0]) / p.p3) + 1, 1.0, static_cast<double>(L));
    };
    std::vector<double> keptCentres, keptShifts;
    for (Index k = 0; k < centres.size(); ++k) {
        const double x = centres.data()[k];
        const auto r1 = static_cast<Index>(gridPoint(x - p.p1 / 2)), r2 = static_cast<Index>(gridPoint(x + p.p1 / 2));
        XMat<double> rho(2 * S + 1, 1, 0.0);
        for (Index s = -S; s <= S; ++s) {
            // Clipping the shifted window at either grid end trims the reference window by the
            // same amount, so both keep the same length.
            Index from = r1, to = r2, q1 = r1 + s, q2 = r2 + s;
            if (q1 < 1)
                from += 1 - q1, q1 = 1;
            if (q2 > static_cast<Index>(L))
                to -= q2 - static_cast<Index>(L), q2 = static_cast<Index>(L);
            if (to - from != q2 - q1)
                throw MatlabError("Ref signal and aligned signal should have the same length!!!");
            std::vector<Index> ref, cur;
            for (Index t = 0; t <= to - from; ++t) {
                const Index e = slots1[static_cast<std::size_t>(from + t - 1)];
                const Index n = slots2[static_cast<std::size_t>(q1 + t - 1)];
                // Only grid points where both rows have a buffered sample form a pair; ref reads
                // Buf(1) and cur reads Buf(2).
                if (e > 0 && n > 0)
                    ref.push_back(e), cur.push_back(n);
            }
            // A shift with too few pairs keeps ρ = 0.
            if (static_cast<double>(ref.size()) < minOverlap || ref.empty())
                continue;
            const XMat<Complex> X1 = centred(mem.Buf(1), ref), X2 = centred(mem.Buf(2), cur);
            const double cross = (X2.array().conjugate() * X1.array()).sum().real();
            // Normalised cross-correlation: the real part of the sum of conj(X2)·X1, divided by
            // the product of both rows' root energies.
            rho(s + S, 0) = cross / std::sqrt(X1.cwiseAbs2().sum() * X2.cwiseAbs2().sum());
        }
        const auto [best, at] = max_index(rho);
        const double meanAbs = rho.cwiseAbs().mean();
        // A window is kept only if its best ρ reaches t1 and also exceeds the mean |ρ| by the
        // factor 1 + t2; this rejects flat correlation curves.
        if (best >= p.t1 && best >= (1 + p.t2) * meanAbs) {
            keptCentres.push_back(x);
            // at is read as 1-based, so at = S + 1 means no shift: with S = 4, at = 6 and p3 = 0.5
            // give a shift of 0.5.
            keptShifts.push_back((static_cast<double>(at) - static_cast<double>(S) - 1) * p.p3);
        }
    }
    if (keptCentres.empty())
        return rs;

    // The first and last kept shifts are repeated at the row's ends a1 and a2, so every frame of
    // the row lies between knots.
    XMat<double> knots(1, static_cast<Index>(keptCentres.size()) + 2), values(1, knots.size());
    knots(0, 0) = a1;
    values(0, 0) = keptShifts.front();
    for (std::size_t i = 0; i < keptCentres.size(); ++i) {
        knots(0, static_cast<Index>(i) + 1) = keptCentres[i];
        values(0, static_cast<Index>(i) + 1) = keptShifts[i];
    }
    knots(0, knots.size() - 1) = a2;
    values(0, values.size() - 1) = keptShifts.back();
    // The interpolation walks its points upwards: a row scanned towards
    // decreasing u is evaluated in reverse.
    const bool reversed = u[static_cast<std::size_t>(frames.front())] > u[static_cast<std::size_t>(frames.back())];
    XMat<double> at(1, static_cast<Index>(frames.size()));
    for (std::size_t i = 0; i < frames.size(); ++i)
        at(0, static_cast<Index>(i)) = u[static_cast<std::size_t>(reversed ? frames[frames.size() - 1 - i] : frames[i])];
    const XMat<double> shift = interp1(knots, values, at);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Index f = reversed ? frames[frames.size() - 1 - i] : frames[i];
        // Each frame moves back by its shift along the first movement axis; only this row's
        // trajectory rows change.
        T.row(f) -= shift(0, static_cast<Index>(i)) * movementAxes.row(0);
    }
    return rs;
}
