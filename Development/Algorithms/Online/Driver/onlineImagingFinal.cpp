/*
 * Ends a session in a fixed order. The final image comes from the pan strip when the combining
 * method is on_strip; otherwise the output images are cleared. Media estimation, image
 * post-processing and a last knock-knock pass then follow. Each stage shares the generated data
 * and writes its state into iState before the next stage reads it.
 */
#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/OnlineImagingSteps.h"
#include "Algorithms/Online/KnockKnock.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/Construction.h"

namespace OnlineImagingSteps {

void final(struct_iState& iState, const struct_Cfg& Cfg)
{
    struct_GeneratedData& gd = iState.GeneratedData;
    const struct_C& C = iState.C;
    if (strcmpi(Cfg.PanCombiner.pan_combining_method, "on_strip"))
        iState.imgOut = getImageFromStrip("body", "full_strip", struct_cur_pan_image_corners(EmptyMatrix()),
                                          struct_body_coordinates(EmptyMatrix()), 0, iState.Pan, Cfg);
    else
        iState.imgOut.images = CellArray<cube3d<std::complex<double>>>();
    {
        // Called with an empty buffer; each result replaces the stored estimation result,
        // estimation state and generated data.
        auto [result, state, g] =
            MediaEstimation(XMat<struct_avgMeasurements>(), -1, iState.MediaEstState, iState.learningAccumulators, Cfg, gd, C);
        iState.MediaEstRes = result;
        iState.MediaEstState = &state;
        gd = &g;
    }
    {
        // Post-processes whatever the first step left in imgOut, either the strip image or the
        // cleared images.
        auto [img, pp] = ImagePostProcess(iState.imgOut, iState.ppState, Cfg, gd, C);
        iState.imgOut = &img;
        iState.ppState = &pp;
    }
    {
        // Passes true for the last argument, where a frame passes the registration's endMotion
        // flag.
        auto [img, state, g] = knockKnockImaging(iState.knockknockState, iState.Measurements, Cfg, gd, C,
                                                 iState.indices_list_struct, true);
        iState.knockknockImg = std::move(img);
        iState.knockknockState = &state;
        gd = &g;
    }
    iState.Status.lastCallStatus = 0;
}

} // namespace OnlineImagingSteps
