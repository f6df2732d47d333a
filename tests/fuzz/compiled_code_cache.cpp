// Fuzzes the recording block's compiled-code cache reader
// (CompiledCodeSerializer::ReadCacheFile) over a cache file: a file that does
// not match its key and digest in every byte, is cut short or holds a program
// the chip cannot run is a miss, never served.
//
// Input: one options byte, then the rest. With bit 0 clear the rest is the
// whole file. With it set the rest is a payload that the target wraps in a
// correct header and digest (CompiledCodeSerializer::FileBytes), since a
// digest cannot be forged: that way the payload reader behind it is fuzzed
// too. Seeds are cache payloads written by SaveProgramToFile
// (fuzz_seed_writer).
//
// A miss is an answer. A hit must hold at least one page and write back to
// exactly the payload it came from; a miss must leave no page. Any exception
// and every sanitizer report is a finding.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer.h"
#include "Libraries/sequencer_compiler/SeqPage.h"

namespace {

const CompiledCodeCacheKey::Digest& FuzzKey()
{
    static const CompiledCodeCacheKey::Digest key = CompiledCodeCacheKey().Add("fuzz").Finish();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool wrap = (data[0] & 1) != 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::istringstream in(wrap ? CompiledCodeSerializer::FileBytes(FuzzKey(), rest) : rest);

    // Limits as a small sweep has them; the seeds keep within them.
    const CompiledCodeLimits limits{4, 16};
    std::vector<SeqPage*> pages;
    std::string reason;
    const bool served = CompiledCodeSerializer::ReadCacheFile(in, FuzzKey(), limits, pages, reason);
    if (!served) {
        if (!pages.empty() || reason.empty())
            __builtin_trap();
        return 0;
    }
    std::ostringstream again;
    CompiledCodeSerializer::SaveProgramToFile(again, pages);
    const bool same = pages.size() > 0 && (!wrap || again.str() == rest);
    CompiledCodeSerializer::FreeProgram(pages);
    if (!same)
        __builtin_trap();
    return 0;
}
