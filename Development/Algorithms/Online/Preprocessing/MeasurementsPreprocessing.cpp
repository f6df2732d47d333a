/*
 * Runs one preprocessing pass over a buffer of averaged measurements at the selected positions.
 * The pass calibrates ports and delay, can keep a copy of a frame before leakage removal,
 * subtracts leakage offline and online, and applies the temporal filter. When time signals are
 * required it then moves the frames to the time domain and whitens them there. The per-stage
 * states live in the struct_prepState passed in and out, and an empty buffer or an unset state
 * first restarts every stage through initialise. The buffer is changed in place and returned with
 * the state, the generated data and the index lists.
 */
#include <cmath>
#include <complex>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Cx = std::complex<double>;
using Buffer = XMat<struct_avgMeasurements>;

// Either dimension at zero counts as an empty buffer, whatever the other one holds.
bool hasNoRecords(const Buffer& b)
{
    return b.rows() == 0 || b.cols() == 0;
}

// Restarts every stage: a reset's empty buffer clears the leakage state and
// unseeds the temporal filter; the whitening statistics restart on their
// next accumulation.
void initialise(const std::string& mode, Buffer& buffer, struct_prepState& prep,
                const struct_learningAccumulators& acc, const struct_Cfg& Cfg, struct_GeneratedData& gd,
                const struct_C& C)
{
    // Each stage's isInit is cleared before its call, so that call treats its state as new rather
    // than continuing from earlier frames.
    prep.OnlineLeakage.isInit = 0;
    prep.OnlineLeakage = &std::get<1>(onlineLeakageSubtraction(mode, buffer, prep.OnlineLeakage, acc, Cfg, gd, C));
    prep.tfState.isInit = 0;
    // The accumulators are passed empty here; on an empty buffer the filter only marks its running
    // averages as unseeded.
    prep.tfState =
        &std::get<1>(SignalsTemporalFilter(buffer, prep.tfState, struct_learningAccumulators(EmptyMatrix()), Cfg));
    prep.TdWhiteningState.isInit = 0;
    prep.FdWhiteningState.isInit = 0;
    // Set last, so the next call that has records goes straight to processing.
    prep.isInit = 1;
}

// The working positions: the caller's, unless it names none.
XMat<double> selection(const XMat<double>& indices, const Buffer& buffer)
{
    // Any nonzero entry makes the caller's list be used exactly as given, zeros included. An empty
    // or all-zero list selects every position, e.g. a buffer of 4 slots gives 1 2 3 4.
    for (Eigen::Index k = 0; k < indices.size(); ++k)
        if (indices.data()[k] != 0)
            return indices;
    return colon(1, static_cast<double>(BufferSlots::length(buffer)));
}

void keepCopyBeforeLeakageSubtraction(Buffer& buffer, const XMat<double>& Y, struct_indices_list_struct& lists)
{
    // Only the last frame tagged as a measurement among Y is copied; with none there is nothing to
    // keep.
    const XMat<double> P = findMeasurementWithTag(buffer, BufferTag::kMeasurement, Y, "last", lists);
    if (P.size() == 0)
        return;
    // At most one slot holds the copy. The first slot already tagged for it is overwritten, and a
    // new slot is appended at the end only when no such slot exists.
    const XMat<double> Q =
        findMeasurementWithTag(buffer, BufferTag::kBeforeLeakageSubtraction, XMat<double>(), "first", lists);
    // The record is copied out first, so the target slot gets the measurement's values and then
    // only its tag is changed.
    const struct_avgMeasurements copy = BufferSlots::slot(buffer, P.data()[0]);
    double at = 0;
    if (Q.size() == 0) {
        BufferSlots::append(buffer) = copy;
        at = static_cast<double>(BufferSlots::length(buffer));
    } else {
        at = Q.data()[0];
        BufferSlots::slot(buffer, at) = copy;
    }
    BufferSlots::slot(buffer, at).Tag = BufferTag::kBeforeLeakageSubtraction;
    // The index lists are updated only when the caller keeps them, so that later lookups by tag
    // find the new position.
    if (!isempty(lists))
        lists = &updateIndicesListStruct(XMat<double>(at), BufferTag::kBeforeLeakageSubtraction, buffer, lists);
}

