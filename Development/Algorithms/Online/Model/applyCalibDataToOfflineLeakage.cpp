/*
 * Installs the calibration stage's online leakage as the "Leakage" measurement of iState, after
 * checking that its pairs, frequencies and matrix size match the imaging stage. The slot is the
 * first one tagged "reserved for Leakage", else the first tagged "Leakage", else a newly appended
 * one; the index list is then updated with that slot's number.
 */
#include <algorithm>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Sum of squared differences over the elements of `a`, in column-major order;
// fewer elements in `b` than in `a` never match.
bool matches(const XMat<double>& a, const XMat<double>& b)
{
    if (b.size() < a.size())
        return false;
    double sum = 0;
    for (Eigen::Index k = 0; k < a.size(); ++k) {
        const double d = a.coeff(k) - b.coeff(k);
        sum += d * d;
    }
    // Example: frequencies that differ by 1e-6 in one element sum to 1e-12 and still match;
    // elements of b past a's length are ignored.
    return sum < 1e-10;
}

} // namespace

struct_iState& applyCalibDataToOfflineLeakage(struct_iState& iState, const XMat<double>& Pairs,
                                              const XMat<double>& Freqs)
{
    const struct_indices_list_struct none;
    const XMat<double> reserved =
        findMeasurementWithTag(iState.Measurements, "reserved for Leakage", XMat<double>(), "all", none);
    const XMat<double> older = findMeasurementWithTag(iState.Measurements, "Leakage", XMat<double>(), "all", none);

    const struct_calibData& calib = iState.calibData;
    if (!matches(Pairs, calib.Pairs))
        throw MatlabError("Pairs of calibration stage doesnt match to the imaging stage!!!");
    if (!matches(Freqs, calib.Freqs))
        throw MatlabError("Frequencies of calibration stage doesnt match to the imaging stage!!!");
    const XMat<std::complex<double>>& leakage = calib.OnlineLeakage.leakage;
    // Frequencies count as a vector's length, so a row or a column is accepted; the leakage must
    // hold one row per pair and one column per frequency.
    const Eigen::Index nFreqs = Freqs.size() == 0 ? 0 : std::max(Freqs.rows(), Freqs.cols());
    if (Pairs.rows() != leakage.rows() || nFreqs != leakage.cols())
        throw MatlabError("Size of leakage of calibration stage doesnt match to the imaging stage!!!");

    double target = 0;
    if (reserved.size() != 0)
        target = reserved.coeff(0);
    else if (older.size() != 0)
        target = older.coeff(0);
    struct_avgMeasurements& slot = target != 0 ? BufferSlots::slot(iState.Measurements, target)
                                               : BufferSlots::append(iState.Measurements);
    // Slot numbers are 1-based, so after an append the buffer's length is the new slot's number.
    if (target == 0)
        target = static_cast<double>(BufferSlots::length(iState.Measurements));
    slot.Tag = "Leakage";
    slot.S_mat = leakage;
    iState.indices_list_struct = &updateIndicesListStruct(XMat<double>(target), "Leakage", iState.Measurements,
                                                          iState.indices_list_struct);
    return iState;
}
