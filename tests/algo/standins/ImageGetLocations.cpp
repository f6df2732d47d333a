#include "algo/standins/PipelineStandIns.h"

namespace Xalgo {

struct_Targets ImageGetLocations(const struct_data&, const struct_Cfg&, const RangeEcho&)
{
    PipelineStandIns::TheLog().calls["ImageGetLocations"]++;
    return PipelineStandIns::TheLog().nextTargets;
}

}  // namespace Xalgo
