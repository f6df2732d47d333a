/*
 * Applies one frame's post-processing to struct_data in place; only ppState persists between
 * frames. With ppState.isInit at 0, or no images, the call resets the temporal filter, empties
 * convertState, marks the state initialised and returns the data unprocessed. Otherwise the images
 * may be rescaled by quality, and the temporal filter yields a reference image. Polarizations are
 * combined and saved to TFImage, then smoothing, an optional product with the reference, axis
 * compression and thresholding follow.
 */
#include <complex>

#include "Algorithms/Online/EngineOutputs.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using C = std::complex<double>;

void scaleByQuality(struct_data& data, const std::string& method)
{
    // Called with empty inputs and mode 0 only to get its list of option names. The chosen
    // method's 1-based position in that list becomes the mode.
    const CellArray<std::string> names = scaleImageByVariance(cube3d<C>(), cube3d<double>(), 0).second;
    std::vector<double> method_ix;
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == method)
            method_ix.push_back(static_cast<double>(k + 1));
    // The configured name must match exactly one option.
    if (method_ix.empty())
        throw MatlabError("method_ix should not be empty");
    if (method_ix.size() > 1)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    for (std::size_t k = 1; k <= data.images.size(); ++k) {
        if (data.images_quality.size() < k)
            data.images_quality(k);
        data.images(k) = scaleImageByVariance(data.images(k), data.images_quality(k), method_ix[0]).first;
    }
}

// Each cube becomes the principal square root of reference x filtered.
void multiplyByReference(struct_data& data, struct_data& reference, const struct_Cfg& Cfg,
                         const struct_GeneratedData& GeneratedData, const struct_C& Const)
{
    // The reference is smoothed the same way the image was, so the product pairs two equally
    // smoothed cubes.
    ImageSpatialFilter(reference, Cfg, GeneratedData, Const);
    const cube3d<C> none;
    for (std::size_t k = 0; k < data.images.size(); ++k) {
        const cube3d<C>& o = k < reference.images.size() ? reference.images[k] : none;
        cube3d<C>& x = data.images[k];
        if (o.d1 != x.d1 || o.d2 != x.d2 || o.d3 != x.d3)
            throw MatlabError("times - Cube3d should be same size");
        for (std::size_t v = 0; v < x.size(); ++v)
            x[v] = std::sqrt(o[v] * x[v]);
    }
}

} // namespace

std::tuple<struct_data&, struct_ppState&> ImagePostProcess(struct_data& data, struct_ppState& ppState,
                                                           const struct_Cfg& Cfg,
                                                           const struct_GeneratedData& GeneratedData,
                                                           const struct_C& C)
{
    if (ppState.isInit == 0 || data.images.empty()) {
        // Initialising: only the temporal filter is reset.
        ppState.tfState.isInit = 0;
        ImageTemporalFilter(data, ppState.tfState, Cfg, GeneratedData, C);
        ppState.convertState = XMat<double>(0, 0);
        ppState.isInit = 1;
        return {data, ppState};
    }
    if (!Cfg.imgProcessing.scaleImageByQuality.empty())
        scaleByQuality(data, Cfg.imgProcessing.scaleImageByQuality);
    // The reference is the temporal filter's second output, taken before the polarizations are
    // combined.
    struct_data reference = std::get<1>(ImageTemporalFilter(data, ppState.tfState, Cfg, GeneratedData, C));
    runSelectedPolarizationCombiner(data, Cfg, GeneratedData, C);
    ppState.TFImage = data;
    ImageSpatialFilter(data, Cfg, GeneratedData, C);
    if (Cfg.imgProcessing.MultiplyFilteredImageByOriginal)
        multiplyByReference(data, reference, Cfg, GeneratedData, C);
    compressImageAlongOneAxis(data, Cfg);
    ImageNormalizationAndThresholding(data, Cfg);
    return {data, ppState};
}
