#include <cmath>
#include <complex>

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

} // namespace

std::pair<XMat<double>, XMat<double>> calcAmpAndCohFactPerHyp(const XMat<C>& vals,
                                                             const struct_GeneratedData& GeneratedData)
{
    const Eigen::Index H = vals.cols();
    XMat<double> A = XMat<double>::Zero(1, H);
    XMat<double> B = XMat<double>::Zero(1, H);
    for (const struct_groups& g : GeneratedData.groups) {
        const XMat<double>& idx = g.org_pairs_ind;
        if (idx.size() == 0)
            continue;
        for (Eigen::Index k = 0; k < idx.size(); ++k) {
            const double row = idx.data()[k];
            if (!(row >= 1 && row <= static_cast<double>(vals.rows())))
                throw MatlabError("calcAmpAndCohFactPerHyp: a group names a pair that was not evaluated");
        }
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
    for (Eigen::Index h = 0; h < H; ++h) {
        amp(0, h) = std::sqrt(A(0, h));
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
    static const KeywordUser& methods = KeywordTables::user("calcWinHypothesis");
    const int method = methods.require(Cfg.SingleTargetEst.win_hypothesis_calc_method);
    if (vals.cols() == 0)
        throw MatlabError("calcWinHypothesis: no hypothesis to score");
    if (method == 26) {
        XMat<double> mag(1, vals.cols());
        for (Eigen::Index h = 0; h < vals.cols(); ++h)
            mag(0, h) = std::abs(vals.col(h).sum());
        const Eigen::Index win = firstMaximum(mag);
        const C s = vals.col(win - 1).sum();
        const double N = static_cast<double>(vals.rows());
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
    return {static_cast<double>(win), C(amp(0, win - 1), 0), coh(0, win - 1)};
}
