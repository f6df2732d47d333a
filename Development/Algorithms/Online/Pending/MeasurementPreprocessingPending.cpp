/*
 * Gives MeasurementsPreprocessing a body so the library links. Any call throws a MatlabError that
 * joins the function name and kSubsystem, and none of the references it takes is modified, the
 * measurement and state outputs included.
 */
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/Pending/Pending.h"

namespace {
const char* const kSubsystem = "measurement preprocessing";
}

std::tuple<XMat<struct_avgMeasurements>&, struct_prepState&, struct_GeneratedData&, struct_indices_list_struct&>
MeasurementsPreprocessing(std::string, XMat<struct_avgMeasurements>&, struct_prepState&,
                          const struct_learningAccumulators&, const struct_Cfg&, struct_GeneratedData&,
                          const struct_C&, const XMat<double>&, struct_indices_list_struct&)
{
    pendingEngineFunction("MeasurementsPreprocessing", kSubsystem);
}
