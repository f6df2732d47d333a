#include "algo/standins/PipelineStandIns.h"

namespace Xalgo {

RadarImage ImagingCombiner_Radar(const XMat<struct_Measurements>&, int, const struct_Cfg&, struct_GeneratedData& data,
                                 const struct_C&, bool init)
{
    PipelineStandIns::TheLog().calls[init ? "ImagingCombiner_Radar.init" : "ImagingCombiner_Radar"]++;
    if (init)
        data.Radar.win = XMat<double>::Ones(data.Ants_Tx_Rx_Pairs.rows(), 1);
    return {};
}

}  // namespace Xalgo
