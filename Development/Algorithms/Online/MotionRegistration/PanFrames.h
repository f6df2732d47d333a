#pragma once

// Sensor pose and frame conversions shared by the pan-imaging functions.

#include <array>
#include <string>
#include <tuple>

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

// Boxes of the images (one row each in min and max), snapped.
struct_cur_pan_image_corners calcPanImageCorners(const CellArray<struct_data>& images, const struct_Cfg& Cfg);

// The scanned area grown by the frame image's box in the global frame.
struct_cur_pan_image_corners calcStripCorners(const struct_Pan& Pan, const struct_data& data,
                                              const struct_body_coordinates& pose, const struct_Cfg& Cfg);

// (anyInside, outside, inside) of the points against one box, bounds included.
std::tuple<bool, XMat<bool>, XMat<bool>> checkIfInImage(const struct_cur_pan_image_corners& corners,
                                                        const XMat<double>& points, const struct_Cfg& Cfg);

// A coarse lattice over the frame's footprint, in the global frame.
XMat<double> generateMinimumPointsForOverlapCheck(const struct_data& first, const struct_data& data,
                                                  const struct_body_coordinates& pose, const struct_Cfg& Cfg);

// (1-based pan images holding a point, the points held by none)
std::tuple<XMat<double>, XMat<double>> findOverlapImages(const CellArray<struct_data>& images,
                                                         const XMat<double>& points, const std::string& frameName,
                                                         const struct_body_coordinates& pose, const struct_Cfg& Cfg);

// [xi_res yi_res zi_res]; unless every one is positive, MatlabError with the text.
std::array<double, 3> arenaResolutions(const struct_Cfg& Cfg, const char* refusal);

// The arena's lowest x, y and z (Cfg.Arena.axis elements 1, 3, 5; missing ones read 0).
std::array<double, 3> arenaLowestCorner(const struct_Cfg& Cfg);

// Length of a grid vector: its larger dimension.
Eigen::Index gridLength(const XMat<double>& grid);

struct_data& allocate1stPanImage(struct_data& image, const struct_body_coordinates& pose, const struct_Cfg& Cfg);

// (the same list, the 1-based positions appended)
std::tuple<CellArray<struct_data>&, XMat<double>> allocatePanImageMemory(CellArray<struct_data>& images,
                                                                          const XMat<double>& points,
                                                                          const struct_Cfg& Cfg);
CellArray<struct_data>& allocatePanImageMemoryListFixedSize(CellArray<struct_data>& images,
                                                            const XMat<double>& points, const struct_Cfg& Cfg);
struct_data& allocateNewPanImage(struct_data& image, const XMat<double>& point, const struct_Cfg& Cfg);

// Trilinear interpolation at 1-based fractional positions (n x 3); positions
// outside the cube, or not numbers, read the filler.
XMat<std::complex<double>> interp3linear(const cube3d<std::complex<double>>& cube, const XMat<double>& positions,
                                         double filler);

// Merges the frame image into the pan image as a quality-weighted running mean.
struct_data& combiner(struct_data& panImage, const struct_data& image, const struct_body_coordinates& pose,
                      const struct_Cfg& Cfg);

struct_Pan& stripPanCombiner(struct_Pan& Pan, const struct_data& image, const struct_body_coordinates& pose,
                             const struct_Cfg& Cfg);

struct_data getImageFromCornersBodyGrid(const struct_cur_pan_image_corners& corners,
                                        const struct_body_coordinates& pose, double filler, const struct_Pan& Pan,
                                        const struct_Cfg& Cfg);

struct_data getFullStrip(double filler, const struct_Pan& Pan, const struct_Cfg& Cfg);

// Voxel centres of a grid, one row [x y z] per voxel, x fastest.
XMat<double> gridPoints(const XMat<double>& xi, const XMat<double>& yi, const XMat<double>& zi);

// A cube's 1-based linear elements read back as a cube of the given shape.
cube3d<std::complex<double>> asCube(const XMat<std::complex<double>>& values, std::uint64_t d1, std::uint64_t d2,
                                    std::uint64_t d3);
