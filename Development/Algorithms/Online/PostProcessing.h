/*
 * Declares the post-processing, tracking and estimation calls of the online imaging driver,
 * together with the stage helpers they are built from. ImagePostProcess chains the stage functions
 * over a struct_data in place. ImageTargetTracker and ImageBreathingTracker carry their state
 * between frames in struct_TrackerState and struct_iState, which they take by reference and hand
 * back. The tracker draws on the footprint, separable-cube and peak-refinement helpers, while
 * SignalBasedEstimators and SingleTargetEstimator are defined in the Pending sources to throw at
 * once.
 */
#pragma once

// What the online imaging driver calls of image post-processing, the trackers
// and target estimation.

#include <complex>
#include <string>
#include <tuple>
#include <utility>

#include "Algorithms/Records/structs.h"

struct_iState& SignalBasedEstimators(struct_iState& iState, const XMat<struct_avgMeasurements>& Measurements,
                                     const struct_Cfg& Cfg);

// Runs quality scaling, temporal filtering, polarization combining, spatial smoothing, an optional
// product with the reference image, axis compression and thresholding, in that order. The first
// call only initialises.
std::tuple<struct_data&, struct_ppState&> ImagePostProcess(struct_data& data, struct_ppState& ppState,
                                                           const struct_Cfg& Cfg,
                                                           const struct_GeneratedData& GeneratedData,
                                                           const struct_C& C);

// ImagePostProcess empties ppState.convertState to 0 x 0 whenever it initialises.
std::tuple<struct_data&, XMat<double>&> imageConvertToCartesian(struct_data& data, XMat<double>& convertState,
                                                                const struct_Cfg& Cfg,
                                                                const struct_GeneratedData& GeneratedData,
                                                                const struct_C& C);

// (Fs, Nfft)
std::tuple<double, double> setFreqToTimeParams(const XMat<double>& Freqs, const struct_Cfg& Cfg, bool verbose);

std::tuple<struct_SingleTargetEstResult, struct_GeneratedData&>
SingleTargetEstimator(const XMat<struct_avgMeasurements>& Measurements, double msrIndex, const struct_Cfg& Cfg,
                      struct_GeneratedData& GeneratedData, const struct_C& C);

// A Cfg.Tracker.numTrackedTargets of 0 leaves the state untouched. An empty state or empty data
// resets every slot.
struct_TrackerState& ImageTargetTracker(const struct_data& data, struct_TrackerState& TrackerState,
                                        const struct_Cfg& Cfg);

// Does nothing unless Cfg.ImageBreathingTracker.Enable is set. Empty data rebuilds the power ring
// and records nothing.
struct_iState& ImageBreathingTracker(const struct_data& data, struct_iState& iState, const struct_Cfg& Cfg);

std::tuple<cube3d<double>, cube3d<double>, cube3d<double>> locationConvertAxisType(double fromType, double toType,
                                                                                   const cube3d<double>& c1,
                                                                                   const cube3d<double>& c2,
                                                                                   const cube3d<double>& c3);

// Steps of the conversion: between two different axis types, and the polar system.
std::tuple<cube3d<double>, cube3d<double>, cube3d<double>> locationConvert_axis(double fromType, double toType,
                                                                                const cube3d<double>& c1,
                                                                                const cube3d<double>& c2,
                                                                                const cube3d<double>& c3);
std::tuple<cube3d<double>, cube3d<double>, cube3d<double>>
locationConvert_polar2cartesian(const cube3d<double>& theta, const cube3d<double>& phi, const cube3d<double>& r);
std::tuple<cube3d<double>, cube3d<double>, cube3d<double>>
locationConvert_cartesian2polar(const cube3d<double>& x, const cube3d<double>& y, const cube3d<double>& z);

// ImageTargetTracker takes this per grid as the voxel size. It scales parabolic peak offsets with
// it and adds its square to each predicted position variance.
double getGridStepSize(const XMat<double>& v);

