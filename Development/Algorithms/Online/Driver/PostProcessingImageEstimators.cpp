#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/PostProcessing.h"

struct_iState& PostProcessingImageEstimators(const struct_data& img, struct_iState& iState, const struct_Cfg& Cfg)
{
    if (!img.images.empty()) {
        iState.TrackerState = &ImageTargetTracker(img, iState.TrackerState, Cfg);
        iState = &ImageBreathingTracker(img, iState, Cfg);
        return iState;
    }
    // No image this frame: tracking starts over and both trackers see a cleared
    // image, never the caller's grids.
    const struct_data cleared{EmptyMatrix()};
    iState.TrackerState = struct_TrackerState(EmptyMatrix());
    iState.TrackerState = &ImageTargetTracker(cleared, iState.TrackerState, Cfg);
    iState.longTermAvgImage = XMat<double>();
    iState = &ImageBreathingTracker(cleared, iState, Cfg);
    return iState;
}
