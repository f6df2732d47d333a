#include "Algorithms/Online/Driver.h"

// The place where the imaging configuration could follow the calibration data;
// nothing needs to yet.
struct_iState& onlineImaging_calibUpdateConfig(struct_iState& iState)
{
    return iState;
}