// The post-processing chain's stages.
struct_data& ImageSpatialFilter(struct_data& data, const struct_Cfg& Cfg, const struct_GeneratedData& GeneratedData,
                                const struct_C& C);
// ImageSpatialFilter passes the power |I|² and the window's voxel count per axis, then scales each
// voxel of the result by 1 / (nx * ny * nz) before taking the root.
cube3d<double> getSectorSum3d(const cube3d<double>& P, double nx, double ny, double nz);
// Keeps a voxel only where its magnitude reaches Threshold and, when AbsoluteThresholddB is
// nonzero, also reaches 10^(dB / 20). For example, -20 dB requires at least 0.1.
struct_data& ImageNormalizationAndThresholding(struct_data& data, const struct_Cfg& Cfg);
// ImagePostProcess calls this after the temporal filter and stores its output as ppState.TFImage.
struct_data& runSelectedPolarizationCombiner(struct_data& data, const struct_Cfg& Cfg,
                                             const struct_GeneratedData& GeneratedData, const struct_C& C);
cube3d<std::complex<double>> sum_images(const CellArray<cube3d<std::complex<double>>>& cells,
                                        const XMat<double>& idx);
cube3d<std::complex<double>> polarizationCombiner(const std::string& type, const cube3d<std::complex<double>>& a,
                                                  const cube3d<std::complex<double>>& b,
                                                  const cube3d<std::complex<double>>& c, const struct_Cfg& Cfg);
cube3d<std::complex<double>> selectVhByMaxPowerOverZ(const cube3d<std::complex<double>>& a,
                                                     const cube3d<std::complex<double>>& b, const struct_Cfg& Cfg);
// (scaled image, the option names)
std::pair<cube3d<std::complex<double>>, CellArray<std::string>>
scaleImageByVariance(const cube3d<std::complex<double>>& image, const cube3d<double>& quality, double mode);
XMat<struct_scale_options>& add_scale_option(XMat<struct_scale_options>& options, const std::string& scale_type,
                                             double params, const std::string& display_name);
// (filtered image, reference image, state)
std::tuple<struct_data&, struct_data, struct_tfState&> ImageTemporalFilter(struct_data& data, struct_tfState& tfState,
                                                                          const struct_Cfg& Cfg,
                                                                          const struct_GeneratedData& GeneratedData,
                                                                          const struct_C& C);

// The target tracker's building blocks: the expected footprint of a target,
// separable cubes and sub-voxel peak refinement.
cube3d<double> trackerGetStainMask(const struct_data& data, const XMat<double>& p, const XMat<double>& r,
                                   const XMat<double>& floordB);
cube3d<double> cartesianProduct3D(const XMat<double>& a, const XMat<double>& b, const XMat<double>& c);
// The tracker's search passes vectors sized to the x, y and z grids and reads the result voxel for
// voxel against the image cube, so the result takes the cube's shape.
cube3d<double> cartesianSum3D(const XMat<double>& a, const XMat<double>& b, const XMat<double>& c);
// 1 x 3 offsets in voxels, each within [-1, 1].
XMat<double> matrixPeakParabolicFix(const cube3d<double>& cube, const XMat<double>& idx);

// The single-target estimator's scoring: (winIdx, Amplitude, CoherentFactor), and
// per hypothesis (amp, coh).
std::tuple<double, std::complex<double>, double> calcWinHypothesis(const XMat<std::complex<double>>& vals,
                                                                   const struct_GeneratedData& GeneratedData,
                                                                   const struct_Cfg& Cfg);
std::pair<XMat<double>, XMat<double>> calcAmpAndCohFactPerHyp(const XMat<std::complex<double>>& vals,
                                                             const struct_GeneratedData& GeneratedData);
// 2 x 3: where the line through P along D crosses the faces of the arena box.
XMat<double> convertPipeTo2Points(const XMat<double>& P, const XMat<double>& D, const XMat<double>& axis);
