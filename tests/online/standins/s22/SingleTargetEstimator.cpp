#include "Algorithms/Online/PostProcessing.h"
#include "online/standins/StandIns.h"

std::tuple<struct_SingleTargetEstResult, struct_GeneratedData&>
SingleTargetEstimator(const XMat<struct_avgMeasurements>& Measurements, double, const struct_Cfg& Cfg,
                      struct_GeneratedData& GeneratedData, const struct_C&)
{
    StandIns::record("SingleTargetEstimator", &Cfg, &Measurements);
    if (GeneratedData.SingleTargetEst.isInit == 0)
        GeneratedData.SingleTargetEst.isInit = 1;
    return {struct_SingleTargetEstResult(EmptyMatrix()), GeneratedData};
}
