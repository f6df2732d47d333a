// Inertial registration: the per-frame driver and its building blocks.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "Algorithms/Runtime/IndexInterp.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"

namespace {

using Complex = std::complex<double>;
using Index = Eigen::Index;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Levels at or below this many dB bypass their test.
constexpr double kBypass_dB = -200;
// The traceback holds a state number in one unsigned byte.
constexpr double kMaxStates = 255;
// Seed of the fixed bucket map of hash_signal.
constexpr double kHashSeed = 8371;

// Floored modulo: the result lies in [0, n) for n > 0.
double fmod1(double x, double n)
{
    // Example: fmod1(-1, 5) = -1 - floor(-0.2) * 5 = 4, where std::fmod would give -1; the ring
    // arithmetic below relies on this.
    return x - std::floor(x / n) * n;
}

// Ring row (1-based) a frames before the newest.
Index ringRow(double pointer, double age, double n)
{
    // Example with n = 5: pointer 2 and age 1 give row 1, and pointer 1 and age 1 wrap to row 5.
    return static_cast<Index>(fmod1(pointer - age - 1, n)) + 1;
}

double entry(const XMat<double>& m, Index k)
{
    // Element k counted from 1 in storage order; configuration vectors shorter than k read as 0,
    // so a missing gain or threshold drops its term.
    return k <= m.size() ? m.data()[k - 1] : 0.0;
}

const struct_InertialRegistration& reg(const struct_Cfg& Cfg)
{
    return Cfg.InertialRegistration;
}

// Re(s · conj) against every row of B: the cross term of both metrics.
XMat<double> crossTerms(const XMat<Complex>& s, const XMat<Complex>& B, const XMat<double>& pB)
{
    // c(k) is the real part of the sum of B(k, :) times the conjugate of s; s must be one row and
    // B must have one power per row.
    if (s.rows() != 1 || s.cols() != B.cols() || pB.size() != B.rows())
        throw MatlabError("Expecting a signal row and rows of its length with one power each!!!");
    XMat<double> c(B.rows(), 1);
    for (Index k = 0; k < B.rows(); ++k)
        c(k, 0) = (B.row(k).array() * s.array().conjugate()).real().sum();
    return c;
}

} // namespace

// ---- signal buffers and difference metrics

struct_Buffers regiBuff_init(double signalLength, double numRows)
{
    // A ring of numRows frames, each a row of signalLength samples; fractional sizes truncate and
    // negative ones become 0. Pointer 0 marks an empty ring, and derivate_lags start at 1.
    const auto M = static_cast<Index>(std::max(0.0, std::trunc(signalLength)));
    const auto N = static_cast<Index>(std::max(0.0, std::trunc(numRows)));
    struct_Buffers b;
    b.sig_data = XMat<Complex>(N, M, Complex(0, 0));
    b.sig_powers = XMat<double>(N, 1, 0.0);
    b.diff_to_last = XMat<double>(N, 1, 0.0);
    b.derivate_lags = XMat<double>(N, 1, 1.0);
    b.derivate_powers = XMat<double>(N, 2, 0.0);
    b.pointer = b.num_frames = b.last_frame_index = b.last_valid_frame_index = 0;
    return b;
}

// Energy of the row: the sum of squared magnitudes, 0 for an empty row.
double regiPwr(const XMat<Complex>& x)
{
    if (x.rows() != 1)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    return x.cwiseAbs2().sum();
}

// Normalised difference 1 - 2 Re<s, b> / (|s|^2 + |b|^2), which equals |s - b|^2 / (|s|^2 +
// |b|^2): 0 for identical rows, 1 for orthogonal ones and 2 for b = -s. The 1e-16 turns two
// all-zero rows into 1 rather than a division by zero.
XMat<double> regiDiffMetric(const XMat<Complex>& s, const XMat<Complex>& B, double ps, const XMat<double>& pB)
{
    const XMat<double> c = crossTerms(s, B, pB);
    XMat<double> out(pB.rows(), pB.cols());
    for (Index k = 0; k < out.size(); ++k)
        out.data()[k] = 1 - 2 * c.data()[k] / (pB.data()[k] + ps + 1e-16);
    return out;
}

// Correlative difference 1 - Re<s, b>^2 / (|s|^2 |b|^2): 0 whenever b is s scaled by a real factor
// of either sign, e.g. b = -2s gives 4|s|^4 / (4|s|^4) and so 0.
XMat<double> regiCorrelativeDiffMetric(const XMat<Complex>& s, const XMat<Complex>& B, double ps,
                                       const XMat<double>& pB)
{
    const XMat<double> c = crossTerms(s, B, pB);
    XMat<double> out(pB.rows(), pB.cols());
    for (Index k = 0; k < out.size(); ++k)
        out.data()[k] = 1 - c.data()[k] * c.data()[k] / (ps * pB.data()[k] + 1e-16);
    // With powers that belong to their signals the ratio cannot exceed 1, so only mismatched
    // powers give a negative value; NaN powers give NaN, which passes this test.
    for (Index k = 0; k < out.size(); ++k)
        if (out.data()[k] < 0)
            throw MatlabError("internal: Negative diff in regiCorrelativeDiffMetric: probably a result of mismatched "
                              "Signal & Power values");
    return out;
}

// Chooses the lag of the derivative signal: the age of the most recent stored frame whose
// difference to the newest reaches the threshold T, held to 1 through num_frames - 1; with no such
// frame it is N - 1.
double regiDerivativeGetPreferredLag(const struct_Buffers& b, const struct_Cfg& Cfg)
{
    const double D = reg(Cfg).DerivateDesiredDiffValue_dBc;
    // No lag before two frames exist or when the setting is NaN; regiBuff_push then skips the
    // derivative powers.
    if (std::isnan(D) || b.num_frames < 2)
        return kNaN;
    if (D <= kBypass_dB)
        return 1;
    const double T = std::pow(10.0, D / 10);
    const auto N = static_cast<double>(b.sig_data.rows());
    double best = -1;
    // fmod1(k - pointer - 1, N) is N - 1 minus row k's age, so the largest value belongs to the
    // youngest qualifying row and N - (best + 1) turns it back into that age. Example: N 6,
    // pointer 4 and row 2, of age 2, give 3, and 6 - 4 = 2.
    for (Index k = 1; k <= b.diff_to_last.size(); ++k)
        if (b.diff_to_last.data()[k - 1] >= T)
            best = std::max(best, fmod1(static_cast<double>(k) - b.pointer - 1, N));
    if (best < 0)
        return N - 1;
    return std::min(b.num_frames - 1, std::max(1.0, N - (best + 1)));
}

