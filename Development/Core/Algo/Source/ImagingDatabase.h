#pragma once

// The imaging database: the generated data built from the configuration,
// the XITData files, the pairs and the frequencies, and the arena, group and
// antenna-calibration functions it is made of.

#include "Core/Algo/Source/Records.h"

#include <tuple>
#include <vector>

namespace Xalgo {

// An empty pairs argument is replaced by the array's default pairs.
void prepareInitialDataBase(const struct_Cfg& cfg, const struct_C& constants, XMat<double>& pairs,
                            const XMat<double>& freqs, bool unused, struct_GeneratedData& data);

// From DASArena.pair_to_voxel_path: for every pair and voxel the two
// samples bracketing its delay (linear indices into the pairs x Nfft
// signals) and the weight of the later one. A delay that is not within
// 1 .. Nfft - 1 (or outside the cup, when that is checked) points at
// sample 1 with weight 0.
void CalcDelayInterpolationTables(const struct_Cfg& cfg, struct_GeneratedData& data);

// Arena grid (voxels in meshgrid order: y fastest, then x, then z) with the
// voxels of each calibration point.
struct_DASArena BuildArenaParams(const struct_SimAntsGain& simAntsGain, const struct_Arena& arena);
struct_cregion calc_c_grid(const struct_SimAntsGain& simAntsGain);
// Calibration-point number of every element; elements beyond the grid go
// to its nearest edge point.
XMat<double> get_calib_grid_inds(const XMat<double>& X, const XMat<double>& Y, const XMat<double>& Z,
                                 const struct_cregion& grid);
// Weight 1 up to angle a1 from +z (in the x-z plane, seen from centre),
// falling to 0 at a2; one weight per voxel.
cube3d<double> generate_image_mask(const struct_Cfg& cfg, const XMat<double>& centre, double a1, double a2);

std::vector<struct_groups> Func_CalcAntennasGroups(const struct_GeneratedData& data, const XMat<double>& centre,
                                                   double radius, double errFrac, bool flag,
                                                   const struct_Grouping& grouping);
std::vector<struct_groups> CalcAllInOneGroup(const struct_GeneratedData& data, const XMat<double>& centre,
                                             double radius, double errFrac, bool flag);

// One complex factor per pair and frequency: a regularised inverse of the
// simulated gain through a reflector at the region's point.
XMat<std::complex<double>> CalibrateAntForRegion(const struct_SimAntsGain& settings,
                                                 const XMat<std::complex<double>>& X, double pairCount,
                                                 const struct_sim_calib& sim, const XMat<double>& regions,
                                                 double region, const XMat<double>& freqs, const struct_Cfg& cfg,
                                                 const struct_GeneratedData& data, const struct_C& constants);
XMat<std::complex<double>> CalibAnt_Region(const struct_sim_calib& sim, const struct_ants_array& array,
                                           const XMat<double>& freqs, const XMat<double>& epsr,
                                           const XMat<double>& point, double snr, const XMat<double>& pair,
                                           const XMat<double>& unused);
XMat<std::complex<double>> Calib_GetAntsGainFromSim(const struct_sim_calib& sim, const struct_ants_array& array,
                                                    const XMat<double>& pair, const XMat<double>& point,
                                                    const XMat<double>& freqs, const XMat<double>& epsr,
                                                    const XMat<double>& unused);
// (theta, phi in degrees, theta unit vector, phi unit vector, radial unit
// vector) from antenna `antenna` to the point, in the antenna's own frame.
std::tuple<double, double, XMat<double>, XMat<double>, XMat<double>> Func_CalcThetaPhiToTarget(
    const struct_ants_array& array, double antenna, const XMat<double>& point, const XMat<double>& signs);
// (pattern number, axis signs).
std::pair<double, XMat<double>> getAntennaSimMatIndex(double antenna, const struct_ants_array& array,
                                                      const struct_sim_calib& sim);

// 1-based row of a pattern table for a direction; NaN for a NaN angle.
double get_theta_phi_ind(double theta, double phi, const struct_index_prm& grid);
XMat<std::complex<double>> complex_interp(const XMat<double>& x, const XMat<std::complex<double>>& y,
                                          const XMat<double>& xi);
using FieldVector = std::tuple<XMat<std::complex<double>>, XMat<std::complex<double>>, XMat<std::complex<double>>>;
FieldVector Func_CalcEFieldVecForAnt(const struct_ant_gain_sim_mat& pattern, const XMat<double>& freqs, double theta,
                                     double phi, const XMat<double>& thetaHat, const XMat<double>& phiHat,
                                     const XMat<double>& rHat, double flag, const XMat<double>& signs);
FieldVector Func_CalcReflEFieldVec(const XMat<std::complex<double>>& Ex, const XMat<std::complex<double>>& Ey,
                                   const XMat<std::complex<double>>& Ez, const XMat<double>& A, const XMat<double>& B,
                                   const XMat<double>& P, const XMat<double>& epsr);

}  // namespace Xalgo
