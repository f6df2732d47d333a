/*
 * Keeps running power statistics of a time-domain signal for whitening. Each call maps the mode
 * keyword to a code and computes one or two fresh estimates from the squared magnitudes. These are
 * the full power matrix, per-pair means over a sample range, per-sample means, or both of the last
 * two. The first estimate can be smoothed along time, and all of them are folded into wState.Pwr
 * with an exponential average at the given learning rate. A reset, or any change in the estimates'
 * shapes, stores the fresh estimates as they are, and the returned labels give one type per kept
 * estimate.
 */
#include <cmath>
#include <complex>
#include <vector>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Codes the keyword table returns for the mode; each enumerator after Full is one above the one
// before.
enum Mode { Full = 26, PerPair, PerFreq, PerTime, Cartesian };

// Labels returned per estimate; only the constant estimate of the Full mode gets kIndepend.
const char* const kDepend = "input depend";
const char* const kIndepend = "input independ";

double roundHalfAway(double v)
{
    // Halves round away from zero: 2.5 gives 3 and −2.5 gives −3.
    return std::round(v);
}

bool whole(double v)
{
    // NaN is never whole, since it does not compare equal to itself.
    return std::floor(v) == v;
}

// Per pair, the mean power over samples lo..hi (1-based, inclusive).
XMat<double> perPair(const Eigen::MatrixXd& P, Eigen::Index lo, Eigen::Index hi)
{
    // Example: lo = 3 and hi = 5 average the third to fifth samples, giving one column of R means.
    return XMat<double>(P.middleCols(lo - 1, hi - lo + 1).rowwise().mean());
}

// Per time sample, the mean power over all pairs.
XMat<double> perSample(const Eigen::MatrixXd& P)
{
    // One row of T means.
    return XMat<double>(P.colwise().mean());
}

// Moving mean along the columns of A over half-width w1, or over the ring
// between half-widths w2 and w1 (a guard of w2 samples around each sample is
// left out). Cumulative sums keep the cost independent of the windows.
XMat<double> timeAverage(const XMat<double>& A, double w1, const double* w2)
{
    const Eigen::Index R = A.rows(), T = A.cols();
    // Column c+1 holds the sum of columns 0..c, so every window sum is the difference of two
    // columns.
    Eigen::MatrixXd cs(R, T + 1);
    cs.col(0).setZero();
    for (Eigen::Index c = 0; c < T; ++c)
        cs.col(c + 1) = cs.col(c) + A.col(c);
    // Sum and count over the window of half-width w around column j (0-based).
    const auto window = [&](Eigen::Index j, Eigen::Index w, Eigen::Index r, double& sum) {
        // Windows are clipped at the signal's ends, and the returned count is the number of
        // samples actually inside.
        const Eigen::Index first = std::max<Eigen::Index>(j - w, 0), last = std::min<Eigen::Index>(j + w, T - 1);
        sum = cs(r, last + 1) - cs(r, first);
        return static_cast<double>(last - first + 1);
    };
    XMat<double> out(R, T);
    const Eigen::Index h1 = static_cast<Eigen::Index>(w1);
    // A null w2 means a plain moving mean over half-width w1.
    const Eigen::Index h2 = w2 ? static_cast<Eigen::Index>(*w2) : 0;
    for (Eigen::Index j = 0; j < T; ++j)
        for (Eigen::Index r = 0; r < R; ++r) {
            double s1 = 0, s2 = 0;
            const double n1 = window(j, h1, r, s1);
            if (!w2) {
                out(r, j) = s1 / n1;
                continue;
            }
            const double n2 = window(j, h2, r, s2);
            // Example: w1 = 3, w2 = 1 at j = 5 take samples 2..8 minus samples 4..6, averaging the
            // remaining 4.
            out(r, j) = (s1 - s2) / (n1 - n2);
        }
    return out;
}

bool sameShapes(const CellArray<XMat<double>>& kept, const std::vector<XMat<double>>& fresh)
{
    // Only the first fresh.size() kept estimates are compared, so a longer kept list can still
    // pass.
    if (kept.size() < fresh.size())
        return false;
    for (std::size_t i = 0; i < fresh.size(); ++i)
        if (kept[i].rows() != fresh[i].rows() || kept[i].cols() != fresh[i].cols())
            return false;
    return true;
}

} // namespace

