/*
 * Updates running per-pair, per-frequency moments for one symmetric group of measured pairs. It
 * then mixes the group's first moments into one leakage estimate per pair and scores how well that
 * estimate fits. onlineGroupLeakage checks the group's 1-based rows against the measurement and
 * creates the moment matrices in OL on first use. It updates the moments with rate r and asks
 * weightsOf for an n x n mixing matrix chosen by a configured keyword. It stores each pair's
 * weight row in OL.pair_weights and returns the mixed estimate with a quality in dB. Once the
 * moment matrices exist, every later measurement must have the same shape.
 */
#include <cmath>
#include <complex>
#include <cstdio>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Cx = std::complex<double>;

// The values must match the codes that KeywordTables returns for the configured method name;
// EqualGain follows as 27.
enum Weighting { MrcPerGroup = 26, EqualGain };

// Combining weights of a group of n pairs. An unknown method gets no weights at
// all: the group then estimates no leakage and nothing is subtracted for it.
Eigen::MatrixXd weightsOf(int method, Eigen::Index n, double s, double s2, double N)
{
    const double dn = static_cast<double>(n);
    // Every row averages the whole group, so with n = 4 each entry is 0.25 and every pair gets the
    // same estimate.
    if (method == EqualGain)
        return Eigen::MatrixXd::Constant(n, n, 1 / dn);
    if (method != MrcPerGroup)
        return Eigen::MatrixXd::Zero(n, n);
    // A pair's own running mean weighs more as its noise shrinks against the
    // spread expected between group mates.
    double w = 1 / dn;
    // Only reached with n >= 2, because the caller returns earlier for a single pair, so dn - 1 is
    // never zero.
    const double noise = s / N, spread = s2 / (dn - 1);
    // If either value is not positive, or is NaN (for example s = 0 with N = 0), w stays 1/n and W
    // reduces to equal gain. Example: s = 0.2, N = 10, s2 = 0.3, n = 4 gives noise 0.02, spread
    // 0.1 and w = 0.1/0.12, about 0.833.
    if (noise > 0 && spread > 0)
        w = spread / (noise + spread);
    // Off the diagonal the remaining 1 - w is shared equally, so each row sums to 1; in the
    // example above each mate gets about 0.0556.
    Eigen::MatrixXd W = Eigen::MatrixXd::Constant(n, n, (1 - w) / (dn - 1));
    W.diagonal().setConstant(w);
    return W;
}

} // namespace

