/*
 * Estimates the single pipe that best explains one measurement by testing a grid of hypotheses.
 * hypothesesOf turns the configured search ranges into a pipe grid (height, offset, angle, tilt)
 * and a point grid. buildDelayTable runs only while GeneratedData.SingleTargetEst.isInit is 0; it
 * asks PathEstimator for each antenna pair's delay to each hypothesis and caches the table.
 * SingleTargetEstimator then samples the selected pairs' time signals at those delays and scores
 * every hypothesis with calcWinHypothesis. It decodes the winning column back into pipe parameters
 * and cuts the pipe to its two crossings with the arena box; a winning point hypothesis ends in an
 * error.
 */
#include <cmath>
#include <complex>

#include <string>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using C = std::complex<double>;

// 1-based position of the first maximum: only a strictly greater value moves it,
// so a NaN never wins unless it comes first.
Eigen::Index firstMaximum(const XMat<double>& v)
{
    Eigen::Index best = 0;
    for (Eigen::Index h = 1; h < v.size(); ++h)
        if (v.data()[h] > v.data()[best])
            best = h;
    return best + 1;
}

// colon(start, step, stop)
std::vector<double> range(double start, double step, double stop)
{
    std::vector<double> v;
    // As with colon, a zero step, a NaN end or a step pointing away from stop gives an empty list.
    if (!(step != 0) || std::isnan(start) || std::isnan(stop) || (step > 0 && stop < start) ||
        (step < 0 && stop > start))
        return v;
    // The 1e-10 slack keeps the last point from being lost to rounding: (0.3 - 0) / 0.1 is
    // 2.9999999999999996, which this slack floors to 3, giving 0, 0.1, 0.2 and 0.3.
    const double n = std::floor((stop - start) / step + 1e-10);
    for (double k = 0; k <= n; ++k)
        v.push_back(start + k * step);
    return v;
}

