#pragma once

// Sensor pose and frame conversions shared by the pan-imaging functions.

#include "Algorithms/Records/structs.h"

XMat<double> convertGlobalGridToBodyGrid(const XMat<double>& grid, const struct_body_coordinates& pose,
                                         const struct_Cfg& Cfg);

// (grid - origin) ./ step + 1, with singleton expansion, snapped to resolution.
XMat<double> scaleGrid(const XMat<double>& grid, const XMat<double>& origin, const XMat<double>& step,
                       double resolution);

// round(v / r) * r element by element, halves away from zero; r must be positive.
void snapToResolution(XMat<double>& values, double resolution);

// Cfg.PanCombiner.minimum_resolution, refused unless positive.
double minimumResolution(const struct_Cfg& Cfg);

// Refuses a point list without the three columns x, y, z.
void requirePointList(const XMat<double>& grid);
