// Steps of the sweep build still to come. Each leaves this file when it is
// built.
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

[[noreturn]] void RaiseSweepStepPending(const char* step, int line)
{
    RaiseXException(1, 0xD0009, 0, std::string(step) + " is not built yet", __FILE__, "BuildSweep", line);
}

}  // namespace

// Gain programming of the per-port gain policies.
void RecordingSweepBuilder::CheckGroupsForGainPolicy() {}
void RecordingSweepBuilder::SetGainTablesOfStep(int)
{
    RaiseSweepStepPending("Gain tables of the per-port gain policies", __LINE__);
}
void RecordingSweepBuilder::EmitDigitalGainSection(SweepChipBuild&, int)
{
    RaiseSweepStepPending("The digital gain section", __LINE__);
}
