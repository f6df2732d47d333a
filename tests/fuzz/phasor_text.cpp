// Fuzzes the text frame reader of a phasor set the way the phasor loader
// drives it: OpenFile, ReadPhasors once per antenna pair (three frequencies
// each, as many pairs as the file holds), CloseFile. Seeds are frame files
// written by the phasor saver (fuzz_recording_seed_writer).
//
// A refusal is std::runtime_error ("Failed to parse phasor file") or
// boost::bad_lexical_cast for a part that is not a number; anything else that
// escapes, a frame of the wrong length, and every sanitizer report, is a
// finding.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include <boost/lexical_cast.hpp>

#include "Libraries/Recorder/Impl/PhasorFiles.h"
#include "ScratchFolder.h"

namespace {
constexpr std::size_t kFrequencies = 3;
constexpr std::size_t kMaxPairs = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = FuzzFiles::Scratch().Write("Phasors_0.txt", data, size);
    Korvat::Recording::PhasorTextReader reader;
    reader.OpenFile(file.substr(0, file.size() - 4));
    try {
        for (std::size_t pair = 0; pair < kMaxPairs; ++pair) {
            if (reader.ReadPhasors(kFrequencies).size() != kFrequencies)
                __builtin_trap();
        }
    } catch (const boost::bad_lexical_cast&) {
    } catch (const std::runtime_error&) {
    }
    reader.CloseFile();
    return 0;
}