XMat<double> rowOf(const std::vector<double>& v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

struct Hypotheses {
    std::vector<double> z, off, ang, rot; // pipe ranges
    std::vector<double> x, y, pz;         // point grid
    double nPipe = 0, nPoint = 0;
    // total is the column count of the delay table, with pipe hypotheses first and point
    // hypotheses after them.
    double total() const { return nPipe + nPoint; }
};

Hypotheses hypothesesOf(const struct_Cfg& Cfg)
{
    Hypotheses h;
    const struct_SingleTargetEst& c = Cfg.SingleTargetEst;
    // has tests whether a code appears in TargetTypes; code 1 enables the pipe ranges and code 3
    // the point grid.
    const auto has = [&](double code) {
        return std::any_of(c.TargetTypes.data(), c.TargetTypes.data() + c.TargetTypes.size(),
                           [code](double t) { return t == code; });
    };
    if (has(1)) {
        const XMat<double>& R = c.PipeSearchRegion;
        if (R.rows() < 4 || R.cols() < 3)
            throw MatlabError("SingleTargetEstimator: Cfg.SingleTargetEst.PipeSearchRegion needs 4 rows of start, "
                              "step and stop");
        // The rows of PipeSearchRegion hold start, step and stop for height, offset, angle and
        // tilt, in that order.
        h.z = range(R(0, 0), R(0, 1), R(0, 2));
        h.off = range(R(1, 0), R(1, 1), R(1, 2));
        h.ang = range(R(2, 0), R(2, 1), R(2, 2));
        h.rot = range(R(3, 0), R(3, 1), R(3, 2));
        // E.g. 5 heights, 4 offsets, 3 angles and 2 tilts give 120 pipe hypotheses.
        h.nPipe = double(h.z.size() * h.off.size() * h.ang.size() * h.rot.size());
    }
    if (has(3)) {
        const XMat<double>& a = Cfg.Arena.axis;
        if (a.size() < 6)
            throw MatlabError("SingleTargetEstimator: Cfg.Arena.axis needs 6 values");
        // Arena.axis holds the lower and upper bounds of x, y and z in pairs, stepped by the arena
        // resolutions.
        h.x = range(a.data()[0], Cfg.Arena.xi_res, a.data()[1]);
        h.y = range(a.data()[2], Cfg.Arena.yi_res, a.data()[3]);
        h.pz = range(a.data()[4], Cfg.Arena.zi_res, a.data()[5]);
        h.nPoint = double(h.x.size() * h.y.size() * h.pz.size());
    }
    return h;
}

void buildDelayTable(const Hypotheses& h, const struct_Cfg& Cfg, struct_GeneratedData& GeneratedData,
                     const struct_C& C)
{
    struct_SingleTargetEst& g = GeneratedData.SingleTargetEst;
    const Eigen::Index nPairs = GeneratedData.Ants_Tx_Rx_Pairs.rows();
    const double nAnts = static_cast<double>(GeneratedData.Ants_Locations.rows());
    const auto nPipe = static_cast<Eigen::Index>(h.nPipe);
    // ts has one row per pair and one column per hypothesis, with the pipe columns first.
    XMat<double> ts = XMat<double>::Zero(nPairs, static_cast<Eigen::Index>(h.total()));
    g.pipe_angle_vect = XMat<double>::Zero(1, nPipe);
    g.priority_vect = XMat<double>::Ones(1, static_cast<Eigen::Index>(h.total()));
    // Writes a block of path columns; a single value fills its whole column.
    const auto place = [&](const XMat<double>& T, Eigen::Index col, Eigen::Index m) {
        if (T.size() == 1) {
            ts.col(col).setConstant(T(0, 0));
            return;
        }
        if (T.rows() != nPairs || T.cols() != m)
            throw MatlabError("SingleTargetEstimator: the path estimator's delays do not match the pairs and points");
        ts.middleCols(col, m) = T;
    };
    if (nPipe > 0) {
        struct_TargetModel model;
        model.Type = "Pipe";
        // Each tilt and angle combination is one PathEstimator call over a block of every height
        // and offset. The column order (tilt, then angle, then height, with offset fastest) is the
        // order SingleTargetEstimator decodes.
        const auto nBlock = static_cast<Eigen::Index>(h.off.size() * h.z.size());
        Eigen::Index col = 0;
        for (double rho : h.rot)
            for (double alpha : h.ang) {
                // At zero tilt the pipe is horizontal and at right angles to its offset direction
                // (cos alpha, sin alpha); a tilt rho lifts it by sin rho.
                model.PipeOrientation = rowOf({std::cos(rho) * std::sin(alpha), -std::cos(rho) * std::cos(alpha),
                                               std::sin(rho)});
                XMat<double> X(1, nBlock), Y(1, nBlock), Z(1, nBlock);
                Eigen::Index n = 0;
                for (double z : h.z)
                    for (double off : h.off) {
                        X(0, n) = std::cos(alpha) * off;
                        Y(0, n) = std::sin(alpha) * off;
                        Z(0, n) = z;
                        ++n;
                    }
                const struct_local_pair_to_voxel_path path =
                    PathEstimator(nAnts, double(nBlock), X, Y, Z, Cfg, GeneratedData, C, model);
                // A scalar result takes one column; otherwise the block is as wide as the returned
                // delays.
                const Eigen::Index m = path.Ts_pair_to_voxel.size() == 1 ? 1 : path.Ts_pair_to_voxel.cols();
                place(path.Ts_pair_to_voxel, col, m);
                // pipe_angle_vect records the angle alpha of each column just written.
                g.pipe_angle_vect.middleCols(col, m).setConstant(alpha);
                col += m;
            }
    }
    if (h.nPoint > 0) {
        struct_TargetModel model;
        model.Type = "GenericReflector";
        const auto n = static_cast<Eigen::Index>(h.nPoint);
        XMat<double> X(1, n), Y(1, n), Z(1, n);
        Eigen::Index v = 0;
        // The point grid runs with x fastest, then y, then z.
        for (double z : h.pz)
            for (double y : h.y)
                for (double x : h.x) {
                    X(0, v) = x;
                    Y(0, v) = y;
                    Z(0, v) = z;
                    ++v;
                }
        const struct_local_pair_to_voxel_path path =
            PathEstimator(nAnts, double(n), X, Y, Z, Cfg, GeneratedData, C, model);
        // Point columns start right after the nPipe pipe columns.
        place(path.Ts_pair_to_voxel, nPipe, n);
    }
    const std::string& tag = Cfg.SingleTargetEst.UseOnlyGroupTag;
    // Without a group tag, every pair row is kept and PairRange lists 1 to the number of pairs.
    if (tag.empty()) {
        g.PairRange = XMat<double>(1, ts.rows());
        for (Eigen::Index r = 0; r < ts.rows(); ++r)
            g.PairRange(0, r) = double(r + 1);
    } else {
        // Group tags are compared ignoring case.
        const auto same = [&](const std::string& a) {
            return a.size() == tag.size() && std::equal(a.begin(), a.end(), tag.begin(), [](char l, char r) {
                       return std::tolower(static_cast<unsigned char>(l)) == std::tolower(static_cast<unsigned char>(r));
                   });
        };
        const auto found = std::find_if(GeneratedData.groups.begin(), GeneratedData.groups.end(),
                                        [&](const struct_groups& gr) { return same(gr.Tag); });
        if (found == GeneratedData.groups.end()) {
            const std::string text = "Group Cfg.SingleTargetEst.UseOnlyGroupTag=" + tag + " not found";
            throw MatlabError(text.c_str());
        }
        // Rows of ts are narrowed to the group's 1-based pair indices, in the group's order.
        // PairRange keeps those indices so that signal rows can be picked to match.
        XMat<double> rows = found->org_pairs_ind;
        XMat<double> picked(rows.size(), ts.cols());
        for (Eigen::Index r = 0; r < rows.size(); ++r) {
            const double at = rows.data()[r];
            if (!(at >= 1 && at <= double(ts.rows())))
                throw MatlabError("SingleTargetEstimator: the group names a pair beyond the pair list");
            picked.row(r) = ts.row(static_cast<Eigen::Index>(at) - 1);
        }
        g.PairRange = XMat<double>(1, rows.size());
        std::copy(rows.data(), rows.data() + rows.size(), g.PairRange.data());
        ts = picked;
    }
    g.ts_mat = ts;
    // Marks the table as built so later calls reuse it.
    g.isInit = 1;
}

// Each pair's signal at each delay; a delay without both of its samples in the
// signal contributes nothing.
XMat<C> sampleSignals(const XMat<C>& sig, const XMat<double>& ts)
{
    XMat<double> at = ts;
    XMat<bool> outside(ts.rows(), ts.cols(), false);
    const double T = static_cast<double>(sig.cols());
    for (Eigen::Index v = 0; v < at.size(); ++v) {
        // Both samples floor(t) and floor(t)+1 must exist: with 100 samples, 99.7 passes but 100.2
        // does not. Delays out of range are sent as 1, and their results are zeroed afterwards.
        const double f = std::floor(at.data()[v]);
        if (!(f >= 1 && f + 1 <= T)) {
            outside.data()[v] = true;
            at.data()[v] = 1;
        }
    }
    XMat<C> vals = Mex_CalcSignalValueInTime_AllPairs(sig, at);
    for (Eigen::Index v = 0; v < vals.size(); ++v)
        if (outside.data()[v])
            vals.data()[v] = 0;
    return vals;
}

} // namespace