std::tuple<CellArray<std::string>, struct_TdWhiteningState&>
WhiteningAccumulate(struct_TdWhiteningState& wState, const XMat<std::complex<double>>& S_td, std::string mode,
                    const XMat<double>& bounds, const XMat<double>& window, double learningRate)
{
    // First call or after a reset: no estimates kept and zero mean power.
    if (wState.isInit == 0) {
        wState.Pwr = CellArray<XMat<double>>();
        wState.Pwr.rows = 1;
        wState.Pwr.cols = 0;
        wState.MeanSignalPower = 0;
        wState.isInit = 1;
    }
    CellArray<std::string> types;
    types.rows = 1;
    types.cols = 0;
    // An empty or off mode returns no labels and leaves the statistics as they are.
    if (mode.empty() || lower(mode) == "off")
        return {types, wState};

    const int code = KeywordTables::user("WhiteningAccumulate").require(mode);
    const Eigen::Index R = S_td.rows(), T = S_td.cols();
    if (R == 0 || T == 0)
        throw MatlabError("WhiteningAccumulate: the signal is empty");
    // Power per pair (row) and time sample (column).
    const Eigen::MatrixXd P = S_td.cwiseAbs2();

    // Without bounds, the range covers every sample, 1..T.
    Eigen::Index lo = 1, hi = T;
    if (bounds.rows() > 0 && bounds.cols() > 0) {
        if (bounds.size() < 2)
            throw MatlabError("WhiteningAccumulate: bounds must hold the first and the last sample");
        // Clamped as doubles: the arena's far bound may be infinite.
        const double first = std::max(1.0, roundHalfAway(bounds.data()[0]));
        const double last = std::min(roundHalfAway(bounds.data()[1]), static_cast<double>(T));
        if (std::isnan(first) || std::isnan(last))
            throw MatlabError("WhiteningAccumulate: the bounds are not numbers");
        lo = static_cast<Eigen::Index>(std::min(first, static_cast<double>(T) + 1));
        hi = static_cast<Eigen::Index>(std::max(last, 0.0));
    }
    // Only PerPair and Cartesian are checked for an empty range.
    const bool usesRange = code == PerPair || code == Cartesian;
    if (usesRange && hi < lo)
        throw MatlabError("WhiteningAccumulate: no time sample lies within the bounds");

    std::vector<XMat<double>> fresh;
    // Full keeps the whole power matrix plus the constant 1; PerPair keeps per-pair means over the
    // range; PerFreq and PerTime keep per-sample means; other codes keep per-sample then per-pair
    // means.
    switch (code) {
    case Full:
        fresh = {XMat<double>(P), XMat<double>(1.0)};
        types = {kDepend, kIndepend};
        break;
    case PerPair:
        fresh = {perPair(P, lo, hi)};
        types = {kDepend};
        break;
    case PerFreq:
    case PerTime:
        fresh = {perSample(P)};
        types = {kDepend};
        break;
    default:
        fresh = {perSample(P), perPair(P, lo, hi)};
        types = {kDepend, kDepend};
        break;
    }

    // Only the first estimate is smoothed, and only when it has more than one column, so a PerPair
    // column is never averaged.
    if (window.rows() > 0 && window.cols() > 0 && window.data()[0] > 0 && fresh[0].cols() > 1) {
        const double w1 = window.data()[0];
        const double* w2 = window.size() >= 2 ? &window.data()[1] : nullptr;
        // w1 must be whole; a w2, when given, must be whole, not negative and below w1.
        if (!whole(w1) || (w2 && (!whole(*w2) || *w2 < 0 || *w2 >= w1)))
            throw MatlabError("WhiteningAccumulate: averaging windows must be whole numbers of samples, the first "
                              "above the second");
        fresh[0] = timeAverage(fresh[0], w1, w2);
    }

    // Estimates of another shape than the kept ones (pairs or samples changed),
    // or more estimates than are kept (the mode changed), restart the statistics.
    if (!wState.Pwr.empty() && !sameShapes(wState.Pwr, fresh)) {
        wState.Pwr = CellArray<XMat<double>>();
        wState.MeanSignalPower = 0;
    }
    // After a reset or restart the fresh estimates are stored directly, without the learning rate;
    // Pwr is filled 1-based.
    if (wState.Pwr.empty()) {
        wState.Pwr = CellArray<XMat<double>>();
        for (std::size_t i = 0; i < fresh.size(); ++i)
            wState.Pwr(i + 1) = fresh[i];
    } else {
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            XMat<double>& kept = wState.Pwr[i];
            // Example: lr = 0.1, kept 10, fresh 20 gives 11.
            kept = kept + learningRate * (fresh[i] - kept);
        }
    }
    // The mean uses every sample of the signal, not just the bounded range.
    const double m = P.mean();
    wState.MeanSignalPower = wState.MeanSignalPower + learningRate * (m - wState.MeanSignalPower);

    if (types.size() != wState.Pwr.size())
        throw MatlabError("Expecting that length(output_types) matches the length of wState.Pwr !!!");
    return {types, wState};
}
