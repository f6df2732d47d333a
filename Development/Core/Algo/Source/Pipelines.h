#pragma once

// The imaging pipelines and the steps of them that the block and its
// database preparation call. They are defined in a component of their own,
// so that the block's tests can link stand-ins in their place.

#include "Core/Algo/Source/Records.h"

#include <tuple>
#include <vector>

namespace Xalgo {

struct FrameWorkspace;

// Raw 3-D image by delay and sum; preprocesses the measurements in place.
// With a workspace, its buffers, cached values and threads serve the frame.
struct_data LeanDAS(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg, struct_GeneratedData& data,
                    const struct_C& constants);
struct_data LeanDAS(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg, struct_GeneratedData& data,
                    const struct_C& constants, FrameWorkspace& workspace);
// Sensor (radar) image in angle-angle-range axes, post-processed.
struct_data LeanRadar(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg, struct_GeneratedData& data,
                      const struct_C& constants, struct_ppState& ppState);
struct_data LeanRadar(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg, struct_GeneratedData& data,
                      const struct_C& constants, struct_ppState& ppState, FrameWorkspace& workspace);
// Single pipe estimate from the measurement's time-domain signals.
struct_TmpSingleTargetEst LeanDASPipes(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                                       struct_GeneratedData& data, const struct_C& constants);

// One echo's image along the range axis of an angle-angle-range image,
// relative to its peak: `magnitude[i]` at i * `step` metres from it, out to
// the end of its main lobe. Two peaks nearer than `resolution` metres are
// one echo's. Empty where the image's echo is not known.
struct RangeEcho {
    double step = 0.0;
    std::vector<double> magnitude;
    double resolution = 0.0;
};

// Targets of an image; reads cfg.GetLocations only. On an angle-angle-range
// image, a peak within the resolution of a target already listed, or no
// higher than the listed targets' echoes would make there, is their lobe or
// ripple, not a target.
struct_Targets ImageGetLocations(const struct_data& image, const struct_Cfg& cfg, const RangeEcho& echo = {});

// Per pair and point: delay in samples, validity, gain and path lengths per
// medium. Without a target model the configuration's DAS.TargetModel holds.
struct_pair_to_voxel_path PathEstimator(double antennaCount, double pointCount, const XMat<double>& x,
                                        const XMat<double>& y, const XMat<double>& z, const struct_Cfg& cfg,
                                        const struct_GeneratedData& data, const struct_C& constants,
                                        const struct_TargetModel* targetModel = nullptr);

// With rebuild set, fills data.SingleTargetEst (the delay table) first.
struct_TmpSingleTargetEst SingleTargetEstimator(const XMat<std::complex<double>>& signals,
                                                const XMat<double>& frequencies, const struct_Cfg& cfg,
                                                struct_GeneratedData& data, const struct_C& constants, bool rebuild);

// Image, quality image, the three axis grids and a list of numbers. With
// init set only data.Radar is filled and the six values are empty.
using RadarImage = std::tuple<cube3d<std::complex<double>>, cube3d<std::complex<double>>, XMat<double>, XMat<double>,
                              XMat<double>, CellArray<double>>;
RadarImage ImagingCombiner_Radar(const XMat<struct_Measurements>& measurements, int index, const struct_Cfg& cfg,
                                 struct_GeneratedData& data, const struct_C& constants, bool init);

// Post-processes the image in place; with init set resets the state instead.
void ImagePostProcess(struct_data& image, struct_ppState& ppState, const struct_Cfg& cfg,
                      const struct_GeneratedData& data, const struct_C& constants, bool init);

}  // namespace Xalgo