std::pair<XMat<double>, XMat<double>> calcAmpAndCohFactPerHyp(const XMat<C>& vals,
                                                             const struct_GeneratedData& GeneratedData)
{
    // Summed over groups per hypothesis: A adds each group's coherent power |Σv|² / Np, and B adds
    // its total power Σ|v|².
    const Eigen::Index H = vals.cols();
    XMat<double> A = XMat<double>::Zero(1, H);
    XMat<double> B = XMat<double>::Zero(1, H);
    for (const struct_groups& g : GeneratedData.groups) {
        const XMat<double>& idx = g.org_pairs_ind;
        if (idx.size() == 0)
            continue;
        for (Eigen::Index k = 0; k < idx.size(); ++k) {
            const double row = idx.data()[k];
            // Group indices are 1-based rows of vals and are all checked before any is used.
            if (!(row >= 1 && row <= static_cast<double>(vals.rows())))
                throw MatlabError("calcAmpAndCohFactPerHyp: a group names a pair that was not evaluated");
        }
        // Np is the length of the index list, taken as its longer side.
        const double Np = static_cast<double>(std::max(idx.rows(), idx.cols()));
        for (Eigen::Index h = 0; h < H; ++h) {
            C sum = 0;
            double power = 0;
            for (Eigen::Index k = 0; k < idx.size(); ++k) {
                const C v = vals(static_cast<Eigen::Index>(idx.data()[k]) - 1, h);
                sum += v;
                power += std::norm(v);
            }
            A(0, h) += std::norm(sum) / Np;
            B(0, h) += power;
        }
    }
    XMat<double> amp(1, H), coh(1, H);
    // E.g. one group of two pairs with values 1 and 1 gives A = 2, B = 2, coherence 1 and
    // amplitude about 1.41; values 1 and -1 give A = 0 and coherence 0.
    for (Eigen::Index h = 0; h < H; ++h) {
        amp(0, h) = std::sqrt(A(0, h));
        // A hypothesis with no power in any group gets coherence 0 in place of 0/0.
        if (B(0, h) == 0) {
            A(0, h) = 0;
            B(0, h) = 1;
        }
        coh(0, h) = std::sqrt(A(0, h) / B(0, h));
    }
    return {amp, coh};
}