void reduceLeakageOffline(Buffer& buffer, const XMat<double>& Y, const struct_Cfg& Cfg,
                          const struct_indices_list_struct& lists)
{
    // All leakage slots in the buffer are counted, not only those in Y.
    const XMat<double> K = findMeasurementWithTag(buffer, BufferTag::kLeakage, XMat<double>(), "all", lists);
    if (K.size() > 1)
        throw MatlabError("Exactly one leakage measurement is expected.");
    XMat<Cx> L;
    if (K.size() == 1) {
        L = BufferSlots::slot(buffer, K.data()[0]).S_mat;
    } else {
        // With no leakage record, L is zeros shaped like the first selected frame, so the
        // subtraction leaves frames unchanged. This reads Y's first position, so Y must not be
        // empty here.
        const XMat<Cx>& first = BufferSlots::slot(buffer, Y.data()[0]).S_mat;
        L = XMat<Cx>(first.rows(), first.cols(), Cx(0, 0));
    }
    const double N = static_cast<double>(BufferSlots::length(buffer));
    for (Eigen::Index i = 0; i < Y.size(); ++i) {
        // Positions past the buffer's end are skipped; the test truncates, so 3.7 counts as
        // position 3.
        if (std::trunc(Y.data()[i]) > N)
            continue;
        struct_avgMeasurements& m = BufferSlots::slot(buffer, Y.data()[i]);
        // The leakage record itself and any frame whose S_mat differs in shape from L are left
        // untouched.
        if (m.Tag == BufferTag::kLeakage || m.S_mat.rows() != L.rows() || m.S_mat.cols() != L.cols())
            continue;
        // Other algorithms only check that there is one leakage record.
        if (Cfg.Calib.ReduceLeakage.alg_to_use == 0)
            m.S_mat -= L;
    }
}

// A 1x1 factor scales every entry; any other shape must match S exactly and multiplies it entry by
// entry.
XMat<Cx> withAntennaGains(const XMat<Cx>& factor, const XMat<Cx>& S)
{
    if (factor.size() == 1)
        return S * factor(0, 0);
    if (factor.rows() != S.rows() || factor.cols() != S.cols())
        throw MatlabError("MeasurementsPreprocessing: GeneratedData.Prep.AntSimCalibFactor must be 1 x 1 or pairs x "
                          "frequencies");
    return XMat<Cx>(S.cwiseProduct(factor));
}

void toTimeDomain(Buffer& buffer, const XMat<double>& Y, const struct_Cfg& Cfg, struct_GeneratedData& gd)
{
    if (Cfg.FreqToTime.Window.size() == 0)
        throw MatlabError("MeasurementsPreprocessing: Cfg.FreqToTime.Window is empty");
    if (gd.DelayBounds.size() < 2)
        throw MatlabError("MeasurementsPreprocessing: GeneratedData.DelayBounds must hold two delays");
    // The arena's largest delay plus two samples; an infinite bound (time
    // signals wanted whole) keeps every sample.
    const double bound = gd.DelayBounds.data()[1] + 2.0 / gd.FreqToTime.Fs;
    // Example: DelayBounds(2) = 20 ns and Fs = 1 GHz give a bound of 22 ns.
    for (Eigen::Index i = 0; i < Y.size(); ++i) {
        struct_avgMeasurements& m = BufferSlots::slot(buffer, Y.data()[i]);
        const XMat<Cx> S = withAntennaGains(gd.Prep.AntSimCalibFactor, m.S_mat);
        // Only the first entry of the configured window is used, for every frame.
        const auto [signals, t] = TimeDomainFromS(S, m.Freqs, Cfg.FreqToTime.Window.data()[0], gd.FreqToTime.Nfft,
                                                  Cfg.FreqToTime.TimeDomainMethod);
        Eigen::Index n = 0;
        // The scan stops at the first sample past the bound, so only a leading run of the
        // ascending time axis is kept.
        while (n < t.size() && t.data()[n] <= bound)
            ++n;
        // The min keeps the cut within the signal when it has fewer columns than the kept time
        // samples.
        m.S_mat_td = signals.leftCols(std::min(n, signals.cols()));
        m.Time = t.leftCols(n);
    }
}

} // namespace

