// Fuzzes the imaging block's MAT reader (Xalgo::MatFileHandler) through the
// block's two readers of outside MAT files: Init, which reads a profile's
// configuration file ("Cfg", "Measurements", "C") beside the demo's imaging
// data, and DebugLoadMeasurementsFromFile, which reads a measurement file.
// Seeds are the demo's configuration files and measurement files written by
// the demo-settings writer (fuzz_recording_seed_writer).
//
// matio sizes its buffers from the file before anything of ours runs; run
// with ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=200
// (see mat_reader.cpp).
//
// A refusal is the engine's own error, a const char* message, or the
// handler's std::runtime_error for a file matio does not open as MAT;
// anything else that escapes, and every sanitizer report, is a finding.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

#include <matio.h>

#include "Core/Algo/Source/ImagingBlock.h"
#include "ScratchFolder.h"
#include "demo_settings/ImagingFiles.h"

namespace {
void QuietMatio(int, char*) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Mat_LogInitFunc("xalgo_mat", QuietMatio);
    DemoSettings::WriteImagingBlockData(FuzzFiles::Scratch().Path(), {{"Imaging", {{1, 2}, {1, 3}, {2, 3}}}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = FuzzFiles::Scratch().Write("input.mat", data, size);
    try {
        Xalgo::ImagingBlock block(FuzzFiles::Scratch().Path());
        block.Init(file, DemoSettings::DEVICE_MODEL);
    } catch (const char*) {
    } catch (const std::runtime_error&) {
    } catch (const std::bad_alloc&) {
    }
    try {
        Xalgo::ImagingBlock block(FuzzFiles::Scratch().Path());
        block.DebugLoadMeasurementsFromFile(file);
    } catch (const char*) {
    } catch (const std::runtime_error&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
