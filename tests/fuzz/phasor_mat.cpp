// Fuzzes the MAT frame reader of a phasor set the way the phasor loader
// drives it: OpenFile, ReadPhasors once per antenna pair, CloseFile. Seeds
// are frame files written by the phasor saver (fuzz_recording_seed_writer).
//
// matio sizes its buffers from the file before anything of ours runs; run
// with ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=200
// (see mat_reader.cpp).
//
// A refusal is MatlabError from the MAT-file handler and the container, or
// std::runtime_error from ReadPhasors for a matrix smaller than the frame;
// anything else that escapes, a row of the wrong length, and every sanitizer
// report, is a finding.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

#include <matio.h>

#include "Algorithms/Runtime/MatlabError.h"
#include "Libraries/Recorder/Impl/PhasorMatFiles.h"
#include "ScratchFolder.h"

namespace {
void QuietMatio(int, char*) {}
constexpr std::size_t kMaxPairs = 4096;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Mat_LogInitFunc("phasor_mat", QuietMatio);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = FuzzFiles::Scratch().Write("Phasors_0.mat", data, size);
    Korvat::Recording::PhasorMatReader reader;
    try {
        reader.OpenFile(file.substr(0, file.size() - 4));
    } catch (const MatlabError&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // A first pair of no frequencies, then rows of three, then one row asking
    // for more frequencies than any file holds.
    if (!reader.ReadPhasors(0).empty())
        __builtin_trap();
    try {
        for (std::size_t pair = 1; pair < kMaxPairs; ++pair) {
            if (reader.ReadPhasors(3).size() != 3)
                __builtin_trap();
        }
    } catch (const std::runtime_error&) {
    }
    try {
        reader.ReadPhasors(static_cast<std::size_t>(-1));
        __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    reader.CloseFile();
    return 0;
}
