/*
 * Maps the caller's mode keyword to an onlineImaging call and picks which configuration, and which
 * mode text, goes with it. It always reports "success".
 */
#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/KeywordTable.h"

namespace {

// The enumerators must follow the mode table's key order from code 26, so that they match
// require()'s codes.
enum Mode { kReset = 26, kCalib, kLeakageOffline, kPrepareForImaging, kImaging, kFinal, kResetAndTransCalibData };

} // namespace

std::tuple<struct_iState&, std::string> apiKorvatOnlineImaging(struct_iState& iState, std::string mode,
                                                               const struct_avgMeasurements& Measurement,
                                                               const struct_Cfg& CfgForCalib,
                                                               const struct_Cfg& CfgForImaging,
                                                               const struct_online_imaging_input& online_imaging_input)
{
    static const KeywordUser& modes = KeywordTables::user("apiKorvatOnlineImaging");
    // An unknown mode without an error message yields 0, which the default branch runs as given
    // under CfgForCalib.
    switch (modes.require(mode)) {
    case kCalib:
        // A calibration frame is an imaging frame under the calibration configuration.
        iState = &onlineImaging(iState, "imaging", Measurement, CfgForCalib, online_imaging_input);
        break;
    case kLeakageOffline:
        iState = &onlineImaging(iState, "Leakage_offline", Measurement, CfgForImaging, online_imaging_input);
        break;
    case kPrepareForImaging:
        // Calibration data carried over once, or set otherwise, is kept.
        if (isempty(iState.calibData))
            iState.calibData = onlineImaging_extractCalibrationData(iState);
        iState = &onlineImaging(iState, "reset_and_trans_calib_data", Measurement, CfgForImaging,
                                online_imaging_input);
        break;
    case kImaging:
    case kFinal:
        // The caller's mode text passes through unchanged, in whatever case it matched.
        iState = &onlineImaging(iState, mode, Measurement, CfgForImaging, online_imaging_input);
        break;
    case kReset:
    case kResetAndTransCalibData:
    default:
        iState = &onlineImaging(iState, mode, Measurement, CfgForCalib, online_imaging_input);
        break;
    }
    return {iState, "success"};
}