std::tuple<double, C, double> calcWinHypothesis(const XMat<C>& vals, const struct_GeneratedData& GeneratedData,
                                                const struct_Cfg& Cfg)
{
    // The configured method name is mapped to a code through this function's keyword table, which
    // is looked up only once.
    static const KeywordUser& methods = KeywordTables::user("calcWinHypothesis");
    const int method = methods.require(Cfg.SingleTargetEst.win_hypothesis_calc_method);
    if (vals.cols() == 0)
        throw MatlabError("calcWinHypothesis: no hypothesis to score");
    // Code 26 scores each hypothesis by the magnitude of the plain sum over all pairs.
    if (method == 26) {
        XMat<double> mag(1, vals.cols());
        for (Eigen::Index h = 0; h < vals.cols(); ++h)
            mag(0, h) = std::abs(vals.col(h).sum());
        const Eigen::Index win = firstMaximum(mag);
        const C s = vals.col(win - 1).sum();
        const double N = static_cast<double>(vals.rows());
        // The coherent factor is 1 when all N values share magnitude and phase; e.g. values 1, 1
        // and -1 give 1 / sqrt(3 × 3) = 1/3. The winner's index is 1-based.
        const double coherent = std::abs(s) / std::sqrt(N * vals.col(win - 1).cwiseAbs2().sum());
        return {static_cast<double>(win), s, coherent};
    }
    // The grouped method numbers rows over the full pair list; a list cut down to
    // one group would be addressed out of place.
    if (!Cfg.SingleTargetEst.UseOnlyGroupTag.empty())
        throw MatlabError("calcWinHypothesis: SingleTargetEst.UseOnlyGroupTag cannot be used with "
                          "SingleTargetEst.win_hypothesis_calc_method \"non_coherent_weighted_sum_groups\"");
    const auto [amp, coh] = calcAmpAndCohFactPerHyp(vals, GeneratedData);
    const Eigen::Index win = firstMaximum(amp);
    // The grouped method returns the winning amplitude as a complex value with zero imaginary
    // part.
    return {static_cast<double>(win), C(amp(0, win - 1), 0), coh(0, win - 1)};
}

