#pragma once

// What the online imaging driver calls of the imaging model and calibration.

#include <complex>
#include <string>
#include <tuple>

#include "Algorithms/Records/structs.h"

XMat<std::complex<double>> Func_RemoveUnusedAntennas(const XMat<std::complex<double>>& X, const XMat<double>& A,
                                                     const XMat<double>& Pairs, const struct_Cfg& Cfg);

struct_AfDb& Autofocus_Clear(struct_AfDb& AfDb, const struct_Cfg& Cfg, const struct_C& C, double x, double y);

struct_iState& applyCalibDataToOfflineLeakage(struct_iState& iState, const XMat<double>& Pairs,
                                              const XMat<double>& Freqs);

// (longest delay, shortest delay), in seconds.
std::tuple<double, double> getMaximumArenaDelay(const struct_Cfg& Cfg, const struct_GeneratedData& GeneratedData,
                                                const struct_C& C, double verbosity);

// (transfer function pairs x frequencies, the file's switch frequencies)
std::tuple<XMat<std::complex<double>>, XMat<double>>
Calib_CalcPortsTransferFunction(const std::string& portsCalibFile, const std::string& shortedCalibFile,
                                const XMat<double>& Freqs, bool flag, const XMat<double>& Pairs, double version);

CellArray<struct_groups> Func_CalcAntennasGroups(const struct_GeneratedData& GeneratedData,
                                                 const XMat<double>& medium_center, double medium_radius,
                                                 double symmetric_antennas_err_frac, bool flag,
                                                 const struct_Grouping& Grouping);

XMat<std::complex<double>> CalibrateAntForRegion(const struct_SimAntsGain& SimAntsGain,
                                                 const XMat<std::complex<double>>& S, double nPairs,
                                                 const struct_Ant_sim_calib& Ant_sim_calib,
                                                 const XMat<double>& regionPoints, double regionRow,
                                                 const XMat<double>& Freqs, const struct_Cfg& Cfg,
                                                 const struct_GeneratedData& GeneratedData, const struct_C& C);

// (images, quality cubes, x grid, y grid, z grid, groups, a complex matrix, generated data)
std::tuple<CellArray<cube3d<std::complex<double>>>, CellArray<cube3d<double>>, XMat<double>, XMat<double>,
           XMat<double>, CellArray<struct_groups>, XMat<std::complex<double>>, struct_GeneratedData&>
Model_AlgDAS(const XMat<struct_avgMeasurements>& Measurements, const XMat<double>& position, const struct_Cfg& Cfg,
             struct_GeneratedData& GeneratedData, const struct_C& C, double number, std::string text);

// (image, pair-count cube, x grid, y grid, z grid, an unused list, generated data)
std::tuple<cube3d<std::complex<double>>, cube3d<double>, XMat<double>, XMat<double>, XMat<double>,
           CellArray<EmptyMatrix>, struct_GeneratedData&>
ImagingCombiner_Radar(const XMat<struct_avgMeasurements>& Measurements, const XMat<double>& position,
                      const struct_Cfg& Cfg, struct_GeneratedData& GeneratedData, const struct_C& C);
