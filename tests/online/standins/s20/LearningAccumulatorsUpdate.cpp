#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "online/standins/StandIns.h"

struct_learningAccumulators& LearningAccumulatorsUpdate(struct_learningAccumulators& learningAccumulators,
                                                        const XMat<struct_avgMeasurements>& Measurements,
                                                        const XMat<double>&, const struct_Cfg& Cfg,
                                                        const struct_GeneratedData&, const struct_C&)
{
    StandIns::record("LearningAccumulatorsUpdate", &Cfg, &Measurements);
    return learningAccumulators;
}
