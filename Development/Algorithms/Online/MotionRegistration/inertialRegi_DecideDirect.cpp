/*
 * Picks one movement hypothesis from a grid of path LLRs and lets an externally reported direction
 * override it. The grid has one row per movement axis and one column per sense, and candidates are
 * 1-based column-major indices into it. When several candidates remain and every axis has some
 * entry above threshold, adjustedLLRs first raises each axis's best sense by where its traced lags
 * lie in that axis's lag range. The highest-valued candidate then wins. The user override runs
 * after that choice and can replace it.
 */
#include <cmath>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"

namespace {

enum Direction { kRight = 28, kLeft, kUp, kDown };

// Mean of a matrix along MATLAB's default dimension, which must leave one value.
double meanGain(const XMat<double>& g)
{
    // An empty gain gives NaN instead of throwing; a 1 x n or n x 1 gain gives its mean, so a 1 x
    // 1 gain is itself.
    if (g.size() == 0)
        return std::nan("");
    if (g.rows() != 1 && g.cols() != 1)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    return g.mean();
}

// Bias of each axis towards its better sense, by how high its valid traced
// lags lie within the axis's lag range.
XMat<double> adjustedLLRs(const XMat<double>& pathLLRs, const struct_regState& rs, double detectionDelay,
                          const struct_GeneratedData& gd, const struct_Cfg& Cfg)
{
    const Eigen::Index N = pathLLRs.rows();
    // Per row, the largest path LLR and the 1-based column of its sense.
    const auto [best, bestSense] = min_max_c(pathLLRs, "max", 2);
    XMat<double> bias(N, 1, 0.0);
    for (Eigen::Index i = 0; i < N; ++i) {
        const auto c = static_cast<std::size_t>(bestSense(i, 0));
        // 0-based column-major index of (axis i, sense c) into the trackers, laid out as an
        // N-by-senses grid; e.g. N = 2, i = 1, c = 2 gives 3.
        const std::size_t cell = static_cast<std::size_t>(i) + (c - 1) * static_cast<std::size_t>(N);
        if (cell >= rs.Viterbi.size())
            throw MatlabError("Expecting a lag tracker for every movement axis and sense!!!");
        const auto [lags, valid] = regiViterbi_getEstimatedLags(rs.Viterbi[cell], detectionDelay, Cfg);
        // An axis with no valid traced lag keeps a bias of 0.
        if (!valid.any())
            continue;
        const XMat<double>& maxLags = gd.inertialReg.maxLag;
        const XMat<double>& minLags = gd.inertialReg.minLag;
        if (maxLags.size() <= i || minLags.size() <= i)
            throw MatlabError("Expecting minLag and maxLag for every movement axis!!!");
        const double maxLag = maxLags.data()[i], minLag = minLags.data()[i];
        if (!(maxLag > minLag))
            throw MatlabError("We expected maxLag > minLag!!!");
        const double gain = meanGain(Cfg.InertialRegistration.LLR_gain);
        // Each valid lag adds its normalised place in [minLag, maxLag] times the gain: minLag 2,
        // maxLag 10, lags 6 and 10 with gain 1 add 0.5 + 1 = 1.5.
        for (Eigen::Index n = 0; n < valid.size(); ++n)
            if (valid.data()[n])
                bias(i, 0) += (lags.data()[n] - minLag) / (maxLag - minLag) * gain;
    }
    XMat<double> adjusted = pathLLRs;
    for (Eigen::Index i = 0; i < N; ++i)
        adjusted(i, static_cast<Eigen::Index>(bestSense(i, 0)) - 1) += bias(i, 0);
    return adjusted;
}

} // namespace

std::tuple<XMat<double>&, struct_regState&>
inertialRegi_DecideDirect(XMat<double>& candidates, const XMat<double>& pathLLRs, const XMat<bool>& aboveThreshold,
                          struct_regState& regState, const XMat<double>&, double detectionDelay,
                          const struct_GeneratedData& GeneratedData, const struct_Cfg& Cfg)
{
    const Eigen::Index N = aboveThreshold.rows();
    if (pathLLRs.rows() != N || pathLLRs.cols() != aboveThreshold.cols())
        throw MatlabError("Expecting path LLRs of the hypothesis grid's size!!!");
    for (Eigen::Index k = 0; k < candidates.size(); ++k) {
        const double h = candidates.data()[k];
        // Each candidate must be a whole number from 1 to the grid's element count; the negated
        // test also rejects NaN.
        if (!(h >= 1) || h > static_cast<double>(pathLLRs.size()) || h != std::floor(h))
            throw MatlabError("Expecting candidates within the hypothesis grid!!!");
    }
    // With one candidate or none, the list passes unchanged to the override.
    if (candidates.size() > 1) {
        // The biased values are used only when every axis has at least one entry above threshold.
        const bool everyRowAbove = aboveThreshold.rowwise().any().all();
        const XMat<double> adjusted =
            everyRowAbove ? adjustedLLRs(pathLLRs, regState, detectionDelay, GeneratedData, Cfg) : pathLLRs;
        XMat<double> values(candidates.rows(), candidates.cols());
        for (Eigen::Index k = 0; k < candidates.size(); ++k)
            values.data()[k] = adjusted.data()[static_cast<Eigen::Index>(candidates.data()[k]) - 1];
        // max_index reports a 1-based position into values, hence at - 1; the winner becomes the
        // single 1 x 1 result.
        const auto [value, at] = max_index(values);
        candidates = XMat<double>(1, 1, candidates.data()[at - 1]);
    }

    const struct_DetectMovement& dm = Cfg.InertialRegistration.DetectMovement;
    std::string& direction = regState.ExtMotionDetect.direction;
    // With the override disabled or no external direction, the chosen candidate stands.
    if (!dm.OverrideByUserEnable || direction.empty())
        return {candidates, regState};
    const int code = KeywordTables::user("inertialRegi_DecideDirect").require(direction);
    // Right and left select axis row 0, up and down row 1; right and up select sense column 0,
    // left and down column 1.
    const Eigen::Index row = code == kRight || code == kLeft ? 0 : 1;
    const Eigen::Index col = code == kRight || code == kUp ? 0 : 1;
    const XMat<double>& fact = dm.OverrideByUserLlrThreshFact;
    if (fact.rows() < 2 || fact.cols() < 2)
        throw MatlabError("Expecting OverrideByUserLlrThreshFact of at least 2 x 2!!!");
    if (row >= N || pathLLRs.cols() < 2)
        throw MatlabError("Expecting a movement axis for the external direction!!!");
    const double threshold = regiViterbi_getThreshold(fact(row, col), Cfg);
    // The direction's own LLR must reach its scaled threshold. It then replaces the choice with
    // that cell's 1-based index, e.g. N = 2 and left (row 0, column 1) gives 3; otherwise the
    // earlier choice stays.
    if (pathLLRs(row, col) >= threshold)
        candidates = XMat<double>(1, 1, static_cast<double>(row + col * N + 1));
    // The direction persists over calls until the global detector reports the end of a motion. It
    // is cleared then whether or not it was applied.
    if (regState.GlobalMotionDetect.endMotion)
        direction.clear();
    return {candidates, regState};
}
