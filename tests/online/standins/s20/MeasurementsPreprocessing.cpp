#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "online/standins/StandIns.h"

std::tuple<XMat<struct_avgMeasurements>&, struct_prepState&, struct_GeneratedData&, struct_indices_list_struct&>
MeasurementsPreprocessing(std::string mode, XMat<struct_avgMeasurements>& Measurements, struct_prepState& prepState,
                          const struct_learningAccumulators&, const struct_Cfg& Cfg,
                          struct_GeneratedData& GeneratedData, const struct_C&, const XMat<double>& indices,
                          struct_indices_list_struct& indices_list)
{
    StandIns::Call& call = StandIns::record("MeasurementsPreprocessing", &Cfg, &Measurements);
    call.mode = mode;
    call.index = indices;
    // A non-empty learnedLeakage in the controls becomes prepState's online leakage; an empty one
    // leaves prepState as it came.
    if (StandIns::controls().learnedLeakage.size() != 0)
        prepState.OnlineLeakage.leakage = StandIns::controls().learnedLeakage;
    return {Measurements, prepState, GeneratedData, indices_list};
}
