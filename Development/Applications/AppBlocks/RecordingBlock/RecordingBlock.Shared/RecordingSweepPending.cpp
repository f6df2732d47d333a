// Steps of the sweep build that wait for the device commands (tuning, gains,
// port states, receive lineup, chip init, multi-chip sync, power
// management). Each leaves this file when its commands are in.
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/FrequenciesRandomizer.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Libraries/ProjectUtils/XException.h"

void RecordingSweepBuilder::BuildChipsAndFinish()
{
    RaiseXException(1, 0xD0009, 0, "Building the chips' sweep programs needs the device commands", __FILE__,
                    "BuildSweep", __LINE__);
}

std::vector<double> Korvat::FrequenciesRandomizer::GainTableBoundaries()
{
    RaiseXException(1, 0xD0009, 0, "Gain groups need the transmit and receive gain commands", __FILE__,
                    "DivideFreqsIntoGainPerPortGroups", __LINE__);
}
