#include "Algorithms/Online/MotionRegistration.h"
#include "online/standins/StandIns.h"

std::tuple<struct_regState&, XMat<struct_avgMeasurements>&, struct_GeneratedData&>
InertialRegistration(struct_regState& regState, const struct_learningAccumulators&,
                     XMat<struct_avgMeasurements>& buffer, const struct_Cfg& Cfg, struct_GeneratedData& GeneratedData,
                     const struct_C&, const struct_indices_list_struct&)
{
    StandIns::record("InertialRegistration", &Cfg, &buffer);
    // An empty buffer is the reset's call: prepare (mark the tables) and return.
    if (buffer.size() == 0)
        GeneratedData.inertialReg.minLag = XMat<double>(1.0);
    else if (StandIns::controls().setRegState)
        regState = StandIns::controls().regState;
    return {regState, buffer, GeneratedData};
}
