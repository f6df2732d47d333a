#pragma once

// The parts of onlineImaging, each in a unit of its own.

#include <string>

#include "Algorithms/Records/structs.h"

namespace OnlineImagingSteps {

// Rebuilds the buffer, the generated data and every component state. `working`
// is the call's copy of the configuration; a hand-over reset replaces it.
void reset(struct_iState& iState, const std::string& mode, const struct_avgMeasurements& Measurement,
           const struct_Cfg& Cfg, struct_Cfg& working);

// One frame in "Leakage_offline", "Imaging" or "Collect".
void frame(struct_iState& iState, const std::string& mode, const struct_avgMeasurements& Measurement,
           const struct_Cfg& Cfg, const struct_online_imaging_input& online_imaging_input);

// "Final": strip image, last post-processing, the knock-knock image with its final flag.
void final(struct_iState& iState, const struct_Cfg& Cfg);

// The pair list through the antenna filter, as a complex matrix and back.
XMat<double> usedPairs(const XMat<double>& pairs, const struct_Cfg& Cfg);

} // namespace OnlineImagingSteps
