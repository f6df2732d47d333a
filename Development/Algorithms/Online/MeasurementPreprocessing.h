#pragma once

// What the online imaging driver calls of the measurement preprocessing.
// Functions that update a record in place return a reference to it; the caller
// assigns its address back, so a stage that hands back another object fails the
// pointer guard.

#include <string>
#include <tuple>

#include "Algorithms/Records/structs.h"

struct_C ModelConstants();

struct_learningAccumulators& LearningAccumulatorsUpdate(struct_learningAccumulators& learningAccumulators,
                                                        const XMat<struct_avgMeasurements>& Measurements,
                                                        const XMat<double>& Delta_XYZ, const struct_Cfg& Cfg,
                                                        const struct_GeneratedData& GeneratedData, const struct_C& C);

std::tuple<XMat<struct_avgMeasurements>&, struct_prepState&, struct_GeneratedData&, struct_indices_list_struct&>
MeasurementsPreprocessing(std::string mode, XMat<struct_avgMeasurements>& Measurements, struct_prepState& prepState,
                          const struct_learningAccumulators& learningAccumulators, const struct_Cfg& Cfg,
                          struct_GeneratedData& GeneratedData, const struct_C& C, const XMat<double>& indices,
                          struct_indices_list_struct& indices_list);

// (MediaEstRes, state, generated data)
std::tuple<XMat<double>, struct_MediaEstState&, struct_GeneratedData&>
MediaEstimation(const XMat<struct_avgMeasurements>& Measurements, double number, struct_MediaEstState& MediaEstState,
                const struct_learningAccumulators& learningAccumulators, const struct_Cfg& Cfg,
                struct_GeneratedData& GeneratedData, const struct_C& C);