// Stores one frame: the pointer advances around the ring, the row and its power are overwritten,
// and every row's difference to the new frame is recomputed. The powers of the frame minus its
// lag-L and lag-1 predecessors are kept for regiBuff_getDiffMetrics.
struct_Buffers& regiBuff_push(struct_Buffers& b, const XMat<Complex>& signal, double frameIndex,
                              const struct_Cfg& Cfg)
{
    if (signal.rows() != 1)
        throw MatlabError("signal_data must be a row vector");
    if (signal.cols() != b.sig_data.cols() || b.sig_data.rows() < 1)
        throw MatlabError("Expecting a signal of the buffer's length!!!");
    if (reg(Cfg).DiffDerivMetricUsingLsEnable)
        throw MatlabError("DiffDerivMetricUsingLsEnable is not supported!!!");
    const auto N = static_cast<double>(b.sig_data.rows());
    // Pointer 0 goes to 1 and pointer N wraps to 1: for N = 4, pointer 4 gives fmod1(4, 4) + 1 =
    // 1.
    b.pointer = fmod1(b.pointer, N) + 1;
    const auto p = static_cast<Index>(b.pointer);
    b.sig_data.row(p - 1) = signal;
    b.sig_powers(p - 1, 0) = regiPwr(signal);
    // diff_to_last is indexed by ring row; the newest row, if it has energy, compares with itself
    // as 0.
    b.diff_to_last = regiDiffMetric(signal, b.sig_data, b.sig_powers(p - 1, 0), b.sig_powers);
    b.num_frames = std::min(b.num_frames + 1, N);
    const double L = regiDerivativeGetPreferredLag(b, Cfg);
    b.derivate_lags(p - 1, 0) = L;
    // Without a lag this row keeps the derivative powers it held before.
    if (!std::isnan(L)) {
        const Index r1 = ringRow(b.pointer, L, N), r2 = ringRow(b.pointer, 1, N);
        b.derivate_powers(p - 1, 0) = regiPwr(signal - b.sig_data.row(r1 - 1));
        b.derivate_powers(p - 1, 1) = regiPwr(signal - b.sig_data.row(r2 - 1));
    }
    b.last_frame_index = frameIndex;
    b.last_valid_frame_index = 0;
    return b;
}

// Difference between the newest frame and the one lag frames older; NaN until more than lag frames
// are stored, e.g. lag 1 needs two frames.
double regiBuff_getDiffToLast(const struct_Buffers& b, double lag)
{
    if (!(b.num_frames > lag))
        return kNaN;
    return b.diff_to_last(ringRow(b.pointer, lag, static_cast<double>(b.sig_data.rows())) - 1, 0);
}

// Compares B's newest frame with every frame of A. M_diff is ordered by age in A, entry age + 1
// for age 0 to N - 1, NaN where A holds no frame of that age. M_diff_deriv does the same with
// derivative signals: B's newest minus its frame Lb back, against each A row minus its own lag
// partner, scored by the correlative metric.
std::tuple<XMat<double>, XMat<double>> regiBuff_getDiffMetrics(const struct_Buffers& A, const struct_Buffers& B,
                                                               const struct_Cfg& Cfg)
{
    if (reg(Cfg).DiffDerivMetricUsingLsEnable)
        throw MatlabError("DiffDerivMetricUsingLsEnable is not supported!!!");
    // B must have been pushed at least once, and A's companion arrays must have one row per ring
    // row with two derivative power columns.
    if (!(B.pointer >= 1) || B.pointer > static_cast<double>(B.sig_data.rows()) ||
        A.sig_data.rows() != A.sig_powers.rows() || A.derivate_lags.rows() != A.sig_data.rows() ||
        A.derivate_powers.rows() != A.sig_data.rows() || A.derivate_powers.cols() < 2)
        throw MatlabError("Expecting two pushed signal buffers!!!");
    const Index N = A.sig_data.rows();
    const double n = static_cast<double>(N), nA = A.num_frames;
    const auto pB = static_cast<Index>(B.pointer);
    const XMat<Complex> s = B.sig_data.row(pB - 1);
    const double ps = B.sig_powers(pB - 1, 0);
    const XMat<double> d = regiDiffMetric(s, A.sig_data, ps, A.sig_powers);
    XMat<double> lag(N, 1);
    // lag(k) is the age of ring row k + 1 in A: for n 5 and A.pointer 2, rows 1, 2 and 3 have ages
    // 1, 0 and 4.
    for (Index k = 1; k <= N; ++k)
        lag(k - 1, 0) = fmod1(A.pointer - static_cast<double>(k), n);
    XMat<double> M_diff(N, 1, kNaN);
    for (Index k = 0; k < N; ++k)
        if (lag(k, 0) < nA)
            M_diff(static_cast<Index>(lag(k, 0)), 0) = d(k, 0);
    const double Lb = B.derivate_lags(pB - 1, 0);
    // With no derivative lag in B only the plain metric is returned, the second result empty.
    if (std::isnan(Lb))
        return {M_diff, XMat<double>()};

    const Index rb = ringRow(B.pointer, Lb, static_cast<double>(B.sig_data.rows()));
    const XMat<Complex> ds = B.sig_data.row(pB - 1) - B.sig_data.row(rb - 1);
    const double pds = B.derivate_powers(pB - 1, 0);
    XMat<Complex> dA(N, A.sig_data.cols());
    XMat<double> F(N, 1);
    std::vector<bool> valid2(static_cast<std::size_t>(N));
    for (Index k = 0; k < N; ++k) {
        const double Lk = A.derivate_lags(k, 0);
        // v1: the A row's own lag partner is still among A's frames; otherwise the row falls back
        // to its lag-1 partner. v2: even that lag-1 partner exists; otherwise the power is NaN and
        // the entry stays NaN.
        const bool v1 = lag(k, 0) + Lk <= nA - 1;
        const bool v2 = lag(k, 0) + 1 <= nA - 1;
        valid2[static_cast<std::size_t>(k)] = v2;
        const double L = v1 ? Lk : 1;
        const Index partner = static_cast<Index>(fmod1(static_cast<double>(k + 1) - L - 1, n)) + 1;
        dA.row(k) = A.sig_data.row(k) - A.sig_data.row(partner - 1);
        // Column 1 of derivate_powers holds the power against the lag-L partner and column 2 the
        // power against the previous frame, matching the partner chosen above.
        F(k, 0) = v2 ? (v1 ? A.derivate_powers(k, 0) : A.derivate_powers(k, 1)) : kNaN;
    }
    XMat<double> dd = regiCorrelativeDiffMetric(ds, dA, pds, F);
    XMat<double> M_diff_deriv(N, 1, kNaN);
    for (Index k = 0; k < N; ++k)
        if (valid2[static_cast<std::size_t>(k)] && lag(k, 0) + 1 < nA)
            M_diff_deriv(static_cast<Index>(lag(k, 0)), 0) = dd(k, 0);
    return {M_diff, M_diff_deriv};
}

// ---- lag likelihoods and the Viterbi lag tracker

