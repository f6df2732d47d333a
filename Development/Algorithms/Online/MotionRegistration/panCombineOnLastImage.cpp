#include "Algorithms/Online/MotionRegistration.h"

// The pan method over the last image keeps no state of its own.
struct_iState& panCombineOnLastImage(struct_iState& iState, const struct_data&, const XMat<double>&,
                                     const struct_Cfg&)
{
    return iState;
}
