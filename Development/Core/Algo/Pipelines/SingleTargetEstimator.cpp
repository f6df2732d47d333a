/*
 * Finds the single pipe hypothesis that best matches a frame, over a grid of angle, distance from
 * the search center and height. Each axis is a first:step:last range taken from PipeSearchRegion.
 * With rebuild set, PathEstimator's pipe model gives the pair-to-hypothesis delay table, which is
 * stored in data.SingleTargetEst with a priority mask. Scoring reads both back, so a rebuild must
 * have run for the current grid and pairs before a frame with signals is scored. Each hypothesis
 * scores the coherent sum over pairs of the signals sampled at its delays, and the largest
 * magnitude wins.
 */
#include "Core/Algo/Source/Pipelines.h"

#include <cmath>

#include "Core/Algo/Pipelines/PipelineSteps.h"
#include "Core/Algo/Source/Runtime.h"

namespace Xalgo {

namespace {

XMatD Range(const XMatD& region, Eigen::Index row)
{
    // Values from column 0 to column 2 in steps of column 1 of the given row.
    return XMatD(colon(region(row, 0), region(row, 1), region(row, 2)));
}

}  // namespace

struct_TmpSingleTargetEst SingleTargetEstimator(const XMatC& signals, const XMatD&, const struct_Cfg& cfg,
                                                struct_GeneratedData& data, const struct_C& constants, bool rebuild)
{
    const struct_SingleTargetEst& ste = cfg.SingleTargetEst;
    struct_TmpSingleTargetEst est;
    // Without scoring the numbers read as nothing found.
    est.XY_Angle = est.XY_DistFromCenter = est.Z = est.CoherentFactor = 0.0;
    if (!ste.Enable) {
        est.Type = std::string(1, static_cast<char>(0xFF));
        return est;
    }
    if (ste.TargetTypes != 1.0)
        error("Currently supporting only pipes - Cfg.SingleTargetEst.TargetTypes = [1]");
    const XMatD& R = ste.PipeSearchRegion;
    if (R.rows() < 3 || R.cols() < 3)
        error("SingleTargetEst.PipeSearchRegion needs 3 rows of (first, step, last), it is " +
              std::to_string(R.rows()) + "x" + std::to_string(R.cols()));
    const XMatD zr = Range(R, 0), dr = Range(R, 1), ar = Range(R, 2);
    const Eigen::Index nd = dr.size(), nz = zr.size(), na = ar.size();
    // Hypotheses are ordered with distance fastest, then height, then angle.
    const Eigen::Index H = nd * nz * na;
    const XMatD& xy = ste.PipeXYSearchRegion;
    const bool region = xy.size() > 0;
    if (region && xy.size() < 4)
        error("SingleTargetEst.PipeXYSearchRegion needs four values, it has " + std::to_string(xy.size()));
    // The search center is the middle of the first two values and of the last two. Without a
    // region it is the origin.
    const double cx = region ? (xy(0) + xy(1)) / 2 : 0.0;
    const double cy = region ? (xy(2) + xy(3)) / 2 : 0.0;
    const Eigen::Index P = data.Ants_Tx_Rx_Pairs.rows();

    if (rebuild) {
        XMatD T = XMatD::Zero(P, H);
        data.SingleTargetEst.priority_vect = XMatD::Ones(1, H);
        if (H > 0) {
            struct_TargetModel pipe;
            pipe.Type = "Pipe";
            Eigen::Index c = 0;
            for (Eigen::Index k = 0; k < na; ++k) {
                const double theta = ar(k);
                pipe.PipeOrientation.resize(1, 3);
                // The pipe axis lies in the xy plane, perpendicular to the radial direction (cos,
                // sin) at theta. Each hypothesis is therefore a pipe crossing that ray at distance
                // dr.
                pipe.PipeOrientation << std::sin(theta), -std::cos(theta), 0.0;
                XMatD X(1, static_cast<std::uint64_t>(nd * nz)), Y(X), Z(X);
                for (Eigen::Index j = 0; j < nz; ++j)
                    for (Eigen::Index i = 0; i < nd; ++i) {
                        const Eigen::Index q = i + nd * j;
                        X(q) = std::cos(theta) * dr(i) + cx;
                        Y(q) = std::sin(theta) * dr(i) + cy;
                        Z(q) = zr(j);
                    }
                const struct_pair_to_voxel_path path =
                    PathEstimator(static_cast<double>(data.Ants_Locations.rows()), static_cast<double>(X.size()), X,
                                  Y, Z, cfg, data, constants, &pipe);
                if (region)
                    data.SingleTargetEst.priority_vect.middleCols(c, X.size()) = CheckIfHypInXySearchRegion(X, Y, xy);
                // Each angle fills the next nd * nz columns, matching the order decoded from b
                // below.
                T.middleCols(c, path.Ts_pair_to_voxel.cols()) = path.Ts_pair_to_voxel;
                c += path.Ts_pair_to_voxel.cols();
            }
        }
        data.SingleTargetEst.ts_mat = T;
    }
    // Without signals only the table work is done.
    if (signals.rows() == 0 || signals.cols() == 0)
        return est;
    const XMatD& T = data.SingleTargetEst.ts_mat;
    // Scoring needs a table of this grid and these pairs; an empty grid has
    // nothing to score.
    if (T.rows() != P || T.cols() != H || signals.rows() != P)
        error("The pipe delay table holds " + std::to_string(T.rows()) + "x" + std::to_string(T.cols()) +
              " delays for " + std::to_string(signals.rows()) + " pairs and " + std::to_string(H) + " hypotheses");
    if (H == 0)
        return est;
    const XMatD& priority = data.SingleTargetEst.priority_vect;
    // Delays outside a pair's signal sample nothing for that pair.
    const XMatC V = Func_CalcSignalValueInTime_AllPairs(signals, T, true);
    XMatC S = V.colwise().sum();
    if (region)
        for (Eigen::Index h = 0; h < H; ++h)
            S(h) *= priority(h);
    Eigen::Index b = 0;
    // Largest magnitude wins. Ties keep the earlier hypothesis, and all-zero scores pick
    // hypothesis 0.
    for (Eigen::Index h = 1; h < H; ++h)
        if (std::abs(S(h)) > std::abs(S(b)))
            b = h;
    // Decodes b = i + nd*j + nd*nz*k. With nd = 4 and nz = 3, b = 17 gives i = 1, j = 1 and k = 1.
    const Eigen::Index i = b % nd, j = (b / nd) % nz, k = b / (nd * nz);
    est.Type = "Pipe";
    est.XY_Angle = ar(k);
    est.XY_DistFromCenter = dr(i);
    est.Z = zr(j);
    est.XY_Center.resize(1, 2);
    est.XY_Center << cx, cy;
    est.Amplitude = S(b);
    // Without priority scaling this is at most 1, and it reaches 1 when all pairs give the same
    // value. An all-zero column gives 0/0.
    est.CoherentFactor = std::abs(S(b)) / std::sqrt(static_cast<double>(P) * V.col(b).squaredNorm());
    if (ste.DebugMode)
        error("Not supported in current Zevide2D implementation");
    return est;
}

}  // namespace Xalgo