XMat<double> regiGetLLR(const XMat<double>& M_diff, const XMat<double>& M_diff_deriv, const struct_Cfg& Cfg)
{
    // LLR per age: gain 1 times (threshold 1 minus M_diff) plus gain 2 times (threshold 2 minus
    // M_diff_deriv), a NaN metric adding nothing. Example: gain 10, threshold 0.3 and M_diff 0.1
    // give 2.
    const XMat<double>& g = reg(Cfg).LLR_gain;
    const XMat<double>& t = reg(Cfg).LLR_Dy_Threshold;
    XMat<double> LLR(M_diff.rows(), M_diff.cols(), 0.0);
    for (Index k = 0; k < M_diff.size(); ++k)
        if (!std::isnan(M_diff.data()[k]))
            LLR.data()[k] = entry(g, 1) * (entry(t, 1) - M_diff.data()[k]);
    if (M_diff_deriv.size() != 0)
        for (Index k = 0; k < M_diff_deriv.size() && k < LLR.size(); ++k)
            if (!std::isnan(M_diff_deriv.data()[k]))
                LLR.data()[k] += entry(g, 2) * (entry(t, 2) - M_diff_deriv.data()[k]);
    return LLR;
}

struct_Viterbi& regiViterbi_init(struct_Viterbi& v, double minLag, double maxLag, double delta,
                                 double validPastFrames, const struct_Cfg& Cfg)
{
    // One state per lag from minLag to maxLag: minLag 2 and maxLag 10 give 9 states.
    const double S = std::trunc(maxLag - minLag + 1);
    if (S > kMaxStates)
        throw MatlabError("A lag tracker holds at most 255 states!!!");
    const auto states = static_cast<Index>(std::max(0.0, S));
    // The traceback rows bound how many frames a tracker can accumulate before
    // regiViterbi_accumulate throws.
    const auto rows = static_cast<Index>(std::max(0.0, std::trunc(reg(Cfg).MaxTraceback)));
    v.minLag = minLag;
    v.maxLag = maxLag;
    v.delta = delta;
    v.validPastFrames = validPastFrames;
    v.pointer = 0;
    v.accum_metric_zero_lag = 0;
    v.state_metrics = XMat<double>(1, states, 0.0);
    v.traceback_array = XMat<signed char>(rows, states, 0);
    v.accum_metric_zero_lag_per_frame = XMat<double>(rows, 1, 0.0);
    v.winner_state_index_per_frame = XMat<double>(rows, 1, 0.0);
    v.winner_state_LLR_per_frame = XMat<double>(rows, 1, 0.0);
    return v;
}

// One trellis step: each lag state keeps its metric or takes a neighbour's minus a penalty, then
// adds this frame's LLR for its lag. The penalty scales with delta / 0.01, gain 1,
// AccelerationWeight_dB as a power ratio and (maxLag / 2 / lag)^2, so changes at short lags cost
// more: maxLag 20 and lag 5 give a factor of 4.
struct_Viterbi& regiViterbi_accumulate(struct_Viterbi& v, const XMat<double>& LLR, const struct_Cfg& Cfg)
{
    const Index S = v.state_metrics.size();
    // LLR is read at index lag for lags up to maxLag, so it needs at least maxLag + 1 entries.
    if (!(v.minLag >= 0) || static_cast<double>(LLR.size()) < std::max(1.0, v.maxLag + 1))
        throw MatlabError("Expecting an LLR for every lag up to maxLag!!!");
    v.pointer += 1;
    if (v.pointer > static_cast<double>(v.traceback_array.rows()))
        throw MatlabError("traceback array size exceeded");
    const auto n = static_cast<Index>(v.pointer);
    const double W = std::pow(10.0, reg(Cfg).AccelerationWeight_dB / 10);
    const double gain = entry(reg(Cfg).LLR_gain, 1);
    // A copy, so every state reads the previous frame's metrics and not ones already updated in
    // this step.
    const XMat<double> sm = v.state_metrics;
    for (Index s = 0; s < S; ++s) {
        const double lag = v.minLag + static_cast<double>(s);
        const double ratio = 0.5 * v.maxLag / lag;
        const double pen = (v.delta / 0.01) * gain * W * ratio * ratio;
        double best = s > 0 ? sm(0, s - 1) - pen : -kInf;
        signed char move = -1;
        // Ties keep the move from the lower state, then staying; the traceback stores -1, 0 or +1
        // as the offset of the predecessor state.
        if (sm(0, s) > best) {
            best = sm(0, s);
            move = 0;
        }
        const double up = s + 1 < S ? sm(0, s + 1) - pen : -kInf;
        if (up > best) {
            best = up;
            move = 1;
        }
        // A lag adds its LLR only while pointer - 1 - lag reaches 1 - validPastFrames. Example:
        // pointer 3, lag 5 and validPastFrames 4 give -3 >= -3, so it counts; with validPastFrames
        // 0 the first frames add no LLR at long lags.
        const bool valid = v.pointer - (1 + lag) >= 1 - v.validPastFrames;
        v.state_metrics(0, s) = best + (valid ? LLR.data()[static_cast<Index>(lag)] : 0.0);
        v.traceback_array(n - 1, s) = move;
    }
    // The lag-0 LLR is summed separately as the reference a winning path must beat in
    // regiViterbi_getAccumLLR.
    v.accum_metric_zero_lag += LLR.data()[0];
    v.accum_metric_zero_lag_per_frame(n - 1, 0) = v.accum_metric_zero_lag;
    Index win = 0;
    for (Index s = 1; s < S; ++s)
        if (v.state_metrics(0, s) > v.state_metrics(0, win))
            win = s;
    // The first state with the largest metric wins, stored 1-based.
    v.winner_state_index_per_frame(n - 1, 0) = static_cast<double>(win + 1);
    v.winner_state_LLR_per_frame(n - 1, 0) = S > 0 ? v.state_metrics(0, win) : 0.0;
    return v;
}

// Traces the winning path back from frame pointer - framesBack to frame 1, giving each frame's lag
// and a validity flag from validPastFrames; empty when that frame lies before frame 1.
std::tuple<XMat<double>, XMat<bool>> regiViterbi_getEstimatedLags(const struct_Viterbi& v, double framesBack,
                                                                  const struct_Cfg&)
{
    const double nLast = v.pointer - framesBack;
    if (nLast < 1)
        return {XMat<double>(), XMat<bool>()};
    const auto last = static_cast<Index>(nLast);
    const Index S = v.state_metrics.size();
    XMat<double> est(last, 1, kNaN);
    XMat<bool> valid(last, 1, false);
    if (S == 0 || last > v.traceback_array.rows())
        return {est, valid};
    // The state number is held in one byte, as the traceback stores it.
    const double winner = v.winner_state_index_per_frame(last - 1, 0);
    auto s = std::clamp<unsigned>(static_cast<unsigned>(std::clamp(winner, 0.0, 255.0)), 1, static_cast<unsigned>(S));
    for (Index n = last; n >= 1; --n) {
        const double lag = v.minLag + static_cast<double>(s) - 1;
        est(n - 1, 0) = lag;
        valid(n - 1, 0) = static_cast<double>(n) - lag > -v.validPastFrames;
        if (n > 1) {
            const int move = v.traceback_array(n - 1, static_cast<Index>(s) - 1);
            // Adding move + 256 modulo 256 is s + move in byte arithmetic, e.g. s 4 and move -1
            // give 259 % 256 = 3; the move stored for frame n leads to the state of frame n - 1.
            s = (s + static_cast<unsigned>(move + 256)) % 256;
            s = std::clamp<unsigned>(s, 1, static_cast<unsigned>(S));
        }
    }
    return {est, valid};
}

