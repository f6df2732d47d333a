#include "Algorithms/Online/PostProcessing.h"
#include "online/standins/StandIns.h"

struct_iState& ImageBreathingTracker(const struct_data&, struct_iState& iState, const struct_Cfg& Cfg)
{
    StandIns::record("ImageBreathingTracker", &Cfg);
    return iState;
}
