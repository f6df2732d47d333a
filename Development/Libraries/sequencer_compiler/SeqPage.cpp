/*
 * Holds a page's opcodes and the points where it may be cut, and cuts it back to one of them.
 * CheckPageTh runs at each breakable position. If the page still fits, it keeps the pending
 * functions and records a break position; if not, it drops them and reports the overflow. The two
 * Rewind forms truncate opcodes and records back to the last break or to a chosen recorded one,
 * and the indexed form also trims section weights. The page owns its opcodes and deletes them on
 * truncation and when CompiledCode is destroyed.
 */
#include "Libraries/sequencer_compiler/SeqPage.h"

#include <cassert>

#include "Libraries/sequencer_compiler/SeqRaise.h"

namespace {
const char* const kSeqPageFile = "Libraries/sequencer_compiler/SeqPage";
}

CompiledCode::~CompiledCode()
{
    for (ISeqOcpode* op : opcodes)
        delete op;
}

bool SeqPage::CheckPageTh()
{
    // The page overflows when the last object's address plus the pending function size exceeds
    // instructionLimit; e.g. limit 100, last 90 and 12 words of functions overflow. It also
    // overflows when memory use has reached memoryLimit.
    const uint64_t last = opcodes.empty() ? 0 : opcodes.back()->address;
    const uint64_t functionSize = functions.Size();
    if (instructionLimit < last + functionSize || memCurrSize >= memoryLimit) {
        // On overflow the pending functions are dropped and no break is recorded.
        functions.Rewind();
        return true;
    }
    functions.Flush();
    lastBreakOpcodes = static_cast<uint32_t>(opcodes.size());
    lastBreakRecords = static_cast<uint32_t>(records.size());
    // Each entry stores {section count, record count, opcode count} so that Rewind(index) can
    // restore all three.
    breakPositions.push_back({static_cast<uint32_t>(sectionWeights.size()), static_cast<uint32_t>(records.size()),
                              static_cast<uint32_t>(opcodes.size())});
    return false;
}

void SeqPage::TruncateOpcodes(std::size_t count)
{
    // Opcodes past count are deleted before the vector shrinks, since the page owns them.
    for (std::size_t i = count; i < opcodes.size(); ++i)
        delete opcodes[i];
    if (count < opcodes.size())
        opcodes.resize(count);
}

void SeqPage::Rewind()
{
    // A zero count means no break has been recorded yet, or the only one was at an empty page, so
    // there is nothing to rewind to.
    if (lastBreakOpcodes == 0)
        SEQ_RAISE(kSeqPageFile, "Rewind", SeqErr::NoBreakablePosition, 0);
    TruncateOpcodes(lastBreakOpcodes);
    if (lastBreakRecords < records.size())
        records.resize(lastBreakRecords);
}

void SeqPage::Rewind(uint32_t index)
{
    if (breakPositions.empty())
        SEQ_RAISE(kSeqPageFile, "Rewind", SeqErr::NoBreakablePosition, 0);
    // The index is checked only by assert, so builds without asserts do no bounds check.
    assert(index < breakPositions.size());
    const std::array<uint32_t, 3>& at = breakPositions[index];
    TruncateOpcodes(at[2]);
    if (at[1] < records.size())
        records.resize(at[1]);
    // Sections opened after the chosen break are dropped along with their opcodes.
    if (at[0] < sectionWeights.size())
        sectionWeights.resize(at[0]);
}
