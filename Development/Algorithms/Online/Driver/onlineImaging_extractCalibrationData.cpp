/*
 * Gathers what a later session needs for calibration: the pairs and frequencies of the last slot
 * tagged as measurement, plus the preprocessing's online leakage and whitening states.
 */
#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Runtime/MatlabError.h"

struct_calibData onlineImaging_extractCalibrationData(const struct_iState& iState)
{
    struct_calibData data;
    const Eigen::Index n = BufferSlots::length(iState.Measurements);
    // Passing every position 1..n with cleared lists makes the scan visit slots from the end and
    // stop at the first match.
    XMat<double> candidates(1, n);
    for (Eigen::Index k = 0; k < n; ++k)
        candidates.data()[k] = static_cast<double>(k + 1);
    // Cleared lists: the search reads the stored tags, exactly as written.
    const XMat<double> idx = findMeasurementWithTag(iState.Measurements, BufferTag::kMeasurement, candidates, "last",
                                                    struct_indices_list_struct(EmptyMatrix()));
    // "last" returns at most one position, so this throws only when no slot carries the tag.
    if (idx.size() != 1)
        throw MatlabError("Expecting at least one measurement that labeled: Measurement!!!");
    const struct_avgMeasurements& m = BufferSlots::slot(iState.Measurements, idx.data()[0]);
    data.Pairs = m.Pairs;
    data.Freqs = m.Freqs;
    data.OnlineLeakage = iState.prepState.OnlineLeakage;
    data.FdWhiteningState = iState.prepState.FdWhiteningState;
    data.TdWhiteningState = iState.prepState.TdWhiteningState;
    return data;
}
