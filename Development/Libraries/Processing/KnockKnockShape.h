#pragma once

#include "Algorithms/Records/structs.h"

namespace Korvat::Processing {

// The configuration knock-knock scanning runs with: no leakage reduction or
// whitening, knock-knock imaging and motion registration on, no imaging
// engine, single-target estimate or pan combining. Exactly these twelve
// members change.
inline void ApplyKnockKnockShape(struct_Cfg& cfg, double assumedFrameRate = 25)
{
    cfg.Calib.ReduceLeakage.alg_to_use = -1;
    cfg.Knockknock.Enable = true;
    cfg.InertialRegistration.Enable = true;
    cfg.Calib.OnlineLeakageSubtract.Enable = false;
    cfg.PreProcess.TDWhitening.Mode = "";
    cfg.PreProcess.FDWhitening.Mode = "";
    cfg.Common.AssumedFrameRate = assumedFrameRate;
    cfg.Common.dont_use_specific_antennas_comb = CellArray<XMat<double>>();
    cfg.ImagingEngine = 0;
    cfg.SingleTargetEst.Enable = false;
    cfg.PanCombiner.pan_combining_method = "";
    cfg.Common.SAR_Delta_XYZ_default = XMat<double>();
}

}  // namespace Korvat::Processing
