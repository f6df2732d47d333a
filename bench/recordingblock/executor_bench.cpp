// Frames per second of the all-chips sweep executor over two software boards,
// with the chips' USB transactions issued in parallel against one after the
// other. Prints the ratio (parallel / serial time per frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepExecutor.h"
#include "recordingblock/ExecutorRig.h"
#include "support/RatioMain.h"

namespace {

// Two chips of four pages, each page 2 x 4096 samples to read.
struct ExecutorBench {
    explicit ExecutorBench(const char* parallel)
        : rig({.pages = {4, 4}, .general = {{"mcUseParallelUSBTransactions", parallel}}, .samples = 4096}),
          executor(rig.Make<RecordingSweepExecutor>())
    {
        rig.Init(*executor);
    }

    void Frame() { rig.parser->UnlockReadBuffer(rig.Frame(*executor)); }

    ExecutorTest::ExecutorRig rig;
    std::unique_ptr<RecordingSweepExecutor> executor;
};

// One rig at a time: the chip rigs share the process-wide database, so the
// other setting's rig is released before this one is built.
ExecutorBench& BenchOf(const char* parallel)
{
    static std::unique_ptr<ExecutorBench> current;
    static std::string setting;
    if (!current || setting != parallel) {
        current.reset();
        current = std::make_unique<ExecutorBench>(parallel);
        setting = parallel;
    }
    return *current;
}

void Run(benchmark::State& state, const char* parallel)
{
    ExecutorBench& bench = BenchOf(parallel);
    for (auto _ : state) bench.Frame();
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void ParallelUsbFrame(benchmark::State& state)
{
    Run(state, "1");
}

void SerialUsbFrame(benchmark::State& state)
{
    Run(state, "0");
}

BENCHMARK(ParallelUsbFrame)->UseRealTime();
BENCHMARK(SerialUsbFrame)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return BenchSupport::RunAndPrintRatio(argc, argv, "ParallelUsbFrame/real_time", "SerialUsbFrame/real_time",
                                          "two-chip frame, parallel / serial USB");
}
