/*
 * Returns the configuration's temporal filter type, always paired with success status.
 */
#include "Algorithms/Online/EngineOutputs.h"

std::tuple<std::string, std::string> apiKorvatGetDynamicImageFilter(const struct_iState& iState)
{
    return {iState.Cfg.imgProcessing.TemporalFilter.Type, EngineStatus::kSuccess};
}
