/*
 * Gives InertialRegistration a body that only throws: pendingEngineFunction raises a MatlabError
 * naming the function and the inertial-registration subsystem, and every state passed in is left
 * untouched.
 */
#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/Pending/Pending.h"

namespace {
const char* const kSubsystem = "inertial registration";
}

std::tuple<struct_regState&, XMat<struct_avgMeasurements>&, struct_GeneratedData&>
InertialRegistration(struct_regState&, const struct_learningAccumulators&, XMat<struct_avgMeasurements>&,
                     const struct_Cfg&, struct_GeneratedData&, const struct_C&, const struct_indices_list_struct&)
{
    pendingEngineFunction("InertialRegistration", kSubsystem);
}
