#include "Algorithms/Online/MotionRegistration.h"
#include "online/standins/StandIns.h"

struct_iState& panCombineOnLastImage(struct_iState& iState, const struct_data&, const XMat<double>&,
                                     const struct_Cfg& Cfg)
{
    StandIns::record("panCombineOnLastImage", &Cfg);
    return iState;
}
