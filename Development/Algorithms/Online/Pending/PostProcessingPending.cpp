/*
 * Supplies the two estimators of the post-processing interface, SignalBasedEstimators and
 * SingleTargetEstimator. Each throws a MatlabError naming itself and kSubsystem at once, so
 * neither ever returns its state or result.
 */
#include "Algorithms/Online/Pending/Pending.h"
#include "Algorithms/Online/PostProcessing.h"

namespace {
const char* const kSubsystem = "image post-processing, trackers and target estimation";
}

struct_iState& SignalBasedEstimators(struct_iState&, const XMat<struct_avgMeasurements>&, const struct_Cfg&)
{
    pendingEngineFunction("SignalBasedEstimators", kSubsystem);
}

std::tuple<struct_SingleTargetEstResult, struct_GeneratedData&>
SingleTargetEstimator(const XMat<struct_avgMeasurements>&, double, const struct_Cfg&, struct_GeneratedData&,
                      const struct_C&)
{
    pendingEngineFunction("SingleTargetEstimator", kSubsystem);
}
