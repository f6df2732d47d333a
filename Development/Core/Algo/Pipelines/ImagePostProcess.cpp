/*
 * Runs one frame through temporal filtering, spatial smoothing, an optional geometric-mean
 * combination with the smoothed temporal-filter reference, and normalization with thresholding,
 * then writes the result back into data. With init it only clears the stored state and primes the
 * temporal filter on a copy, leaving data unchanged. ppState.TFImage keeps the temporally filtered
 * frame before smoothing.
 */
#include "Core/Algo/Source/Pipelines.h"

#include <cmath>

#include "Core/Algo/Pipelines/PipelineSteps.h"

namespace Xalgo {

void ImagePostProcess(struct_data& data, struct_ppState& ppState, const struct_Cfg& cfg,
                      const struct_GeneratedData& gd, const struct_C& constants, bool init)
{
    if (init) {
        ppState.TFImage.images.clear();
        ppState.tfState.previousImageBuffer.clear();
        struct_data copy = data;
        ImageTemporalFilter(copy, ppState.tfState, cfg, gd, constants, true);
        return;
    }
    struct_data W = data;
    const struct_data R = ImageTemporalFilter(W, ppState.tfState, cfg, gd, constants, false);
    const XMatD& polarization = cfg.imgProcessing.PolarizationCombinerType;
    if (polarization.rows() != 0 && polarization.cols() != 0)
        error("This mode is not supported in current Zevide2D implementation");
    ppState.TFImage = W;
    W = ImageSpatialFilter(W, cfg, gd, constants);
    if (cfg.imgProcessing.MultiplyFilteredImageByOriginal) {
        const struct_data S = ImageSpatialFilter(R, cfg, gd, constants);
        for (std::size_t k = 0; k < data.images.size() && k < W.images.size() && k < S.images.size(); ++k) {
            CubeC& w = W.images[k];
            if (S.images[k].size() < w.size())
                error("The reference image is smaller than the filtered one");
            for (std::size_t i = 0; i < w.size(); ++i)
                w[i] = std::sqrt(w[i] * S.images[k][i]);
        }
    }
    ImageNormalizationAndThresholding(W, cfg);
    data = W;
}

}  // namespace Xalgo
