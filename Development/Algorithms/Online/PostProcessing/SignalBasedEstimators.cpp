/*
 * Runs the single-target and media estimators on the last measurement tagged "Measurement" and
 * stores both results in iState. When KeepHistory is set, it also appends a copy of the
 * single-target result, stamped with the current coordinates, to the history.
 */
#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatlabError.h"

struct_iState& SignalBasedEstimators(struct_iState& iState, const XMat<struct_avgMeasurements>& Measurements,
                                     const struct_Cfg& Cfg)
{
    // The lookup must give exactly one index; an empty result or several indices throws.
    const XMat<double> found =
        findMeasurementWithTag(iState.Measurements, "Measurement", XMat<double>(), "last", struct_indices_list_struct());
    if (found.size() != 1)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    const double msrIndex = found(0, 0);
    // Results are taken over only once both estimators have run, so a failure
    // leaves the stored ones as they were.
    struct_SingleTargetEstResult result =
        std::get<0>(SingleTargetEstimator(Measurements, msrIndex, Cfg, iState.GeneratedData, iState.C));
    XMat<double> media = std::get<0>(MediaEstimation(Measurements, msrIndex, iState.MediaEstState,
                                                     iState.learningAccumulators, Cfg, iState.GeneratedData,
                                                     iState.C));
    iState.SingleTargetEstResult = result;
    iState.MediaEstRes = media;
    if (Cfg.SingleTargetEst.KeepHistory) {
        struct_SingleTargetEstResult& entry =
            iState.SingleTargetEstResultHist(iState.SingleTargetEstResultHist.size() + 1);
        entry = iState.SingleTargetEstResult;
        entry.Coordinates.Location = iState.Coordinates.Location;
        entry.Coordinates.RotationAngle_XY = iState.Coordinates.RotationAngle_XY;
        entry.state = "KORVAT_DATA_STATE_NEW";
    }
    return iState;
}
