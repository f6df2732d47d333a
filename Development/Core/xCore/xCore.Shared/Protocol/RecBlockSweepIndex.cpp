/*
 * Writes the recording block's sweep point as four records: type id, frequency index, frequency
 * and group index. The factory reads from after the type id, which ISweepIndex::Deserialize has
 * already consumed.
 */
#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"

#include "Libraries/Infra/StreamSerialization.h"

namespace {
// Registers the factory of type id 0 when the library loads.
RecBlockSweepIndex::RecBlockSweeperFactory recBlockBuilder;
}  // namespace

void RecBlockSweepIndex::Serialize(std::ostream& out) const
{
    SerializeInt(out, static_cast<int32_t>(kTypeId));
    SerializeInt(out, freqIndex_);
    SerializeDouble(out, freq_);
    SerializeInt(out, groupIndex_);
}

ISweepIndex* RecBlockSweepIndex::RecBlockSweeperFactory::Deserialize(std::istream& in)
{
    int32_t freqIndex = 0;
    double freq = 0;
    int32_t groupIndex = 0;
    DeserializeInt(in, freqIndex);
    DeserializeDouble(in, freq);
    DeserializeInt(in, groupIndex);
    // The fields are read in the order Serialize wrote them, and the caller owns the new object.
    return new RecBlockSweepIndex(freqIndex, freq, groupIndex);
}
