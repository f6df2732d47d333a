/*
 * Learns the leakage of each measured pair online and subtracts it from the buffered measurement
 * records. An empty buffer with uninitialised state resets OL, and a disabled feature returns at
 * once. Otherwise bufferMeasurements supplies the record to learn from and the positions to
 * correct. The symmetric groups are derived once, a learning rate comes from the accumulators, and
 * onlineGroupLeakage estimates each group into one leakage matrix L. L and its pooled quality are
 * stored in OL, written into the buffer's leakage slot, and subtracted by removeLeakage.
 */
#include <algorithm>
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

// Empties every learnt quantity and sets isInit, so a later empty buffer does not trigger another
// reset. sym_groups becomes 1 x 0, which makes the next estimate derive the groups again.
void resetState(struct_OnlineLeakage& OL)
{
    OL.gain_estimation_measurements = XMat<double>();
    OL.leakage_estimation_measurements = struct_avgMeasurements(EmptyMatrix());
    OL.moment_1_per_pair_per_freq = XMat<Cx>();
    OL.moment_2_per_pair_per_freq = XMat<double>();
    OL.leakage = XMat<Cx>();
    OL.offline_leakage = XMat<Cx>();
    OL.sym_groups = CellArray<struct_emp_sym_groups>();
    OL.sym_groups.rows = 1;
    OL.sym_groups.cols = 0;
    OL.leakage_quality_metric_dB = XMat<double>(0.0);
    OL.accum_val = 0;
    OL.num_measurements = 0;
    OL.isInit = 1;
}

// The slot that holds the leakage record: the first reserved one, else the
// first already tagged "Leakage"; 0 when the buffer has none.
double leakageSlot(const Buffer& buffer)
{
    const struct_indices_list_struct noLists{EmptyMatrix()};
    // The reserved tag is searched before "Leakage", and the first position found wins; positions
    // are returned as doubles.
    for (const char* tag : {BufferTag::kReservedForLeakage, BufferTag::kLeakage}) {
        const XMat<double> at = findMeasurementWithTag(buffer, tag, XMat<double>(), "all", noLists);
        if (at.size() != 0)
            return at.data()[0];
    }
    return 0;
}

} // namespace

std::tuple<XMat<struct_avgMeasurements>&, struct_OnlineLeakage&, XMat<std::complex<double>>>
onlineLeakageSubtraction(std::string mode, XMat<struct_avgMeasurements>& Measurements, struct_OnlineLeakage& OL,
                         const struct_learningAccumulators& learningAccumulators, const struct_Cfg& Cfg,
                         const struct_GeneratedData& GeneratedData, const struct_C&)
{
    const struct_OnlineLeakageSubtract& settings = Cfg.Calib.OnlineLeakageSubtract;
    // Only an empty buffer whose state is not yet initialised resets the state.
    if ((Measurements.rows() == 0 || Measurements.cols() == 0) && OL.isInit == 0) {
        resetState(OL);
        return {Measurements, OL, XMat<Cx>()};
    }
    if (!settings.Enable)
        return {Measurements, OL, XMat<Cx>()};
    // Any non-negative alg_to_use is rejected while this feature is enabled.
    if (Cfg.Calib.ReduceLeakage.alg_to_use >= 0)
        throw MatlabError(
            "When Cfg.Calib.OnlineLeakageSubtract.Enable = 1, set: Cfg.Calib.ReduceLeakage.alg_to_use = -1");

    auto [state, chosen, M] = bufferMeasurements(mode, OL, Measurements, Cfg);
    (void)state;
    // With no record to learn from, the last learnt leakage is still subtracted from the positions
    // in M.
    if (isempty(chosen)) {
        removeLeakage(Measurements, M, OL.leakage);
        return {Measurements, OL, XMat<Cx>()};
    }

    const XMat<Cx>& X = chosen.S_mat;
    // Derived from the first learnt record's pairs and reused until resetState clears them.
    if (OL.sym_groups.empty())
        OL.sym_groups = onlineUpdateArraySymmetricGroups(chosen.Pairs, GeneratedData.ants_array.sym_groups);

    // Until the window has filled, the moments are a plain running average; then
    // they forget with the window as time constant. A leakage-offline phase
    // leaves its amount for the imaging that follows.
    const auto [rate, accumulated, increment] =
        LearningAccumulatorsGetLearningRate(settings.LearningWindow, learningAccumulators, 1, Cfg);
    (void)rate;
    // In the leakage_offline mode the accumulated count is saved; in other modes it is added on,
    // so the window continues counting after the offline phase.
    double denominator = accumulated;
    if (strcmpi(mode, "leakage_offline"))
        OL.accum_val = accumulated;
    else
        denominator = accumulated + OL.accum_val;
    const double window = settings.LearningWindow.value;
    // Example with window 100 and increment 1: a denominator of 20 gives r = 0.05, a running
    // average over 20, while 500 gives r = 0.01. A NaN denominator falls back to the window.
    const double r = increment / (std::isnan(denominator) ? window : std::min(window, denominator));

    // Starts at zero, so pairs that belong to no group get no leakage subtracted.
    XMat<Cx> L(X.rows(), X.cols(), Cx(0, 0));
    double weighted = 0, pairs = 0;
    for (const struct_emp_sym_groups& group : OL.sym_groups) {
        const XMat<double> idx = group.org_pairs_ind;
        const auto [s, G, t] = onlineGroupLeakage(OL, X, idx, r, Cfg);
        (void)s;
        // Each group's estimate rows go back to the pairs' rows in the measurement.
        for (Eigen::Index k = 0; k < idx.size(); ++k)
            L.row(static_cast<Eigen::Index>(idx.data()[k]) - 1) = G.row(k);
        const double n = static_cast<double>(idx.size());
        // Qualities are pooled as linear power weighted by pair count: a group of 2 at -10 dB and
        // a group of 3 at 0 dB give (0.2 + 3)/5 = 0.64, about -1.94 dB. With no groups the ratio
        // is 0/0.
        weighted += n * std::pow(10.0, t / 10);
        pairs += n;
    }
    OL.leakage_quality_metric_dB = XMat<double>(10 * std::log10(weighted / pairs));
    OL.leakage = L;

    // A position of 0 means the buffer holds no leakage slot, and then nothing is written to it.
    const double b = leakageSlot(Measurements);
    if (b != 0) {
        struct_avgMeasurements& slot = BufferSlots::slot(Measurements, b);
        // The first estimate after a reset keeps what the slot held before (a
        // leakage measured offline, for instance).
        if (OL.num_measurements == 1)
            OL.offline_leakage = slot.S_mat;
        // The slot is overwritten with L and its axes and tagged "Leakage", so the next call finds
        // it through the second tag.
        slot.S_mat = L;
        slot.Freqs = chosen.Freqs;
        slot.Pairs = chosen.Pairs;
        slot.Tag = BufferTag::kLeakage;
        slot.SourceDir.clear();
    }
    // Every record at the positions in M loses L.
    removeLeakage(Measurements, M, L);
    return {Measurements, OL, L};
}
