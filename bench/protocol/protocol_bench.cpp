// The request stack over the software board: a DMA read of the whole receive
// memory (0x80000 words, 1 MiB) against a memcpy of the same megabyte, and
// register writes (one exchange each) per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "softboard/LinkedBoard.h"
#include "support/RatioMain.h"

namespace {

constexpr uint32_t kRxMemory = 0x100000;
constexpr uint32_t kRxWords = 0x80000;

void BM_DmaReadRxMemory(benchmark::State& state)
{
    SoftBoard::LinkedBoard b;
    std::vector<uint16_t> words(kRxWords);
    for (uint32_t i = 0; i < kRxWords; ++i)
        words[i] = static_cast<uint16_t>(i);
    b.chip().PokeWords(kRxMemory, words);
    for (auto _ : state) {
        b.protocol.MemReadDma(kRxMemory, kRxWords, words.data());
        benchmark::DoNotOptimize(words.data());
        // The board logs every transfer; keep the log from growing.
        state.PauseTiming();
        b.bus.ClearLog();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRxWords * 2);
}

// The reference: the same megabyte copied once in host memory.
void BM_MemcpyMegabyte(benchmark::State& state)
{
    std::vector<uint16_t> from(kRxWords, 1);
    std::vector<uint16_t> to(kRxWords);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kRxWords * 2);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRxWords * 2);
}

void BM_MemWriteRoundTrip(benchmark::State& state)
{
    SoftBoard::LinkedBoard b;
    uint32_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.protocol.MemWrite(0x10, ++value));
        if ((value & 0x3FF) == 0) {
            state.PauseTiming();
            b.bus.ClearLog();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_DmaReadRxMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyMegabyte)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemWriteRoundTrip);

int main(int argc, char** argv)
{
    return BenchSupport::RunAndPrintRatio(argc, argv, "BM_DmaReadRxMemory", "BM_MemcpyMegabyte",
                                          "DMA read of 1 MiB over the software board / memcpy");
}
