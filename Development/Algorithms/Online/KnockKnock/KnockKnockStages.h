#pragma once

// The stages of knock-knock imaging, in the order the driver runs them. Each
// lives in a source file of its own under KnockKnock/.

#include <tuple>

#include "Algorithms/Records/structs.h"

// Pair sets from Cfg.Knockknock.Pairs, or from the array's geometry when none are configured.
struct_PairSelect Knockknock_SelectPairs(const XMat<double>& pairs, const struct_Cfg& Cfg,
                                         const struct_GeneratedData& GeneratedData);
// The largest family of pairs that are copies of one another moved along y, as a column of pair numbers.
XMat<double> Knockknock_AutoSelectPairs(const XMat<double>& pairs, const struct_Cfg& Cfg,
                                        const struct_GeneratedData& GeneratedData);

// (data matrix, delay of every column, x y z of every row, state)
std::tuple<XMat<double>, XMat<double>, XMat<double>, struct_knockknockState&>
Knockknock_PrepareDataMatrix(struct_knockknockState& state, const XMat<struct_avgMeasurements>& measurements,
                             const struct_Cfg& Cfg, const struct_GeneratedData& GeneratedData, const struct_C& C,
                             const struct_indices_list_struct& indices);

// Mean of the real time signals of the measurements at the given 1-based buffer positions.
XMat<double> calculateAverageMeasurement(const XMat<struct_avgMeasurements>& measurements,
                                         const XMat<double>& positions);

// (normalisers, state)
std::tuple<CellArray<XMat<double>>, struct_knockknockState&>
Knockknock_PrepareWhitening(struct_knockknockState& state, const XMat<struct_avgMeasurements>& measurements,
                            const XMat<double>& background, const XMat<double>& positions, const struct_Cfg& Cfg,
                            const struct_GeneratedData& GeneratedData, const struct_C& C);

// The voxel grid over the row locations, each voxel naming the data-matrix row taken there.
struct_data Knockknock_mapLocationsToImage(const XMat<double>& L, const struct_Cfg& Cfg);

// Drops the rows no voxel names and renumbers the map to the rows kept.
void packDataMatrix(XMat<double>& D, struct_data& map, const struct_Cfg& Cfg);

XMat<double> Knockknock_ProcessDataMatrix(const XMat<double>& X, const XMat<double>& t, const struct_Cfg& Cfg,
                                          const struct_GeneratedData& GeneratedData, const struct_C& C);

struct_data Knockknock_MapDataToImage(const XMat<double>& V, const XMat<double>& t, const XMat<double>& X,
                                      const struct_data& M, const struct_Cfg& Cfg, const struct_C& C);

// (the same image, stud x positions, confidence)
std::tuple<struct_data&, XMat<double>, double> calcStudsAtKkImg(struct_data& image, const struct_Cfg& Cfg);