std::tuple<struct_OnlineLeakage&, XMat<std::complex<double>>, double>
onlineGroupLeakage(struct_OnlineLeakage& OL, const XMat<std::complex<double>>& X, const XMat<double>& idx, double r,
                   const struct_Cfg& Cfg)
{
    // n is the number of pairs in the group, P the number of measured pairs (rows of X) and F the
    // number of frequencies (columns).
    const Eigen::Index n = idx.size(), P = X.rows(), F = X.cols();
    // An empty group leaves the moments untouched and returns a 0 x F estimate with quality 0.
    if (n == 0)
        return {OL, XMat<Cx>(0, F), 0.0};

    for (Eigen::Index i = 0; i < n; ++i) {
        const double row = idx.data()[i];
        // The negated test also rejects NaN. A fractional row inside the range passes and is
        // truncated when it is used below.
        if (!(row >= 1 && row <= static_cast<double>(P))) {
            char text[128];
            std::snprintf(text, sizeof text, "onlineGroupLeakage: group pair row %g is outside the %lld measured pairs",
                          row, static_cast<long long>(P));
            throw MatlabError(text);
        }
    }
    // Sized to the whole measurement, so every group of every call shares one P x F state.
    if (OL.moment_1_per_pair_per_freq.size() == 0)
        OL.moment_1_per_pair_per_freq = XMat<Cx>(P, F, Cx(0, 0));
    if (OL.moment_2_per_pair_per_freq.size() == 0)
        OL.moment_2_per_pair_per_freq = XMat<double>(P, F, 0.0);
    XMat<Cx>& m1 = OL.moment_1_per_pair_per_freq;
    XMat<double>& m2 = OL.moment_2_per_pair_per_freq;
    if (m1.rows() != P || m1.cols() != F || m2.rows() != P || m2.cols() != F)
        throw MatlabError("onlineGroupLeakage: the measurement's size differs from the running moments'");

    Eigen::MatrixXcd M1(n, F);
    Eigen::MatrixXd M2(n, F);
    // Exponential forgetting: with r = 0.25, x = 4 and an old mean of 0, the new mean is 1, while
    // r = 1 replaces the old value outright. The result is written back so the next call starts
    // from it, and a row listed twice in idx is updated twice.
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Index p = static_cast<Eigen::Index>(idx.data()[i]) - 1;
        for (Eigen::Index f = 0; f < F; ++f) {
            const Cx x = X(p, f);
            M1(i, f) = r * x + (1 - r) * m1(p, f);
            M2(i, f) = r * std::norm(x) + (1 - r) * m2(p, f);
            m1(p, f) = M1(i, f);
            m2(p, f) = M2(i, f);
        }
    }
    // A lone pair's estimate is its own mean; no weights are stored for it and its quality is 0.
    if (n == 1)
        return {OL, XMat<Cx>(M1), 0.0};

    const double count = static_cast<double>(n * F);
    // Per pair and frequency, D is the second moment minus the squared magnitude of the mean, that
    // is, the variance; s is its average over the group.
    const Eigen::MatrixXd D = M2 - M1.cwiseAbs2();
    const double s = D.sum() / count;
    // The setting is read in dB, so -10 dB gives 0.1; only settings at or below 0 dB land in [0,
    // 1], and NaN is rejected as well.
    const double a = std::pow(10.0, Cfg.Calib.OnlineLeakageSubtract.a_symmetric_var_dB / 10);
    if (!(a >= 0 && a <= 1))
        throw MatlabError("a_symmetric_var range: [0, 1]!!!");
    const double s2 = (a * M1.cwiseAbs2() + D).sum() / count;
    const double N = OL.num_measurements;

    const int method = KeywordTables::user("onlineGroupLeakage").code(Cfg.Calib.OnlineLeakageSubtract.combine_weights_method);
    const Eigen::MatrixXd W = weightsOf(method, n, s, s2, N);
    // Each row of G is the weighted mix of the group's running means taken with that pair's row of
    // W.
    const XMat<Cx> G(W.cast<Cx>() * M1);

    // The weights of every pair over its group mates, grown as groups need.
    XMat<double>& pw = OL.pair_weights;
    // The table must reach the highest pair row in this group and be as wide as the largest group
    // seen so far.
    Eigen::Index needRows = pw.rows();
    for (Eigen::Index i = 0; i < n; ++i)
        needRows = std::max(needRows, static_cast<Eigen::Index>(idx.data()[i]));
    const Eigen::Index needCols = std::max(pw.cols(), n);
    // Growing keeps the old entries in the top-left corner and fills the new cells with zero.
    if (needRows != pw.rows() || needCols != pw.cols()) {
        XMat<double> grown(needRows, needCols, 0.0);
        grown.topLeftCorner(pw.rows(), pw.cols()) = pw;
        pw = std::move(grown);
    }
    // Only the first n columns are written, so columns left over from a wider earlier group stay
    // in that row.
    for (Eigen::Index i = 0; i < n; ++i)
        pw.row(static_cast<Eigen::Index>(idx.data()[i]) - 1).head(n) = W.row(i);

    // Quality: how far the pairs' own means lie from their combined estimates,
    // against the leakage power; defined once enough measurements are in.
    const double E = (M1 - G).cwiseAbs2().sum() / count;
    // Mean power of the running means, used as the reference power for the quality.
    const double Pw = M1.cwiseAbs2().sum() / count;
    // Scales the variance by N/(N - 1) once more than one measurement has been taken; for example
    // N = 10 multiplies s by 10/9.
    const double sCorrected = N > 1 ? s * N / (N - 1) : s;
    // The quality compares the mismatch plus the variance with the leakage power in dB; below 10
    // measurements it is reported as 0.
    const double t = N < 10 ? 0 : 10 * std::log10((E + sCorrected) / Pw);
    return {OL, G, t};
}
