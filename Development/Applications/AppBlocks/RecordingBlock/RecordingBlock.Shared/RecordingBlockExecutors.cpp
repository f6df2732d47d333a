// The executors a saved entry runs with.
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/ISweepExecutor.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"
#include "Libraries/ProjectUtils/XException.h"

std::unique_ptr<ISweepExecutor> RecordingBlock::CreateSweepExecutor(bool, RecordingCompiledSettings&)
{
    RaiseXException(1, 0xD0009, 0, "The sweep executors are not built yet", __FILE__, "SaveSettings", __LINE__);
}
