/*
 * Applies the stored calibration data to the offline leakage for the given pairs and frequencies,
 * writing the result into iState and returning it.
 */
#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/ImagingModel.h"

struct_iState& onlineImaging_calibUpdateState(struct_iState& iState, const XMat<double>& pairs,
                                              const XMat<double>& freqs)
{
    iState = &applyCalibDataToOfflineLeakage(iState, pairs, freqs);
    return iState;
}
