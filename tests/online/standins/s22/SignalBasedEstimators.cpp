#include "Algorithms/Online/PostProcessing.h"
#include "online/standins/StandIns.h"

struct_iState& SignalBasedEstimators(struct_iState& iState, const XMat<struct_avgMeasurements>& Measurements,
                                     const struct_Cfg& Cfg)
{
    StandIns::record("SignalBasedEstimators", &Cfg, &Measurements);
    return iState;
}
