#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Sum of squared differences over the flat data; a size mismatch returns 1.0, which fails the
// callers' 1e-10 tolerance just as a real difference would.
double squaredDifference(const XMat<double>& a, const XMat<double>& b)
{
    if (a.size() != b.size())
        return 1.0;
    double sum = 0;
    for (Eigen::Index k = 0; k < a.size(); ++k)
        sum += (a.data()[k] - b.data()[k]) * (a.data()[k] - b.data()[k]);
    return sum;
}

} // namespace

struct_iState& applyCalibDataToOfflineLeakage(struct_iState& iState, const XMat<double>& pairs,
                                              const XMat<double>& freqs)
{
    StandIns::record("applyCalibDataToOfflineLeakage", nullptr, &iState.Measurements);
    const struct_calibData& calib = iState.calibData;
    if (!(squaredDifference(pairs, calib.Pairs) < 1e-10))
        throw MatlabError("Pairs of calibration stage doesnt match to the imaging stage!!!");
    if (!(squaredDifference(freqs, calib.Freqs) < 1e-10))
        throw MatlabError("Frequencies of calibration stage doesnt match to the imaging stage!!!");
    if (calib.OnlineLeakage.leakage.rows() != pairs.rows() || calib.OnlineLeakage.leakage.cols() != freqs.size())
        throw MatlabError("Size of leakage of calibration stage doesnt match to the imaging stage!!!");
    XMat<double> slot = findMeasurementWithTag(iState.Measurements, BufferTag::kReservedForLeakage, XMat<double>(),
                                               "first", struct_indices_list_struct(EmptyMatrix()));
    if (slot.size() == 0)
        slot = findMeasurementWithTag(iState.Measurements, BufferTag::kLeakage, XMat<double>(), "first",
                                      struct_indices_list_struct(EmptyMatrix()));
    // For 4 measurements and no tagged slot, ix is 5.
    const double ix = slot.size() != 0 ? slot.data()[0] : static_cast<double>(iState.Measurements.size()) + 1;
    struct_avgMeasurements& m = iState.Measurements(static_cast<Eigen::Index>(ix));
    m.S_mat = calib.OnlineLeakage.leakage;
    m.Tag = BufferTag::kLeakage;
    iState.indices_list_struct =
        &updateIndicesListStruct(XMat<double>(ix), BufferTag::kLeakage, iState.Measurements, iState.indices_list_struct);
    return iState;
}
