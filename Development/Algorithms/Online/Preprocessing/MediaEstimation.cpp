#include "Algorithms/Online/MeasurementPreprocessing.h"

// The medium is not estimated in this system: an empty result, nothing changed.
std::tuple<XMat<double>, struct_MediaEstState&, struct_GeneratedData&>
MediaEstimation(const XMat<struct_avgMeasurements>&, double, struct_MediaEstState& MediaEstState,
                const struct_learningAccumulators&, const struct_Cfg&, struct_GeneratedData& GeneratedData,
                const struct_C&)
{
    return {XMat<double>(), MediaEstState, GeneratedData};
}
