#include <cmath>
#include <complex>

#include "Algorithms/Online/PostProcessing.h"

// Clears the voxels below the thresholds; a comparison with NaN clears, and a
// NaN voxel times 0 stays NaN.
struct_data& ImageNormalizationAndThresholding(struct_data& data, const struct_Cfg& Cfg)
{
    const double dB = Cfg.imgProcessing.AbsoluteThresholddB;
    const bool useDb = dB != 0;
    const double t = std::pow(10.0, dB / 20);
    const double threshold = Cfg.imgProcessing.Threshold;
    for (auto& I : data.images)
        for (auto& x : I) {
            const double a = std::abs(x);
            const bool keep = (!useDb || a >= t) && a >= threshold;
            x *= keep ? 1.0 : 0.0;
        }
    return data;
}
