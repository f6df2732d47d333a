/*
 * Entry points that image the single measurement tagged "Measurement". LeanDAS preprocesses and
 * forms a DAS image on an axis_type 0 grid. LeanRadar preprocesses, forms the radar image on a
 * theta, phi, R grid and runs it through post-processing with the caller's ppState. LeanDASPipes
 * hands the tagged record's time-domain signals to SingleTargetEstimator. The overloads without a
 * workspace create a fresh FrameWorkspace for each call.
 */
#include "Core/Algo/Source/Pipelines.h"

#include "Core/Algo/Pipelines/PipelineSteps.h"
#include "Core/Algo/Source/SignalChain.h"

namespace Xalgo {

namespace {

// The one record tagged "Measurement", 0-based.
Eigen::Index TheMeasurement(const XMat<struct_Measurements>& measurements)
{
    // findMeasurementWithTag gives 1-based indices; finding none or more than one is an error.
    const XMatD indices = findMeasurementWithTag(measurements, "Measurement", XMatD(), false);
    if (std::max(indices.rows(), indices.cols()) > 1)
        error("Imaging more than one measurement not supported.");
    if (indices.size() == 0)
        error("There is no measurement tagged \"Measurement\" to image");
    return static_cast<Eigen::Index>(indices(0)) - 1;
}

}  // namespace

struct_data LeanDAS(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg, struct_GeneratedData& data,
                    const struct_C& constants)
{
    FrameWorkspace workspace;
    return LeanDAS(measurements, cfg, data, constants, workspace);
}

struct_data LeanDAS(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg, struct_GeneratedData& data,
                    const struct_C& constants, FrameWorkspace& workspace)
{
    // Preprocessing runs before the lookup, so the tag is searched in the measurements as
    // preprocessing leaves them.
    MeasurementsPreprocessing(measurements, cfg, data, constants, XMatD(0.0), workspace);
    const struct_Measurements& m = measurements(TheMeasurement(measurements));
    auto das = Model_AlgDAS(m.S_mat, m.Freqs, cfg, data, constants, 0.0, workspace);
    struct_data result;
    result.images = std::move(std::get<0>(das));
    result.images_quality = std::move(std::get<1>(das));
    result.xi_grid = std::get<2>(das);
    result.yi_grid = std::get<3>(das);
    result.zi_grid = std::get<4>(das);
    result.axis_type = 0;
    return result;
}

struct_data LeanRadar(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg, struct_GeneratedData& data,
                      const struct_C& constants, struct_ppState& ppState)
{
    FrameWorkspace workspace;
    return LeanRadar(measurements, cfg, data, constants, ppState, workspace);
}

struct_data LeanRadar(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg, struct_GeneratedData& data,
                      const struct_C& constants, struct_ppState& ppState, FrameWorkspace& workspace)
{
    XMatD both(2, 1);
    both << 1, 2;
    MeasurementsPreprocessing(measurements, cfg, data, constants, both, workspace);
    const Eigen::Index m = TheMeasurement(measurements);
    // The combiner takes a 1-based index and reads the interpolation tables that its init call
    // left in data.
    auto [image, image2, g1, g2, g3, numbers] =
        ImagingCombiner_Radar(measurements, static_cast<int>(m + 1), cfg, data, constants, false);
    struct_data result;
    result.images(1) = std::move(image);
    result.image_tags(1) = "Radar";
    // Axis type 2 makes ImageSpatialFilter apply the window lengths in grid order.
    result.axis_type = 2;
    result.axis_names(1) = "\\theta";
    result.axis_names(2) = "\\phi";
    result.axis_names(3) = "R";
    result.images_quality(1) = std::move(image2);
    result.xi_grid = g1;
    result.yi_grid = g2;
    result.zi_grid = g3;
    // ppState carries the temporal filter history from frame to frame, so it must be the same
    // object on each call.
    ImagePostProcess(result, ppState, cfg, data, constants, false);
    return result;
}

struct_TmpSingleTargetEst LeanDASPipes(XMat<struct_Measurements>& measurements, const struct_Cfg& cfg,
                                       struct_GeneratedData& data, const struct_C& constants)
{
    const struct_Measurements& m = measurements(TheMeasurement(measurements));
    // No preprocessing runs here; the record is used as the caller passed it.
    return SingleTargetEstimator(m.S_mat_td, m.Freqs, cfg, data, constants, false);
}

}  // namespace Xalgo
