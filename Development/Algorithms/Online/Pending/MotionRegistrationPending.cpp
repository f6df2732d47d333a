#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/Pending/Pending.h"

namespace {
const char* const kSubsystem = "motion registration and pan imaging";
}

std::tuple<struct_regState&, XMat<struct_avgMeasurements>&, struct_GeneratedData&>
InertialRegistration(struct_regState&, const struct_learningAccumulators&, XMat<struct_avgMeasurements>&,
                     const struct_Cfg&, struct_GeneratedData&, const struct_C&, const struct_indices_list_struct&)
{
    pendingEngineFunction("InertialRegistration", kSubsystem);
}

struct_iState& panCombineOnLastImage(struct_iState&, const struct_data&, const XMat<double>&, const struct_Cfg&)
{
    pendingEngineFunction("panCombineOnLastImage", kSubsystem);
}

std::tuple<struct_Pan&, struct_data> panCombineOnStrip(struct_Pan&, const struct_data&, bool,
                                                        const struct_body_coordinates&, const struct_Cfg&)
{
    pendingEngineFunction("panCombineOnStrip", kSubsystem);
}

struct_data getImageFromStrip(std::string, std::string, const struct_cur_pan_image_corners&,
                              const struct_body_coordinates&, double, const struct_Pan&, const struct_Cfg&)
{
    pendingEngineFunction("getImageFromStrip", kSubsystem);
}
