#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "online/standins/StandIns.h"

std::tuple<XMat<double>, struct_MediaEstState&, struct_GeneratedData&>
MediaEstimation(const XMat<struct_avgMeasurements>& Measurements, double, struct_MediaEstState& MediaEstState,
                const struct_learningAccumulators&, const struct_Cfg& Cfg, struct_GeneratedData& GeneratedData,
                const struct_C&)
{
    StandIns::record("MediaEstimation", &Cfg, &Measurements);
    return {XMat<double>(), MediaEstState, GeneratedData};
}
