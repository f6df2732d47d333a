#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/Pending/Pending.h"

namespace {
const char* const kSubsystem = "measurement preprocessing";
}

struct_C ModelConstants()
{
    pendingEngineFunction("ModelConstants", kSubsystem);
}

struct_learningAccumulators& LearningAccumulatorsUpdate(struct_learningAccumulators&,
                                                        const XMat<struct_avgMeasurements>&, const XMat<double>&,
                                                        const struct_Cfg&, const struct_GeneratedData&,
                                                        const struct_C&)
{
    pendingEngineFunction("LearningAccumulatorsUpdate", kSubsystem);
}

std::tuple<XMat<struct_avgMeasurements>&, struct_prepState&, struct_GeneratedData&, struct_indices_list_struct&>
MeasurementsPreprocessing(std::string, XMat<struct_avgMeasurements>&, struct_prepState&,
                          const struct_learningAccumulators&, const struct_Cfg&, struct_GeneratedData&,
                          const struct_C&, const XMat<double>&, struct_indices_list_struct&)
{
    pendingEngineFunction("MeasurementsPreprocessing", kSubsystem);
}

std::tuple<XMat<double>, struct_MediaEstState&, struct_GeneratedData&>
MediaEstimation(const XMat<struct_avgMeasurements>&, double, struct_MediaEstState&, const struct_learningAccumulators&,
                const struct_Cfg&, struct_GeneratedData&, const struct_C&)
{
    pendingEngineFunction("MediaEstimation", kSubsystem);
}