std::tuple<struct_SingleTargetEstResult, struct_GeneratedData&>
SingleTargetEstimator(const XMat<struct_avgMeasurements>& Measurements, double msrIndex, const struct_Cfg& Cfg,
                      struct_GeneratedData& GeneratedData, const struct_C& Const)
{
    struct_SingleTargetEstResult result;
    // When disabled, a default result is returned and GeneratedData is left untouched.
    if (!Cfg.SingleTargetEst.Enable)
        return {result, GeneratedData};
    const Hypotheses h = hypothesesOf(Cfg);
    // The memory estimate is pairs times hypotheses divided by 90, compared with the KB limit;
    // e.g. 900 pairs and 1000 hypotheses give 10000.
    const double est = static_cast<double>(GeneratedData.Ants_Tx_Rx_Pairs.rows()) * h.total() / 90;
    if (est >= Cfg.Common.voxelPreCalculateMemoryKB)
        throw MatlabError("Estimated memory for single-target estimator data preparations is too big. Consider "
                          "changing the resolution or increase Cfg.Common.voxelPreCalculateMemoryKB.");
    if (h.total() == 0)
        throw MatlabError("SingleTargetEstimator: the search ranges give no hypothesis");
    struct_SingleTargetEst& g = GeneratedData.SingleTargetEst;
    // The table is built only once. After that it is only checked against the current ranges, so
    // ranges that change its size throw below.
    if (g.isInit == 0)
        buildDelayTable(h, Cfg, GeneratedData, Const);
    const XMat<double>& ts = g.ts_mat;
    if (ts.cols() != static_cast<Eigen::Index>(h.total()) || ts.rows() != g.PairRange.size())
        throw MatlabError("SingleTargetEstimator: the delay table does not match the search ranges");

    struct_FreqToTime& f2t = GeneratedData.FreqToTime;
    f2t.TimeSignalsRequired = true;
    XMat<double>& bounds = GeneratedData.DelayBounds;
    if (bounds.size() < 2)
        throw MatlabError("SingleTargetEstimator: GeneratedData.DelayBounds needs a lower and an upper bound");
    // DelayBounds only ever widen. Delays are divided by Fs, and the upper bound reaches two
    // samples past the largest delay.
    const double hi = (ts.maxCoeff() + 2) / f2t.Fs;
    if (hi > bounds.data()[1])
        bounds.data()[1] = hi;
    const double lo = ts.minCoeff() / f2t.Fs;
    if (lo < bounds.data()[0])
        bounds.data()[0] = lo;

    // With no measurements, the preparation above still takes effect and the result stays default.
    if (Measurements.rows() == 0 || Measurements.cols() == 0)
        return {result, GeneratedData};

    // msrIndex is truncated and used as a 1-based position in the buffer.
    const double at = std::trunc(msrIndex);
    if (!(at >= 1 && at <= static_cast<double>(Measurements.size())))
        throw MatlabError("SingleTargetEstimator: the measurement index is outside the buffer");
    const XMat<C>& S = Measurements.data()[static_cast<Eigen::Index>(at) - 1].S_mat_td;
    // sig holds the PairRange rows of S_mat_td, so its rows line up with the rows of ts.
    XMat<C> sig(g.PairRange.size(), S.cols());
    for (Eigen::Index r = 0; r < g.PairRange.size(); ++r) {
        const double row = g.PairRange.data()[r];
        if (!(row >= 1 && row <= static_cast<double>(S.rows())))
            throw MatlabError("SingleTargetEstimator: the time signals hold fewer pairs than the delay table");
        sig.row(r) = S.row(static_cast<Eigen::Index>(row) - 1);
    }
    const auto [winIdx, amplitude, coherence] = calcWinHypothesis(sampleSignals(sig, ts), GeneratedData, Cfg);
    result.Amplitude = amplitude;
    result.CoherentFactor = coherence;
    // Only the first nPipe columns decode into pipe parameters; a winning point hypothesis throws.
    if (!(winIdx <= h.nPipe))
        throw MatlabError("internal error");
    // Offset fastest, then height, angle and tilt.
    auto k = static_cast<std::size_t>(winIdx) - 1;
    // E.g. with 3 offsets, 4 heights and 2 angles, winner 20 gives k 19: offset 1, then k 6 gives
    // height 2, then k 1 gives angle 1 and tilt 0 (all 0-based).
    const std::size_t iOff = k % h.off.size();
    k /= h.off.size();
    const std::size_t iZ = k % h.z.size();
    k /= h.z.size();
    const std::size_t iAng = k % h.ang.size();
    const std::size_t iRot = k / h.ang.size();
    result.Type = "Pipe";
    result.Rotation_wrt_XY = h.rot[iRot];
    result.XY_Angle = h.ang[iAng];
    result.XY_DistFromCenter = h.off[iOff];
    result.Z = h.z[iZ];
    // The point on the pipe and its direction are rebuilt exactly as in buildDelayTable, then cut
    // to the arena.
    const double d = result.XY_DistFromCenter, a = result.XY_Angle, rho = result.Rotation_wrt_XY;
    result.points = convertPipeTo2Points(rowOf({d * std::cos(a), d * std::sin(a), result.Z}),
                                         rowOf({std::cos(rho) * std::sin(a), -std::cos(rho) * std::cos(a),
                                                std::sin(rho)}),
                                         Cfg.Arena.axis);
    return {result, GeneratedData};
}
