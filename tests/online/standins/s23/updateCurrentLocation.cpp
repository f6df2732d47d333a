#include "Algorithms/Online/MotionRegistration.h"
#include "online/standins/StandIns.h"

struct_iState& updateCurrentLocation(struct_iState& iState, const struct_online_imaging_input&, const struct_Cfg& Cfg)
{
    StandIns::record("updateCurrentLocation", &Cfg);
    return iState;
}
