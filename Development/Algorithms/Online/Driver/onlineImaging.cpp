/*
 * Runs one call of the online imaging engine, chosen by mode compared with strcmpi. A reset mode,
 * or an empty state, rebuilds the state first, and the reset modes return right after. Collect,
 * Imaging and Leakage_offline process one frame and Final finishes the session. Any other mode
 * leaves lastCallStatus at 1.
 */
#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/OnlineImagingSteps.h"
#include "Algorithms/Runtime/Construction.h"

struct_iState& onlineImaging(struct_iState& iState, std::string mode, const struct_avgMeasurements& Measurement,
                             const struct_Cfg& Cfg, const struct_online_imaging_input& online_imaging_input)
{
    const bool resetMode = strcmpi(mode, "Reset") || strcmpi(mode, "reset_and_trans_calib_data");
    // An empty state is reset with the given mode and then still handles that mode in the same
    // call.
    if (resetMode || isempty(iState)) {
        struct_Cfg working = Cfg;
        OnlineImagingSteps::reset(iState, mode, Measurement, Cfg, working);
        if (resetMode)
            return iState;
    }

    iState.Status.lastCallStatus = 0;
    // Callees get the engine state too; the call's configuration stays as it was
    // when the call began.
    const struct_Cfg working = iState.Cfg;
    iState.mode = mode;
    if (strcmpi(mode, "Leakage_offline") || strcmpi(mode, "Imaging") || strcmpi(mode, "Collect"))
        OnlineImagingSteps::frame(iState, mode, Measurement, working, online_imaging_input);
    else if (strcmpi(mode, "Final"))
        OnlineImagingSteps::final(iState, working);
    else
        iState.Status.lastCallStatus = 1;
    return iState;
}
