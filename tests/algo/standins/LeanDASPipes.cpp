#include "algo/standins/Seen.h"

namespace Xalgo {

struct_TmpSingleTargetEst LeanDASPipes(XMat<struct_Measurements>& measurements, const struct_Cfg&,
                                       struct_GeneratedData&, const struct_C&)
{
    PipelineStandIns::TheLog().calls["LeanDASPipes"]++;
    PipelineStandIns::SeeMeasurements(measurements);
    return PipelineStandIns::TheLog().nextPipe;
}

}  // namespace Xalgo
