// Fuzzes Sequencer::ReadTraces, the reading back of a page's device trace
// records, over the software board: the chip's "lastTracePtr" word and its
// trace area come from the input (TracePage.h gives the form), the page's
// record descriptions are fixed. What was read is then written out as the
// page's log. Seeds are written by fuzz_recording_seed_writer.
//
// A refusal is the sequencer's own XException (unknown record, record cut
// short, end before start); anything else that escapes, and every sanitizer
// report, is a finding.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Libraries/ProjectUtils/XException.h"
#include "TracePage.h"
#include "softboard/LinkedBoard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    SoftBoard::LinkedBoard b;
    b.chip().Poke(FuzzTraces::kLastTracePtrAddress, static_cast<std::uint16_t>(data[0] | data[1] << 8));
    std::vector<std::uint16_t> words;
    for (std::size_t i = 2; i + 1 < size; i += 2)
        words.push_back(static_cast<std::uint16_t>(data[i] | data[i + 1] << 8));
    b.chip().PokeWords(FuzzTraces::kTraceStart, words);

    SeqPage page;
    FuzzTraces::DescribePage(page);
    Sequencer sequencer(&b.protocol);
    try {
        sequencer.ReadTraces(page);
    } catch (const XException&) {
    }
    std::ostringstream log;
    sequencer.OutputLogs(page, log);
    return 0;
}
