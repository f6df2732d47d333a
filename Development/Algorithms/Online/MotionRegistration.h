/*
 * The calls that update state take it by non-const reference and hand back references to the same
 * objects, so a caller may use the result or ignore it; getImageFromStrip and
 * convertBodyGridToGlobalGrid return new values instead.
 */
#pragma once

// What the online imaging driver calls of motion registration and pan imaging.

#include <string>
#include <tuple>

#include "Algorithms/Records/structs.h"

// Returns rs, buffer and GeneratedData themselves; GeneratedData is non-const because the first
// enabled call writes the pair selection, lag ranges and a preprocessing flag into it.
std::tuple<struct_regState&, XMat<struct_avgMeasurements>&, struct_GeneratedData&>
InertialRegistration(struct_regState& regState, const struct_learningAccumulators& learningAccumulators,
                     XMat<struct_avgMeasurements>& buffer, const struct_Cfg& Cfg, struct_GeneratedData& GeneratedData,
                     const struct_C& C, const struct_indices_list_struct& indicesList);

struct_iState& updateCurrentLocation(struct_iState& iState, const struct_online_imaging_input& input,
                                     const struct_Cfg& Cfg);

struct_iState& panCombineOnLastImage(struct_iState& iState, const struct_data& image, const XMat<double>& Delta_XYZ,
                                     const struct_Cfg& Cfg);

// (the same Pan, the combined image)
std::tuple<struct_Pan&, struct_data> panCombineOnStrip(struct_Pan& Pan, const struct_data& image, bool readOut,
                                                        const struct_body_coordinates& sensorPose,
                                                        const struct_Cfg& Cfg);

struct_data getImageFromStrip(std::string coordinateSystem, std::string desiredType,
                              const struct_cur_pan_image_corners& corners, const struct_body_coordinates& pose,
                              double filler, const struct_Pan& Pan, const struct_Cfg& Cfg);

XMat<double> convertBodyGridToGlobalGrid(const XMat<double>& grid, const struct_body_coordinates& pose,
                                         const struct_Cfg& Cfg);
