#pragma once

// The steps of the imaging pipelines that the block does not call itself.
// Texts compared and thrown follow the engine's conventions (Runtime.h).

#include "Core/Algo/Source/Records.h"

#include <cstdint>
#include <tuple>

namespace Korvat::Infra {
class WorkerPool;
}

namespace Xalgo {

// Delay and sum: (images, quality images, xi_region, yi_region, zi_region,
// xi, yi, zi, groups, an empty matrix). The last argument is not read.
using DasResult = std::tuple<CellArray<CubeC>, CellArray<CubeC>, XMatD, XMatD, XMatD, CubeD, CubeD, CubeD,
                             CellArray<struct_groups>, XMatC>;
DasResult Model_AlgDAS(const XMatC& S_mat, const XMatD& Freqs, const struct_Cfg& cfg,
                       const struct_GeneratedData& data, const struct_C& constants, double unused);
struct FrameWorkspace;
// The same with the session's buffers and threads.
DasResult Model_AlgDAS(const XMatC& S_mat, const XMatD& Freqs, const struct_Cfg& cfg,
                       const struct_GeneratedData& data, const struct_C& constants, double unused,
                       FrameWorkspace& workspace);

// Signals sampled at 1-based fractional positions, one row per pair; a
// position whose two samples are not both inside the row gives 0.
XMatC Func_CalcSignalValueInTime_AllPairs(const XMatC& signals, const XMatD& positions, bool unused);

// Worker threads of the delay-and-sum kernel: 0 (the default) uses every
// hardware thread, counted once. Images do not depend on the count.
void SetDasWorkerCount(unsigned count);
unsigned DasWorkerCount();

// The single-chunk kernel over prepared tables (one group, unit weights):
// image(v) = npg * sum_p M(p,v) V(p,v) / (sum_p gain(p,v) + wiener), V the
// two samples around the delay mixed by the slope, M the delay's validity
// (1 <= delay <= Nfft - 1, times the inside mask when `insideMask` is not
// empty). Columns of `members` hold the 0-based pairs summed, in order.
struct DasTables {
    const XMatC* signals = nullptr;   // nP x Nfft
    const XMatD* delays = nullptr;    // nP x n
    const XMatD* idxLow = nullptr;    // nP x n, 1-based linear indices into signals
    const XMatD* idxHigh = nullptr;
    const XMatD* slope = nullptr;
    const XMatD* gain = nullptr;      // nP x n
    const XMatD* insideMask = nullptr;  // empty, 1 x n or nP x n
    double nfft = 0.0;
    double wiener = 0.0;
    double pairsPerGroup = 0.0;
};
// A (numerators, unscaled) and D (weights) for voxels [first, last) into
// the caller's rows, on `workers` threads (0: the set worker count).
void DasTableKernel(const DasTables& tables, const std::vector<Eigen::Index>& members, Eigen::Index first,
                    Eigen::Index last, std::complex<double>* A, double* D, unsigned workers = 0,
                    Korvat::Infra::WorkerPool* pool = nullptr);

// Straight path from the antenna to each point split at the first layer's
// sphere: (length outside, length inside, point inside).
std::tuple<XMatD, XMatD, XMatB> CalcCrossPointTwoEps(const XMatD& antenna, const XMatD& points,
                                                     const CellArray<struct_Cup1>& layers);
// One row per point (x, y, z): inside the innermost layer's surface.
XMatB isPointInInnerLayer(const XMatD& points, const CellArray<struct_Cup1>& layers);

// 1 where the pipe hypothesis at (x, y) lies in, or its line crosses the
// left or right edge of, [xmin xmax ymin ymax].
XMatD CheckIfHypInXySearchRegion(const XMatD& x, const XMatD& y, const XMatD& region);

double getGridStepSize(XMatD grid);
XMatD ConvertToCartesian(XMatD& location);
XMatD matrixPeakParabolicFix(const CubeD& cube, const XMatD& peak);
CubeD get3DMaskPerAxis(const XMatD& floors, const XMatD& distance, std::int32_t first);
// The stain falls as 1/sqrt(1 + d^2) with the distance d in resolutions,
// except along the range of an angle-angle-range image (axis_type 2), where
// it falls as exp(-d^2 / 2); never below the floor of its side.
CubeD trackerGetStainMask(const struct_data& data, const XMatD& location, const XMatD& resolution,
                          const XMatD& floorsdB);

// Post-processing steps.
struct_data ImageSpatialFilter(const struct_data& data, const struct_Cfg& cfg, const struct_GeneratedData& gd,
                               const struct_C& constants);
CubeD getSectorSum3d(CubeD cube, double w1, double w2, double w3);
void ImageNormalizationAndThresholding(struct_data& data, const struct_Cfg& cfg);
CubeC rmsOverCube(const CubeC& image, const XMatD& window, const struct_Cfg& cfg, const cube3d<bool>& mask);
CubeC rmsOverCubeWithHole(const CubeC& image, const XMatD& window, const struct_Cfg& cfg, const XMatD& targetWindow,
                          const cube3d<bool>& mask);
struct_data ImageTemporalFilter(struct_data& data, struct_tfState& state, const struct_Cfg& cfg,
                                const struct_GeneratedData& gd, const struct_C& constants, bool init);
namespace detail {
// Voxel counts of a window given in arena units, along x, y and z.
void WindowVoxels(const XMatD& window, const struct_Cfg& cfg, double& nx, double& ny, double& nz);
// |x|^2 of every voxel; a mask as 1 and 0.
CubeD PowerOf(const CubeC& image);
CubeD CountOf(const cube3d<bool>& mask);
}  // namespace detail

// sin(x) / x element by element, not normalised by pi; NaN at 0.
XMatD sinc(const XMatD& x);

}  // namespace Xalgo
