/*
 * Builds and tears down one named recording entry. The destructor releases the builder, parser,
 * executor, saved settings and mapper in that fixed order. IsComplete tells whether a save reached
 * every step.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingCompiledSettings.h"

#include "Applications/AppBlocks/Common/SweepParameters.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/ISweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepDataParser.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"

RecordingCompiledSettings::RecordingCompiledSettings() = default;

RecordingCompiledSettings::~RecordingCompiledSettings()
{
    sweepBuilder.reset();
    dataParser.reset();
    sweepExecutor.reset();
    savedParameters.reset();
    savedMapper.reset();
}

bool RecordingCompiledSettings::IsComplete() const
{
    // Returns false for an entry whose save stopped part-way.
    return savedParameters && sweepBuilder && dataParser && sweepExecutor && savedMapper;
}
