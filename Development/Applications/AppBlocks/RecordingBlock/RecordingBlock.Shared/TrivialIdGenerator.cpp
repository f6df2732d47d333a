/*
 * Gives out ids by incrementing a counter before returning it, so the first id is 1.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/TrivialIdGenerator.h"

Korvat::Id TrivialIdGenerator::Create()
{
    ++lastId;
    return Korvat::Id(static_cast<int32_t>(lastId));
}