std::tuple<XMat<struct_avgMeasurements>&, struct_prepState&, struct_GeneratedData&, struct_indices_list_struct&>
MeasurementsPreprocessing(std::string mode, XMat<struct_avgMeasurements>& Measurements, struct_prepState& prepState,
                          const struct_learningAccumulators& learningAccumulators, const struct_Cfg& Cfg,
                          struct_GeneratedData& GeneratedData, const struct_C& C, const XMat<double>& indices,
                          struct_indices_list_struct& indices_list)
{
    // A reset (empty buffer) or an unset state restarts every stage; an empty buffer then returns
    // with nothing else done.
    if (hasNoRecords(Measurements) || prepState.isInit == 0) {
        initialise(mode, Measurements, prepState, learningAccumulators, Cfg, GeneratedData, C);
        if (hasNoRecords(Measurements))
            return {Measurements, prepState, GeneratedData, indices_list};
    }

    const XMat<double> Y = selection(indices, Measurements);
    // Calibration runs first, so every later stage works on delay- and port-corrected S_mat.
    Measurements = &Model_DoCalibration(Measurements, Cfg, GeneratedData, C, Y);

    // The copy has to be taken here, after calibration and before either leakage subtraction
    // changes S_mat.
    if (GeneratedData.Prep.storeMeasurementBeforeLkgSubtraction)
        keepCopyBeforeLeakageSubtraction(Measurements, Y, indices_list);
    // A negative algorithm number turns offline leakage reduction off.
    if (Cfg.Calib.ReduceLeakage.alg_to_use >= 0)
        reduceLeakageOffline(Measurements, Y, Cfg, indices_list);
    if (Cfg.Calib.OnlineLeakageSubtract.Enable) {
        auto out = onlineLeakageSubtraction(mode, Measurements, prepState.OnlineLeakage, learningAccumulators, Cfg,
                                            GeneratedData, C);
        Measurements = &std::get<0>(out);
        prepState.OnlineLeakage = &std::get<1>(out);
    }
    {
        // The temporal filter is called on every pass; with no filter type configured it returns
        // the buffer unchanged.
        auto out = SignalsTemporalFilter(Measurements, prepState.tfState, learningAccumulators, Cfg);
        Measurements = &std::get<0>(out);
        prepState.tfState = &std::get<1>(out);
    }

    // When time signals are not needed, the time fields of the selected frames are emptied so that
    // no signal from an earlier pass remains, and whitening is skipped.
    if (!GeneratedData.FreqToTime.TimeSignalsRequired) {
        for (Eigen::Index i = 0; i < Y.size(); ++i) {
            struct_avgMeasurements& m = BufferSlots::slot(Measurements, Y.data()[i]);
            m.S_mat_td = XMat<Cx>();
            m.Time = XMat<double>();
        }
        return {Measurements, prepState, GeneratedData, indices_list};
    }
    toTimeDomain(Measurements, Y, Cfg, GeneratedData);
    // Whitening reads the time signals and Time axes that toTimeDomain has just set.
    auto out = Whitening_TD(Measurements, Y, prepState.TdWhiteningState, learningAccumulators, Cfg, GeneratedData, C);
    Measurements = &std::get<0>(out);
    prepState.TdWhiteningState = &std::get<1>(out);
    return {Measurements, prepState, GeneratedData, indices_list};
}