// The threshold is factor times DetectLlrThreshold times the sum of gain times threshold. Example:
// gains 10 and 5, thresholds 0.3 and 0.2, DetectLlrThreshold 2 and factor 1 give 2 * 4 = 8.
double regiViterbi_getThreshold(double factor, const struct_Cfg& Cfg)
{
    const XMat<double>& g = reg(Cfg).LLR_gain;
    const XMat<double>& t = reg(Cfg).LLR_Dy_Threshold;
    if (g.rows() != 1 || t.size() < g.cols())
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    double sum = 0;
    for (Index i = 0; i < g.cols(); ++i)
        sum += g(0, i) * t.data()[i];
    return factor * reg(Cfg).DetectLlrThreshold * sum;
}

// Reads the winner's accumulated LLR framesBack frames before the newest; it counts only past
// frame 1 and when it beats the lag-0 reference, and the flag tells whether it passes the scaled
// threshold.
std::tuple<double, bool> regiViterbi_getAccumLLR(const struct_Viterbi& v, double framesBack, double factor,
                                                 const struct_Cfg& Cfg)
{
    const double n = v.pointer - framesBack;
    if (n > 1 && n <= static_cast<double>(v.winner_state_LLR_per_frame.size())) {
        const auto k = static_cast<Index>(n) - 1;
        const double llr = v.winner_state_LLR_per_frame(k, 0);
        if (llr > v.accum_metric_zero_lag_per_frame(k, 0))
            return {llr, llr > regiViterbi_getThreshold(factor, Cfg)};
    }
    return {0.0, false};
}

// Velocity is delta times the frame rate over the winning lag, mapped onto a scale between the
// slowest, lag maxLag - 1, and the fastest, lag minLag. Example: delta 0.01, rate 100, minLag 1,
// maxLag 21 and lag 4 give velocity 0.25, bounds 0.05 and 1, and a relative value of about 0.21.
std::tuple<XMat<double>, double, double> regiViterbi_getRelativeVelocity(const struct_Viterbi& v, double delta,
                                                                         const struct_Cfg& Cfg)
{
    // Also covers a tracker that has no frame to read.
    if (v.pointer < 0.25 * v.maxLag || v.pointer < 1)
        return {XMat<double>(), 0.0, 0.0};
    const auto n = static_cast<Index>(v.pointer) - 1;
    if (v.winner_state_LLR_per_frame(n, 0) == 0)
        return {XMat<double>(), 0.0, 0.0};
    const double lag = v.minLag + v.winner_state_index_per_frame(n, 0) - 1;
    if (!(lag > 0))
        throw MatlabError("Expecting lag > 0!!!");
    const double h = delta * Cfg.Common.AssumedFrameRate;
    const double velocity = h / lag, vmin = h / (v.maxLag - 1), vmax = h / v.minLag;
    if (!(vmax > vmin))
        throw MatlabError("Expecting lag > 0!!!");
    return {XMat<double>(1, 1, (velocity - vmin) / (vmax - vmin)), velocity, lag};
}

// ---- motion detection, the controller, keep recommendation and row alignment

struct_md_state& intertialRegi_detectMotion(struct_md_state& md, const CellArray<struct_Buffers>& buffers,
                                            const struct_Cfg& Cfg)
{
    // Averages every buffer's difference at FrameLag and converts it to dB. Counter 1 counts
    // consecutive frames at or below threshold 1, and counter 2 those at or above threshold 2.
    // Motion starts once counter 2 reaches its frame count and ends once counter 1 reaches its
    // own.
    const struct_DetectMovement& dm = reg(Cfg).DetectMovement;
    if (md.cnt.size() == 0) {
        md.isMotion = md.startMotion = md.endMotion = false;
        md.diff_dB = kNaN;
        md.detectionDelay = 0;
        md.cnt = XMat<double>(1, 2, 0.0);
    }
    md.startMotion = md.endMotion = false;
    double m = 0;
    for (const struct_Buffers& b : buffers)
        m += regiBuff_getDiffToLast(b, dm.FrameLag) / static_cast<double>(buffers.size());
    // One buffer with too few frames makes the mean NaN, and the frame then leaves counters and
    // flags untouched.
    if (std::isnan(m))
        return md;
    md.diff_dB = 10 * std::log10(m);
    md.cnt(1) = md.diff_dB <= entry(dm.Threshold_dBc, 1) ? md.cnt(1) + 1 : 0;
    md.cnt(2) = md.diff_dB >= entry(dm.Threshold_dBc, 2) ? md.cnt(2) + 1 : 0;
    if (md.isMotion) {
        if (md.cnt(1) >= entry(dm.MinFramesForDetection, 1)) {
            md.isMotion = false;
            md.endMotion = true;
            // The end delay adds the lag of the comparison: 5 frames and lag 3 give 8.
            md.detectionDelay = entry(dm.MinFramesForDetection, 1) + dm.FrameLag;
        }
    } else if (md.cnt(2) >= entry(dm.MinFramesForDetection, 2)) {
        md.isMotion = true;
        md.startMotion = true;
        md.detectionDelay = entry(dm.MinFramesForDetection, 2);
    }
    return md;
}

// A call without relative velocity keeps the previous motion flag: clearing it
// would report a start on every frame of external motion and restart the
// trackers before any lag could be estimated.
struct_GlobalMotionDetect& intertialRegi_detectMotionController(struct_GlobalMotionDetect& gmd,
                                                                const struct_md_state& md,
                                                                const struct_ExtMotionDetect& ext,
                                                                const struct_Viterbi& tracker, double delta,
                                                                const struct_Cfg& Cfg)
{
    // In the internal mode only the frame detector decides; any other mode ORs it with the
    // external status and derives start and end from the change against the previous call.
    enum { kInternal = 26, kBoth = 27 };
    const struct_DetectMovement& dm = reg(Cfg).DetectMovement;
    gmd.startMotion = gmd.endMotion = false;
    gmd.realtiveVelocity = XMat<double>();
    // The user mode applies only when override is enabled and the external status names a
    // direction.
    const bool userMode = dm.OverrideByUserEnable && !ext.direction.empty();
    const int mode = userMode ? KeywordTables::user("intertialRegi_detectMotionController").require(dm.Mode)
                              : static_cast<int>(kInternal);
    if (mode == kInternal) {
        gmd.startMotion = md.startMotion;
        gmd.endMotion = md.endMotion;
        gmd.isMotion = md.isMotion;
    } else {
        const bool prev = gmd.isMotion;
        gmd.isMotion = md.isMotion || ext.isMotion;
        gmd.startMotion = gmd.isMotion && !prev;
        gmd.endMotion = prev && !gmd.isMotion;
    }
    const auto [relative, velocity, lag] = regiViterbi_getRelativeVelocity(tracker, delta, Cfg);
    gmd.realtiveVelocity = relative;
    // A relative velocity of 0 or below, a winning lag of maxLag - 1 or beyond, ends the motion.
    if (relative.size() != 0 && relative.data()[0] <= 0) {
        gmd.startMotion = false;
        gmd.endMotion = true;
        gmd.isMotion = false;
    }
    return gmd;
}

