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

// The imaging model's own building blocks, which later stages (target
// estimation) and the tests call directly.

struct_local_pair_to_voxel_path PathEstimator(double Nants, double Npoints, const XMat<double>& X,
                                              const XMat<double>& Y, const XMat<double>& Z, const struct_Cfg& Cfg,
                                              const struct_GeneratedData& GeneratedData, const struct_C& C,
                                              const struct_TargetModel& TargetModel);
XMat<double> isPointInInnerLayer(const XMat<double>& points, const CellArray<EmptyMatrix>& layers, bool flag);

// Linear interpolation of each pair's time signal, from 16-bit tables or from
// fractional positions. Neither reads past the last sample of S.
XMat<std::complex<double>>& Mex_DASInterp(const XMat<std::complex<double>>& S, const XMat<unsigned short>& idx_low,
                                          double Np, const XMat<unsigned short>& slope,
                                          XMat<std::complex<double>>& out);
// The same over `cols` columns of tables held elsewhere, np entries a column.
XMat<std::complex<double>>& dasInterpColumns(const XMat<std::complex<double>>& S, const unsigned short* idx_low,
                                             const unsigned short* slope, Eigen::Index np, Eigen::Index cols,
                                             XMat<std::complex<double>>& out);
XMat<std::complex<double>> Mex_CalcSignalValueInTime_AllPairs(const XMat<std::complex<double>>& S,
                                                              const XMat<double>& positions);
// The radar tables' gather: column v of out holds every pair's signal at its
// position for voxel v (single-precision linear indices, 16-bit fractions).
XMat<std::complex<double>>& MexRadarInterp(const XMat<std::complex<double>>& S, const XMat<float>& Xq_floor,
                                           double stride, const XMat<unsigned short>& Slope,
                                           XMat<std::complex<double>>& out);

struct_Arena& BuildArenaParams(const struct_SimAntsGain& SimAntsGain, struct_Arena& Arena);
struct_cgrid calc_c_grid(const struct_SimAntsGain& SimAntsGain);
XMat<double> get_calib_grid_inds(const XMat<double>& x, const XMat<double>& y, const XMat<double>& z,
                                 const struct_cgrid& grid);

cube3d<double> generate_image_mask(const struct_Cfg& Cfg, const XMat<double>& center, const XMat<double>& inner,
                                   const XMat<double>& outer);

XMat<double> getBinaryCode(double n);

// Linear interpolation over an evenly spaced abscissa row, one column per
// element of xi; outside the abscissae it fails (no tolerance).
XMat<double> my_interp(const XMat<double>& x, const XMat<double>& Y, const XMat<double>& xi, bool flag);
XMat<std::complex<double>> my_interp_complex(const XMat<double>& x, const XMat<std::complex<double>>& Y,
                                             const XMat<double>& xi, bool flag);

CellArray<struct_groups> CalcAllInOneGroup(const struct_GeneratedData& GeneratedData,
                                           const XMat<double>& medium_center, double medium_radius,
                                           double symmetric_antennas_err_frac, bool flag);
CellArray<struct_groups> CalcAntennasPolarizationGroups(const struct_GeneratedData& GeneratedData,
                                                        const XMat<double>& medium_center, double medium_radius,
                                                        double symmetric_antennas_err_frac, bool crossPolarization,
                                                        bool flag);

// (theta, phi, theta unit vectors, phi unit vectors, radial unit vectors) of the
// targets in antenna `ant`'s own frame; angles in degrees.
std::tuple<XMat<double>, XMat<double>, XMat<double>, XMat<double>, XMat<double>>
Func_CalcThetaPhiToTarget(const struct_ants_array& ants_array, double ant, const XMat<double>& targets,
                          const XMat<double>& axis_signs);
// 1-based linear indices into a theta_n x phi_n pattern table.
XMat<double> get_theta_phi_ind(const XMat<double>& theta, const XMat<double>& phi, const struct_index_prm& prm);

// Linear interpolation of complex tables along their columns, one column per
// sample position; queries beyond the samples take the first or last column.
XMat<std::complex<double>> complex_interp(const XMat<double>& xs, const XMat<std::complex<double>>& Y,
                                          const XMat<double>& xq);
// (x, y, z) field components of a simulated pattern toward the directions
// (one row each) at the measured frequencies.
std::tuple<XMat<std::complex<double>>, XMat<std::complex<double>>, XMat<std::complex<double>>>
Func_CalcEFieldVecForAnt(const struct_ant_gain_sim_mat& pattern, const XMat<double>& freqs, const XMat<double>& theta,
                         const XMat<double>& phi, const XMat<double>& thetaHat, const XMat<double>& phiHat,
                         const XMat<double>& rHat, double mode, const XMat<double>& signs);
// The field after an ideal mirror at the target; empty components for a material.
std::tuple<XMat<std::complex<double>>, XMat<std::complex<double>>, XMat<std::complex<double>>>
Func_CalcReflEFieldVec(const XMat<std::complex<double>>& Ex, const XMat<std::complex<double>>& Ey,
                       const XMat<std::complex<double>>& Ez, const XMat<double>& txPos, const XMat<double>& rxPos,
                       const XMat<double>& target, const XMat<double>& epsrChange);

// Antenna-gain calibration of one pair toward one point, and its parts.
XMat<double> Func_SelectPolarizationMatrix(const struct_SimAntsGain& SimAntsGain, const struct_ants_array& ants_array,
                                           const XMat<double>& pair);
XMat<std::complex<double>> CalibAnt_Region(const struct_Ant_sim_calib& Ant_sim_calib,
                                           const struct_ants_array& ants_array, const XMat<double>& freqs,
                                           const XMat<double>& epsrChange, const XMat<double>& point,
                                           const XMat<double>& pair, double snr, const XMat<double>& P);
XMat<std::complex<double>> Calib_GetAntsGainFromSim(const struct_Ant_sim_calib& Ant_sim_calib,
                                                    const struct_ants_array& ants_array, const XMat<double>& pair,
                                                    const XMat<double>& point, const XMat<double>& freqs,
                                                    const XMat<double>& epsrChange, const XMat<double>& P);
// (pattern number, axis signs) of an antenna.
std::tuple<double, XMat<double>> getAntennaSimMatIndex(double ant, const struct_ants_array& ants_array,
                                                       const struct_Ant_sim_calib& Ant_sim_calib);
