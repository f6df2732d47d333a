#pragma once

// What the online imaging driver calls of knock-knock imaging.

#include <tuple>

#include "Algorithms/Records/structs.h"

// (image, state, generated data)
std::tuple<struct_data, struct_knockknockState&, struct_GeneratedData&>
knockKnockImaging(struct_knockknockState& state, const XMat<struct_avgMeasurements>& measurements,
                  const struct_Cfg& Cfg, struct_GeneratedData& GeneratedData, const struct_C& C,
                  const struct_indices_list_struct& indices, bool final);