// Recommends keeping the frame when the average difference between each buffer's newest frame and
// its anchor frame exceeds KeepSignalAccumulatedDiff_dBc; a kept frame moves the anchors to the
// current pointers. The bypass level and a first call always keep.
struct_regState& intertialRegi_checkRecommendToKeep(struct_regState& rs, const struct_Cfg& Cfg)
{
    const double D = reg(Cfg).KeepSignalAccumulatedDiff_dBc;
    const CellArray<struct_Buffers>& buffers = rs.Buffers;
    XMat<double> pointers(static_cast<Index>(buffers.rows), static_cast<Index>(buffers.cols));
    for (std::size_t k = 0; k < buffers.size() && static_cast<Index>(k) < pointers.size(); ++k)
        pointers.data()[k] = buffers[k].pointer;
    if (D <= kBypass_dB) {
        rs.recommendToKeep = true;
        return rs;
    }
    if (rs.AnchorPointers.size() == 0) {
        rs.recommendToKeep = true;
        rs.AnchorPointers = pointers;
        return rs;
    }
    if (rs.AnchorPointers.size() != static_cast<Index>(buffers.size()))
        throw MatlabError("Expecting one anchor per signal buffer!!!");
    const double K = static_cast<double>(buffers.size());
    double acc = 0;
    // Row by row of the cell array: set by set, group 1 before group 2.
    for (std::uint64_t r = 0; r < buffers.rows && acc != kInf; ++r)
        for (std::uint64_t c = 0; c < buffers.cols; ++c) {
            const auto k = static_cast<std::size_t>(r + c * buffers.rows);
            const struct_Buffers& b = buffers[k];
            const double anchor = rs.AnchorPointers.data()[k];
            // The anchor row then holds the newest frame itself, so the frame is kept outright and
            // the summing stops.
            if (b.pointer == anchor) {
                acc = kInf;
                break;
            }
            if (!(anchor >= 1) || anchor > static_cast<double>(b.diff_to_last.size()))
                throw MatlabError("Expecting one anchor per signal buffer!!!");
            // diff_to_last at the anchor's row is that frame's difference to the newest: a setting
            // of -10 dBc needs an average above 0.1.
            acc += b.diff_to_last.data()[static_cast<Index>(anchor) - 1] / K;
        }
    if (acc > std::pow(10.0, D / 10)) {
        rs.recommendToKeep = true;
        rs.AnchorPointers = pointers;
    } else {
        rs.recommendToKeep = false;
    }
    return rs;
}

// Unless there is exactly one movement axis, stores the hashed group 1 and group 2 signals of each
// kept frame in a ring of RowAlignmentBufferSize rows with its frame index. The pairs come from
// the last pair set of axis 2, whose presence is checked before the keep test.
struct_regState& inertialRegi_AlignRows_PushSignals(struct_regState& rs, const XMat<Complex>& S, double frameIndex,
                                                    const struct_Cfg& Cfg, const struct_GeneratedData& gd,
                                                    const struct_C&)
{
    const struct_InertialRegistration& r = reg(Cfg);
    if (r.movement_axes.rows() == 1)
        return rs;
    const auto& compare = gd.inertialReg.PairSelect.pairs_to_compare;
    if (compare.size() < 2 || compare[1].empty())
        throw MatlabError("Expecting pairs to compare of a second movement axis!!!");
    const XMat<double>& P = compare[1].back();
    if (!rs.recommendToKeep)
        return rs;
    if (P.cols() < 2)
        throw MatlabError("Expecting pairs to compare of two groups!!!");
    const auto pick = [&](Index col) {
        XMat<Complex> sig(P.rows(), S.cols());
        for (Index i = 0; i < P.rows(); ++i) {
            const double p = P(i, col);
            if (!(p >= 1) || p > static_cast<double>(S.rows()))
                throw MatlabError("Expecting pair indices within the S-matrix!!!");
            sig.row(i) = S.row(static_cast<Index>(p) - 1);
        }
        return sig;
    };
    const XMat<Complex> sig1 = pick(0), sig2 = pick(1);
    struct_AlignRowsMem& mem = rs.AlignRowsMem;
    const auto B = static_cast<Index>(std::max(0.0, std::trunc(r.RowAlignmentBufferSize)));
    // First use: a fresh hash map, sized from group 1, fixes the hashed length of both rings.
    if (isempty(mem)) {
        mem.hashGenerator = XMat<double>();
        const auto [first, map] = hash_signal(sig1, r.HashSize, mem.hashGenerator);
        const Index L = first.size();
        mem.Buf = {XMat<Complex>(B, L, Complex(0, 0)), XMat<Complex>(B, L, Complex(0, 0))};
        mem.Ptr = 0;
        mem.FrameNum = XMat<double>(B, 1, 0.0);
    }
    if (B < 1)
        throw MatlabError("Expecting a row alignment buffer of at least one row!!!");
    // Same ring advance as regiBuff_push: 0 goes to 1, and B wraps to 1.
    mem.Ptr = fmod1(mem.Ptr, static_cast<double>(B)) + 1;
    const auto [h1, map1] = hash_signal(sig1, r.HashSize, mem.hashGenerator);
    const auto [h2, map2] = hash_signal(sig2, r.HashSize, mem.hashGenerator);
    const auto p = static_cast<Index>(mem.Ptr) - 1;
    for (std::uint64_t cell = 1; cell <= 2; ++cell) {
        XMat<Complex>& buf = mem.Buf(cell);
        const XMat<Complex>& h = cell == 1 ? h1 : h2;
        if (buf.rows() <= p || buf.cols() != h.size())
            throw MatlabError("Expecting hashed signals of the row alignment buffer's length!!!");
        buf.row(p) = h;
    }
    if (mem.FrameNum.size() <= p)
        throw MatlabError("Expecting a row alignment buffer of at least one row!!!");
    mem.FrameNum.data()[p] = frameIndex;
    return rs;
}

// ---- signal hashing

std::tuple<XMat<Complex>, XMat<double>&> hash_signal(const XMat<Complex>& signal, double hashSize,
                                                     XMat<double>& bucketMap)
{
    // Folds an R x C signal into hashSize complex sums, adding each element into the bucket its
    // map entry names. The map is drawn with seed kHashSeed and kept while the signal's shape
    // holds, so every frame folds alike. A hash size not strictly between 0 and R*C, or NaN,
    // returns the signal flattened column by column. Example: a 4 x 8 signal with hash size 8 adds
    // 32 elements into 8 sums.
    const Index R = signal.rows(), C = signal.cols();
    if (!(hashSize > 0 && hashSize < static_cast<double>(R * C))) {
        XMat<Complex> raw(1, R * C);
        std::copy(signal.data(), signal.data() + R * C, raw.data());
        return {raw, bucketMap};
    }
    if (hashSize != std::trunc(hashSize))
        throw MatlabError("Expecting a whole number as hash size!!!");
    if (bucketMap.rows() != R || bucketMap.cols() != C) {
        XMat<double> siz(1, 2);
        siz << static_cast<double>(R), static_cast<double>(C);
        const auto [values, state] = mXIT_integer_rand(siz, kHashSeed, hashSize);
        bucketMap = values;
        bucketMap.array() += 1.0;
    }
    XMat<double> sz(1, 2);
    sz << hashSize, 1;
    // Map and signal are flattened in the same column-major order, so each value meets its own
    // bucket number.
    const XMat<double> subs = bucketMap.reshaped(R * C, 1);
    const XMat<Complex> vals = signal.reshaped(R * C, 1);
    const XMat<Complex> sums = accumarray(subs, vals, sz);
    return {XMat<Complex>(sums.transpose()), bucketMap};
}

