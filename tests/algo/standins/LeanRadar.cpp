#include "algo/standins/Seen.h"

namespace Xalgo {

struct_data LeanRadar(XMat<struct_Measurements>& measurements, const struct_Cfg&, struct_GeneratedData&,
                      const struct_C&, struct_ppState&, FrameWorkspace&)
{
    PipelineStandIns::TheLog().calls["LeanRadar"]++;
    PipelineStandIns::SeeMeasurements(measurements);
    return PipelineStandIns::TheLog().nextImage;
}

}  // namespace Xalgo
