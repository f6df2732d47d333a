#include "algo/standins/PipelineStandIns.h"

namespace Xalgo {

struct_Targets ImageGetLocations(const struct_data&, const struct_Cfg&, const RangeEcho& echo)
{
    PipelineStandIns::TheLog().calls["ImageGetLocations"]++;
    PipelineStandIns::TheLog().echoSeen = echo;
    PipelineStandIns::TheLog().echoAt = &echo;
    return PipelineStandIns::TheLog().nextTargets;
}

}  // namespace Xalgo