// ---- the per-frame driver

namespace {

// Tag of the measurement kept before leakage subtraction; the first enabled call sets
// storeMeasurementBeforeLkgSubtraction so that such a measurement exists.
const char* const kBeforeLeakage = "MeasurementBeforeLkgSubtraction";

// Cell (a, c) of an N x 2 cell array, 0-based axis a and sense c.
std::size_t cellOf(Index a, Index c, Index N)
{
    // Column-major cell number: N 3, a 1 and c 1 give 4.
    return static_cast<std::size_t>(a + c * N);
}

// Movement axes as unit rows.
XMat<double> unitAxes(const XMat<double>& axes)
{
    XMat<double> U = axes;
    for (Index a = 0; a < U.rows(); ++a)
        U.row(a) /= std::sqrt(U.row(a).squaredNorm());
    return U;
}

// What the driver reads of the derived data, checked once per call so that no
// configuration can make it read outside a matrix.
struct Derived {
    std::vector<XMat<double>> pairs; // per axis, pair set 1 and 2 as columns
    std::vector<double> delta, minLag, maxLag;
};

// Checks, per movement axis, that pair lists, delta values and lag ranges exist and that every
// index in the first two columns of the axis's first pair set names a row of S; delta is the first
// delta value or NaN.
Derived derivedOf(const struct_GeneratedData& gd, Index N, Index sRows)
{
    const struct_inertialReg& ir = gd.inertialReg;
    if (ir.PairSelect.pairs_to_compare.size() < static_cast<std::size_t>(N) ||
        ir.PairSelect.pairs_delta_values.size() < static_cast<std::size_t>(N) || ir.minLag.size() < N ||
        ir.maxLag.size() < N)
        throw MatlabError("Expecting pairs_to_compare, pairs_delta_values, minLag and maxLag for every movement "
                          "axis!!!");
    Derived d;
    for (Index a = 0; a < N; ++a) {
        const auto& slots = ir.PairSelect.pairs_to_compare[static_cast<std::size_t>(a)];
        XMat<double> M = slots.empty() ? XMat<double>() : slots[0];
        if (M.size() != 0 && M.cols() < 2)
            throw MatlabError("Expecting pairs_to_compare of two pair sets!!!");
        // Column-major storage puts the first two columns first, so this range covers exactly
        // them.
        for (Index k = 0; k < M.rows() * std::min<Index>(M.cols(), 2); ++k) {
            const double p = std::trunc(M.data()[k]);
            if (!(p >= 1) || p > static_cast<double>(sRows))
                throw MatlabError("Expecting pairs_to_compare to name rows of the measurement's S_mat!!!");
        }
        const XMat<double>& dv = ir.PairSelect.pairs_delta_values[static_cast<std::size_t>(a)];
        d.pairs.push_back(M);
        d.delta.push_back(dv.size() ? dv.data()[0] : kNaN);
        d.minLag.push_back(ir.minLag.data()[a]);
        d.maxLag.push_back(ir.maxLag.data()[a]);
    }
    return d;
}

// Rows of S named by column c of M (indices truncated), all frequencies.
XMat<Complex> groupRows(const XMat<Complex>& S, const XMat<double>& M, Index c)
{
    XMat<Complex> sig(M.size() ? M.rows() : 0, S.cols());
    for (Index i = 0; i < sig.rows(); ++i)
        sig.row(i) = S.row(static_cast<Index>(std::trunc(M(i, c))) - 1);
    return sig;
}

// Builds one hash map per axis and N x 2 buffers and trackers, column 1 and column 2 for the two
// pair sets, and resets every other field. Each axis's hashed length is found by hashing zeros of
// its pair count by nFreqs, which also draws that axis's map.
void initialiseState(struct_regState& rs, const Derived& d, Index N, Index nFreqs, const struct_Cfg& Cfg)
{
    const struct_ExtMotionDetect ext = rs.ExtMotionDetect;
    const bool wasEmpty = isempty(rs);
    rs.hashGenerators = CellArray<XMat<double>>();
    rs.Buffers = CellArray<struct_Buffers>();
    rs.Viterbi = CellArray<struct_Viterbi>();
    rs.hashGenerators.resize(static_cast<std::size_t>(N));
    rs.hashGenerators.rows = 1;
    rs.hashGenerators.cols = static_cast<std::uint64_t>(N);
    for (CellArray<struct_Buffers>* c : {&rs.Buffers})
        c->resize(static_cast<std::size_t>(2 * N)), c->rows = static_cast<std::uint64_t>(N), c->cols = 2;
    rs.Viterbi.resize(static_cast<std::size_t>(2 * N));
    rs.Viterbi.rows = static_cast<std::uint64_t>(N);
    rs.Viterbi.cols = 2;
    for (Index a = 0; a < N; ++a) {
        const auto A = static_cast<std::size_t>(a);
        const XMat<Complex> zeros(d.pairs[A].rows(), nFreqs, Complex(0, 0));
        rs.hashGenerators[A] = XMat<double>();
        const auto [h, map] = hash_signal(zeros, reg(Cfg).HashSize, rs.hashGenerators[A]);
        const double L = h.size() ? static_cast<double>(std::max(h.rows(), h.cols())) : 0.0;
        for (Index c = 0; c < 2; ++c) {
            // maxLag + 2 rows give M_diff ages 0 to maxLag + 1, so regiViterbi_accumulate finds an
            // LLR for every lag up to maxLag.
            rs.Buffers[cellOf(a, c, N)] = regiBuff_init(L, d.maxLag[A] + 2);
            regiViterbi_init(rs.Viterbi[cellOf(a, c, N)], d.minLag[A], d.maxLag[A], d.delta[A], 0, Cfg);
        }
    }
    rs.MotionDetect = struct_md_state();
    rs.GlobalMotionDetect = struct_GlobalMotionDetect();
    // A motion status the application set before the first frame is kept.
    rs.ExtMotionDetect = wasEmpty ? struct_ExtMotionDetect() : ext;
    rs.AnchorPointers = XMat<double>();
    rs.Debug = struct_Debug();
    rs.numSections = 0;
    rs.sectionStart = kNaN;
    rs.sectionsLog = XMat<struct_nLog>();
    rs.Trajectory = XMat<double>();
    rs.TrajectoryUpdateFlag = false;
    rs.lastValidTarjectoryIndex = 0;
    rs.peridicTraceBackEstIndex = 0;
    rs.pathLLRs = XMat<double>(2, 2, 0.0);
    rs.winDirection = 1;
    rs.winPosneg = 1;
    rs.AlignRowsMem = struct_AlignRowsMem();
}

// Whether the learning amount passes the next threshold of the estimate
// schedule [a1 ... a(t-1), period]; a schedule of one element is the period.
bool estimateDue(struct_regState& rs, const XMat<double>& on, double amount)
{
    if (on.size() == 0)
        return false;
    const double n = rs.peridicTraceBackEstIndex + 1, t = static_cast<double>(on.size());
    const auto at = [&](double k) { return k >= 1 ? on.data()[static_cast<Index>(k) - 1] : 0.0; };
    // Example: on = [10 30 50] gives thresholds 10, 30, 80, 130 and so on; on = [50] gives 50,
    // 100, 150.
    const double threshold = n < t ? at(n) : at(t - 1) + (n - t + 1) * at(t);
    if (!(amount >= threshold))
        return false;
    // The index advances only when a threshold is passed, so each threshold fires once.
    rs.peridicTraceBackEstIndex = n;
    return true;
}

// Logs a section ending at frame f. The hypotheses above threshold become 1-based column-major
// candidates and are given to inertialRegi_DecideDirect. The tracker of the first candidate is
// then traced back to lags, which regi_estimateTrajectoryFromLags turns into positions along that
// axis for setTrajectoryVect.
struct_nLog processSection(struct_regState& rs, const XMat<double>& accLLR, const XMat<bool>& above,
                           const XMat<double>& U, const Derived& d, double f, const struct_GeneratedData& gd,
                           const struct_Cfg& Cfg)
{
    const Index N = U.rows();
    const double delay = rs.MotionDetect.detectionDelay;
    struct_nLog E;
    E.DetectedFrameRange = XMat<double>(1, 2);
    E.DetectedFrameRange << rs.sectionStart, f;
    E.pathLLRs = accLLR;
    XMat<double> candidates(0, 1);
    for (Index k = 0; k < above.size(); ++k)
        if (above.data()[k]) {
            candidates.conservativeResize(candidates.rows() + 1, 1);
            candidates(candidates.rows() - 1, 0) = static_cast<double>(k + 1);
        }
    E.numHypAboveThreshold = static_cast<double>(candidates.size());
    inertialRegi_DecideDirect(candidates, accLLR, above, rs, U, delay, gd, Cfg);

    XMat<double> lags;
    XMat<bool> valid;
    Index a = 0, c = 0;
    if (candidates.size() != 0) {
        const auto k = static_cast<Index>(candidates.data()[0]) - 1;
        // Candidate k + 1 is cell (a, c) in column-major order: with N 2, candidate 3 is axis 1
        // with the second pair set.
        a = k % N;
        c = k / N;
        std::tie(lags, valid) = regiViterbi_getEstimatedLags(rs.Viterbi[cellOf(a, c, N)], delay, Cfg);
    }
    // A decided direction whose traced lags have no valid frame carries no
    // trajectory: such a section is logged as one without a direction.
    if (candidates.size() == 0 || !valid.any()) {
        E.ActualFrameRange = XMat<double>(1, 2);
        E.ActualFrameRange << rs.sectionStart, f - delay;
        return E;
    }
    // Pair set 1 gives sign +1 and pair set 2 sign -1, on both the step and the logged direction.
    const double sign = 1 - 2 * static_cast<double>(c);
    const double step = sign * d.delta[static_cast<std::size_t>(a)];
    const auto [positions, firstFrame] = regi_estimateTrajectoryFromLags(step, lags, valid, Cfg);
    const Index P = positions.size();
    // Traced frame 1 is the frame that started the section (the tracker's
    // first accumulate), so traced frame n is frame sectionStart + n - 1: the
    // trajectory's rows stay aligned with the frame indices they are read by.
    const double s = rs.sectionStart + firstFrame - 1;
    const XMat<double> trajectory = positions * U.row(a);
    // Frames between the last valid trajectory row and this start; a NaN start passes through
    // unchanged.
    const double gap = s - 1 - rs.lastValidTarjectoryIndex;
    setTrajectoryVect(trajectory, std::isnan(gap) ? gap : std::max(0.0, gap), rs);
    E.ActualFrameRange = XMat<double>(1, 2);
    E.ActualFrameRange << s, s + static_cast<double>(P) - 1;
    E.DetectedDirection = sign * U.row(a);
    E.Displacement = positions(P - 1, 0) * U.row(a);
    return E;
}

} // namespace

