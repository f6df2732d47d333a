/*
 * Zeroes weak or wrong-signed voxels of each image in place, optionally after dividing each voxel
 * by a background RMS cube. A keep mask starts all true and is cleared by the optional absolute
 * threshold in dB. The background scaling receives that mask, and the last pass also clears voxels
 * under the linear Threshold.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <cmath>

namespace Xalgo {

namespace {

double Single(const XMatD& m)
{
    if (m.size() > 1)
        throw static_cast<const char*>(Msg::kScalarConversion);
    return m(0);
}

}  // namespace

void ImageNormalizationAndThresholding(struct_data& data, const struct_Cfg& cfg)
{
    const struct_imgProcessing& ip = cfg.imgProcessing;
    for (CubeC& x : data.images) {
        cube3d<bool> keep(x.d1, x.d2, x.d3, true);
        if (ip.AbsoluteThresholddB.size() > 0 && x.size() > 0) {
            // Converts dB to amplitude: -20 dB gives 10^(-20/20) = 0.1.
            const double t = std::pow(10.0, Single(ip.AbsoluteThresholddB) / 20);
            for (std::size_t i = 0; i < x.size(); ++i)
                keep[i] = keep[i] && std::abs(x[i]) >= t;
        }
        if (ip.ScaleByBackground) {
            const CubeC r = ip.imageTargetPwrCube.size() > 0
                                ? rmsOverCubeWithHole(x, ip.imageBackgroundPwrCube, cfg, ip.imageTargetPwrCube, keep)
                                : rmsOverCube(x, ip.imageBackgroundPwrCube, cfg, keep);
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] /= r[i];
        }
        const bool sign = ip.PickReflectionSign.size() > 0 && x.size() > 0;
        const double s = sign ? Single(ip.PickReflectionSign) : 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            bool k = keep[i] && std::abs(x[i]) >= ip.Threshold;
            // A picked sign of 0 turns the sign test off; with s = -1 a voxel survives only if its
            // real part is negative.
            if (sign && s != 0.0)
                k = k && x[i].real() * s > 0;
            if (!k)
                x[i] = 0.0;
        }
    }
}

}  // namespace Xalgo
