/*
 * Applies time-domain whitening to the measurement frames among the given positions. For each
 * frame that has a time axis and a band, it derives a smoothing window and the delay bounds in
 * samples. It updates the statistics through WhiteningAccumulate when a learning rate is
 * available. It then multiplies the time signal by the normaliser of every kept estimate in turn.
 * An empty or off mode returns the buffer untouched.
 */
#include <cmath>
#include <cstdio>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/Bsxfun.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// One dimension of the normaliser pairs with the signal's when the two agree
// or either is a singleton; otherwise the statistics belong to another shape
// of signal.
bool fits(Eigen::Index n, Eigen::Index s)
{
    return n == s || n == 1 || s == 1;
}

XMat<std::complex<double>> normalise(const XMat<double>& N, const XMat<std::complex<double>>& S)
{
    // An empty normaliser or signal skips the shape check.
    if (N.size() != 0 && S.size() != 0 && (!fits(N.rows(), S.rows()) || !fits(N.cols(), S.cols()))) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Whitening_TD: a whitening normaliser of %lldx%lld does not fit a signal of %lldx%lld",
                      static_cast<long long>(N.rows()), static_cast<long long>(N.cols()),
                      static_cast<long long>(S.rows()), static_cast<long long>(S.cols()));
        throw MatlabError(text);
    }
    return bsxfun(bsxfun_times, N, S);
}

} // namespace

std::tuple<XMat<struct_avgMeasurements>&, struct_TdWhiteningState&>
Whitening_TD(XMat<struct_avgMeasurements>& Measurements, const XMat<double>& indices, struct_TdWhiteningState& wState,
             const struct_learningAccumulators& learningAccumulators, const struct_Cfg& Cfg,
             const struct_GeneratedData& GeneratedData, const struct_C&)
{
    const struct_TDWhitening& settings = Cfg.PreProcess.TDWhitening;
    if (settings.Mode.empty() || lower(settings.Mode) == "off")
        return {Measurements, wState};

    // Decibels to a linear ratio: −10 dB gives 0.1.
    const double loading = std::pow(10.0, settings.DiagLoading_dB / 10);
    double lr = 0;
    // Without accumulators lr stays 0, so the statistics are not updated, but any stored ones are
    // still applied below.
    if (!isempty(learningAccumulators))
        lr = std::get<0>(LearningAccumulatorsGetLearningRate(settings.AvgWindow, learningAccumulators, 1, Cfg));

    const XMat<double> positions = findMeasurementWithTag(Measurements, BufferTag::kMeasurement, indices, "all",
                                                          struct_indices_list_struct(EmptyMatrix()));
    for (Eigen::Index i = 0; i < positions.size(); ++i) {
        struct_avgMeasurements& m = BufferSlots::slot(Measurements, positions.data()[i]);
        // Without a time step or a band there is nothing to scale the windows by
        // (a transform cut to no samples leaves such a record).
        if (m.Time.size() < 2 || m.Freqs.size() == 0)
            continue;
        const double BW = m.Freqs.data()[m.Freqs.size() - 1] - m.Freqs.data()[0];
        const double dt = m.Time.data()[1] - m.Time.data()[0];
        // Example: a factor of 2, a 1 GHz band and dt = 0.1 ns give a window of 10 samples.
        const XMat<double> window = round(XMat<double>(settings.TimeAveragingWindowFactor / (2 * BW * dt)));
        // Delays become 1-based sample numbers: delays [0, 5 ns] with Time starting at 0 and dt =
        // 0.1 ns give [1, 51].
        const XMat<double> bounds(((GeneratedData.DelayBounds.array() - m.Time.data()[0]) / dt + 1).matrix());
        if (lr > 0)
            WhiteningAccumulate(wState, m.S_mat_td, settings.Mode, bounds, window, lr);
        // Each kept estimate's normaliser multiplies the signal in turn; with no kept estimate the
        // signal is left as it is.
        for (std::size_t k = 1; k <= wState.Pwr.size(); ++k)
            m.S_mat_td = normalise(WhiteningGetNormalizer(wState, static_cast<double>(k), loading), m.S_mat_td);
    }
    return {Measurements, wState};
}
