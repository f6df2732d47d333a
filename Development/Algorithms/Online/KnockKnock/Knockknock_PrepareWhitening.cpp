/*
 * Computes the time-domain whitening normalisers for knock-knock from the given measurement
 * positions, accumulating their statistics in state.wState and removing the background's share
 * where the accumulator marks a statistic as input dependent. The window length and the delay
 * window in samples come from the first measurement's bandwidth and sample step. The normalisers
 * are kept in state, so a call with no positions returns the last ones unchanged.
 */
#include <cmath>

#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

enum OutputType { InputDepend = 26, InputIndepend = 27 };

} // namespace

std::tuple<CellArray<XMat<double>>, struct_knockknockState&>
Knockknock_PrepareWhitening(struct_knockknockState& state, const XMat<struct_avgMeasurements>& measurements,
                            const XMat<double>& background, const XMat<double>& positions, const struct_Cfg& Cfg,
                            const struct_GeneratedData& GeneratedData, const struct_C&)
{
    if (positions.size() == 0)
        return {state.whiteningNormalizer, state};
    const struct_TDWhitening& cfg = Cfg.Knockknock.TDWhitening;

    const struct_avgMeasurements& m = measurements(static_cast<Eigen::Index>(positions.data()[0]));
    if (m.Freqs.size() < 2 || m.Time.size() < 2)
        throw MatlabError("Expecting the measurement's Freqs and Time to hold at least two values each");
    const double BW = m.Freqs.data()[m.Freqs.size() - 1] - m.Freqs.data()[0];
    const double dt = m.Time.data()[1] - m.Time.data()[0];

    // A factor of 2 asks for as many samples as one delay-resolution cell spans.
    XMat<double> w(cfg.TimeAveragingWindowFactor.rows(), cfg.TimeAveragingWindowFactor.cols());
    // With BW = 2 GHz and dt = 0.1 ns, 2 BW dt = 0.4, so a factor of 2 gives 5 samples.
    for (Eigen::Index i = 0; i < w.size(); ++i)
        w.data()[i] = std::round(cfg.TimeAveragingWindowFactor.data()[i] / (2 * BW * dt));
    // Fractional 1-based sample positions of the window's ends.
    const XMat<double>& bounds = GeneratedData.Knockknock.DelayBounds;
    XMat<double> b(bounds.rows(), bounds.cols());
    // With Time starting at 0 and dt = 0.1 ns, a bound of 0.5 ns becomes sample 6.
    for (Eigen::Index i = 0; i < b.size(); ++i)
        b.data()[i] = (bounds.data()[i] - m.Time.data()[0]) / dt + 1;

    // Accumulating over all positions restarts at every call; only-new mode carries the statistics
    // over from earlier calls.
    if (!Cfg.Knockknock.useOnlyNewMsrForTdwAccEnable) {
        state.wState.isInit = 0;
        state.avg_factor = 1;
    }
    // Weights 1, 1/2, 1/3, ...: each statistic is the plain mean since the last restart.
    for (Eigen::Index i = 0; i < positions.size(); ++i) {
        const auto& S = measurements(static_cast<Eigen::Index>(positions.data()[i])).S_mat_td;
        WhiteningAccumulate(state.wState, S, cfg.Mode, b, w, state.avg_factor);
        // a/(1 + a) turns 1 into 1/2 and 1/2 into 1/3.
        state.avg_factor = state.avg_factor / (1 + state.avg_factor);
    }

    struct_TdWhiteningState ws{EmptyMatrix()};
    const XMat<std::complex<double>> B = background.cast<std::complex<double>>();
    // The background runs through a fresh accumulator with weight 1, which also reports each
    // statistic's output type.
    const CellArray<std::string> types = std::get<0>(WhiteningAccumulate(ws, B, cfg.Mode, b, w, 1));
    if (state.wState.Pwr.size() != ws.Pwr.size())
        throw MatlabError("Expecting the same length of wStatePwr of m2 and m1 sqr!!!");

    const KeywordUser& user = KeywordTables::user("Knockknock_PrepareWhitening");
    for (std::size_t j = 0; j < ws.Pwr.size(); ++j) {
        // InputDepend and InputIndepend are the codes of the table's first two keys; a type this
        // user does not handle, or a missing type, raises.
        const int code = j < types.size() ? user.code(types[j]) : 0;
        if (code == InputDepend)
            ws.Pwr[j] = XMat<double>(state.wState.Pwr[j] - ws.Pwr[j]);
        else if (code == InputIndepend)
            ws.Pwr[j] = state.wState.Pwr[j];
        else
            throw MatlabError("Un-supported output type!!!");
    }

    // Decibels to a power ratio: 10 dB gives 10.
    const double loading = std::pow(10.0, cfg.DiagLoading_dB / 10);
    CellArray<XMat<double>> normalisers;
    for (std::size_t k = 1; k <= ws.Pwr.size(); ++k)
        normalisers(k) = WhiteningGetNormalizer(ws, static_cast<double>(k), loading);
    state.whiteningNormalizer = normalisers;
    return {normalisers, state};
}
