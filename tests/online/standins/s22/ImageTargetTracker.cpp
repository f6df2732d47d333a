#include "Algorithms/Online/PostProcessing.h"
#include "online/standins/StandIns.h"

struct_TrackerState& ImageTargetTracker(const struct_data&, struct_TrackerState& TrackerState, const struct_Cfg& Cfg)
{
    StandIns::record("ImageTargetTracker", &Cfg);
    if (StandIns::controls().keepTargets)
        TrackerState.Targets = StandIns::controls().targets;
    return TrackerState;
}
