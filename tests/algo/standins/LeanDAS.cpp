#include "algo/standins/Seen.h"

namespace Xalgo {

struct_data LeanDAS(XMat<struct_Measurements>& measurements, const struct_Cfg&, struct_GeneratedData&,
                    const struct_C&, FrameWorkspace&)
{
    PipelineStandIns::TheLog().calls["LeanDAS"]++;
    PipelineStandIns::SeeMeasurements(measurements);
    return PipelineStandIns::TheLog().nextImage;
}

}  // namespace Xalgo