// Runs one frame of registration; when disabled it clears the state. The first enabled call
// derives pair selection and lag ranges into gd. Each frame hashes the pair groups of the
// pre-leakage measurement into the N x 2 buffers and updates keep and motion detection. Trackers
// restart at motion start and take LLRs while moving, and each hypothesis is scored. At motion
// end, or when the estimate schedule comes due during motion, the section is logged and trajectory
// rows go into the buffered measurements' locations.
std::tuple<struct_regState&, XMat<struct_avgMeasurements>&, struct_GeneratedData&>
InertialRegistration(struct_regState& rs, const struct_learningAccumulators& learningAccumulators,
                     XMat<struct_avgMeasurements>& buffer, const struct_Cfg& Cfg, struct_GeneratedData& gd,
                     const struct_C& C, const struct_indices_list_struct& indicesList)
{
    const struct_InertialRegistration& r = reg(Cfg);
    if (!r.Enable) {
        rs = struct_regState();
        return {rs, buffer, gd};
    }
    const XMat<double> U = unitAxes(r.movement_axes);
    const Index N = U.rows();

    if (isempty(gd.inertialReg)) {
        const struct_PairSelect ps =
            InertialRegistrationPairSelect(gd.Ants_Tx_Rx_Pairs, r.RowAlignment != 0 ? 3 : 1, Cfg, gd);
        const double R = Cfg.Common.AssumedFrameRate;
        XMat<double> maxLag(N, 1), minLag(N, 1);
        for (Index a = 0; a < N; ++a) {
            const double d = ps.pairs_delta_values[static_cast<std::size_t>(a)].data()[0];
            // Example: pair delta 0.01, minVelocity 0.05 and frame rate 30 give maxLag ceil(6) + 1
            // = 7; with maxVelocity 0.5, floor(0.6) = 0 is raised to minLag 1.
            maxLag(a, 0) = std::ceil(d / r.minVelocity * R) + 1;
            // The fastest motion measurable moves one lag per frame: a lag of
            // 0 would make the fastest velocity infinite and every relative
            // velocity 0, which the controller reads as the end of motion.
            minLag(a, 0) = std::max(1.0, std::floor(d / r.maxVelocity * R));
        }
        gd.inertialReg.PairSelect = ps;
        gd.inertialReg.maxLag = maxLag;
        gd.inertialReg.minLag = minLag;
        gd.Prep.storeMeasurementBeforeLkgSubtraction = true;
    }

    // An empty measurement buffer clears the state and ends the call.
    if (buffer.size() == 0 || isempty(rs))
        rs = struct_regState();
    if (buffer.size() == 0)
        return {rs, buffer, gd};

    const XMat<double> k = findMeasurementWithTag(buffer, kBeforeLeakage, XMat<double>(), "first", indicesList);
    if (k.size() == 0)
        throw MatlabError("Did not find measurement.");
    const struct_avgMeasurements& m = buffer.data()[static_cast<Index>(k.data()[0]) - 1];
    const XMat<Complex> S = m.S_mat;
    const double f = m.FrameIndex;
    const Index nFreqs = m.Freqs.size();
    const Derived d = derivedOf(gd, N, S.rows());

    // A state without its buffers (cleared, or holding only a motion status the
    // application set) starts afresh.
    if (isempty(rs) || rs.Buffers.size() != static_cast<std::size_t>(2 * N) ||
        rs.Viterbi.size() != static_cast<std::size_t>(2 * N) ||
        rs.hashGenerators.size() != static_cast<std::size_t>(N))
        initialiseState(rs, d, N, nFreqs, Cfg);

    for (Index a = 0; a < N; ++a)
        for (Index c = 0; c < 2; ++c) {
            const XMat<Complex> sig = groupRows(S, d.pairs[static_cast<std::size_t>(a)], c);
            // Both pair sets of an axis share its hash map, so their hashed frames are comparable.
            const auto [h, map] = hash_signal(sig, r.HashSize, rs.hashGenerators[static_cast<std::size_t>(a)]);
            regiBuff_push(rs.Buffers[cellOf(a, c, N)], h, f, Cfg);
        }

    intertialRegi_checkRecommendToKeep(rs, Cfg);
    intertialRegi_detectMotion(rs.MotionDetect, rs.Buffers, Cfg);
    const double wd = rs.winDirection, wp = rs.winPosneg;
    // The hypothesis that won on the previous frame (axis 1, set 1 after a reset) supplies the
    // tracker for the velocity test.
    if (!(wd >= 1) || wd > static_cast<double>(N) || !(wp >= 1) || wp > 2)
        throw MatlabError("Expecting the winning hypothesis within the movement axes!!!");
    const auto wa = static_cast<Index>(wd) - 1, wc = static_cast<Index>(wp) - 1;
    intertialRegi_detectMotionController(rs.GlobalMotionDetect, rs.MotionDetect, rs.ExtMotionDetect,
                                         rs.Viterbi[cellOf(wa, wc, N)], d.delta[static_cast<std::size_t>(wa)], Cfg);

    const struct_GlobalMotionDetect& gmd = rs.GlobalMotionDetect;
    for (Index a = 0; a < N; ++a)
        for (Index c = 0; c < 2; ++c) {
            struct_Viterbi& v = rs.Viterbi[cellOf(a, c, N)];
            const auto A = static_cast<std::size_t>(a);
            // At motion start every tracker restarts with validPastFrames = detectionDelay, so
            // frames seen while the motion was being confirmed still count.
            if (gmd.startMotion) {
                rs.sectionStart = f;
                regiViterbi_init(v, d.minLag[A], d.maxLag[A], d.delta[A], rs.MotionDetect.detectionDelay, Cfg);
            }
            if (gmd.isMotion) {
                const auto [D1, D2] =
                    regiBuff_getDiffMetrics(rs.Buffers[cellOf(a, 1 - c, N)], rs.Buffers[cellOf(a, c, N)], Cfg);
                regiViterbi_accumulate(v, regiGetLLR(D1, D2, Cfg), Cfg);
            }
        }
    rs.TrajectoryUpdateFlag = false;

    const double amount = std::get<1>(LearningAccumulatorsGetLearningRate(r.LearningWindow, learningAccumulators, 1, Cfg));
    const bool estimateNow = estimateDue(rs, r.EstimateOn, amount);

    XMat<double> accLLR(N, 2, 0.0), factor(N, 2, 1.0);
    XMat<bool> above(N, 2, false);
    // Per-hypothesis threshold factors apply only when some AutocompletePolicy entry equals 4, and
    // they must then be N x 2 or wider.
    if (r.AutocompleteThreshFact.size() != 0 && (r.AutocompletePolicy.array() == 4).any()) {
        if (r.AutocompleteThreshFact.rows() != N || r.AutocompleteThreshFact.cols() < 2)
            throw MatlabError("AutocompleteThreshFact at wrong size!!!");
        factor = r.AutocompleteThreshFact.leftCols(2);
    }
    for (Index a = 0; a < N; ++a)
        for (Index c = 0; c < 2; ++c)
            std::tie(accLLR(a, c), above(a, c)) = regiViterbi_getAccumLLR(
                rs.Viterbi[cellOf(a, c, N)], rs.MotionDetect.detectionDelay, factor(a, c), Cfg);
    rs.pathLLRs = accLLR;
    if (N > 0) {
        const auto [best, at] = max_index(accLLR);
        // at is a 1-based column-major position: with N 2, at 3 is axis 1 with pair set 2.
        rs.winDirection = static_cast<double>((at - 1) % static_cast<std::uint64_t>(N) + 1);
        rs.winPosneg = static_cast<double>((at - 1) / static_cast<std::uint64_t>(N) + 1);
    }

    if (gmd.endMotion || (estimateNow && gmd.isMotion)) {
        const struct_nLog E = processSection(rs, accLLR, above, U, d, f, gd, Cfg);
        // Only a finished section is counted, logged and passed to
        // inertialRegi_AutocompleteSection; a scheduled estimate during motion only updates the
        // trajectory.
        if (rs.GlobalMotionDetect.endMotion) {
            rs.numSections += 1;
            if (rs.numSections == 1)
                rs.sectionsLog = XMat<struct_nLog>(1, 1, E);
            else if (rs.numSections == static_cast<double>(rs.sectionsLog.size()) + 1 && rs.sectionsLog.rows() <= 1)
                rs.sectionsLog(static_cast<Index>(rs.numSections)) = E;
            else
                throw MatlabError("Expecting one section log entry per section!!!");
            inertialRegi_AutocompleteSection(rs, Cfg);
        }
        // RowAlignment 2 aligns rows on every trajectory update, and 1 only at the end of a
        // motion.
        if (rs.TrajectoryUpdateFlag &&
            (r.RowAlignment == 2 || (r.RowAlignment == 1 && rs.GlobalMotionDetect.endMotion)))
            inertialRegi_AlignRow(rs, E.ActualFrameRange, U, Cfg, gd, C);
        const Index rows = rs.Trajectory.rows();
        for (Index j = 0; j < buffer.size(); ++j) {
            struct_avgMeasurements& b = buffer.data()[j];
            // Each buffered measurement takes the trajectory row of its truncated frame index; one
            // outside the trajectory gets an empty location.
            const double g = std::trunc(b.FrameIndex);
            if (g >= 1 && g <= static_cast<double>(rows))
                b.Coordinates.Location = rs.Trajectory.row(static_cast<Index>(g) - 1);
            else
                b.Coordinates.Location = XMat<double>();
        }
    }

    // Alignment signals are pushed after any section processing, on every frame while row
    // alignment is on.
    if (r.RowAlignment != 0)
        inertialRegi_AlignRows_PushSignals(rs, S, f, Cfg, gd, C);
    return {rs, buffer, gd};
}
