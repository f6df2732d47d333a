// The executors a saved entry runs with.
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CBCRecordingSweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingCompiledSettings.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepExecutor.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"

// Makes the executor for a saved entry from the block's attached instrument and the entry's own
// builder, parser and saved mapper. The executor therefore records with the mapping frozen when
// the entry was saved, not the block's live one. `chipByChip` picks the chip-by-chip kind. The
// entry's mapper must already be set, since it is dereferenced here.
std::unique_ptr<ISweepExecutor> RecordingBlock::CreateSweepExecutor(bool chipByChip, RecordingCompiledSettings& entry)
{
    IConnectedInstrument* instrument = GetAttachedInstrument();
    if (chipByChip)
        return std::make_unique<CBCRecordingSweepExecutor>(instrument, entry.sweepBuilder.get(), entry.dataParser.get(),
                                                           *entry.savedMapper);
    return std::make_unique<RecordingSweepExecutor>(instrument, entry.sweepBuilder.get(), entry.dataParser.get(),
                                                    *entry.savedMapper);
}
