/*
 * Copies the external motion direction and flag into the state's registration state and returns
 * success together with that state.
 */
#include "Algorithms/Online/EngineOutputs.h"

std::tuple<std::string, struct_iState&> apiKorvatSetMotion(struct_iState& iState,
                                                          const struct_ExtMotionDetect& ExtMotionDetect)
{
    iState.regState.ExtMotionDetect.direction = ExtMotionDetect.direction;
    iState.regState.ExtMotionDetect.isMotion = ExtMotionDetect.isMotion;
    return {EngineStatus::kSuccess, iState};
}
