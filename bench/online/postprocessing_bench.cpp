// Box sums over a 128 x 128 x 64 cube through the summed-area table, against a
// plain separable filter of three running-sum passes doing the same sums, for
// windows of 3 and 9 voxels per axis.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Algorithms/Online/PostProcessing.h"
#include "support/RatioMain.h"

namespace {

// 128 x 128 x 64 voxels.
const std::uint64_t kD1 = 128, kD2 = 128, kD3 = 64;

const cube3d<double>& power()
{
    // Filled once with values in [0, 1) from a fixed seed. Both benchmarks and the rate printing
    // share it.
    static const cube3d<double> P = [] {
        cube3d<double> c(kD1, kD2, kD3);
        std::uint32_t r = 7;
        for (auto& v : c) {
            r = r * 1664525u + 1013904223u;
            v = static_cast<double>(r) / 4294967296.0;
        }
        return c;
    }();
    return P;
}

// One running-sum pass along an axis (stride between neighbours, count along
// the axis, lines of that axis): the box reaching ceil(n/2) - n back and
// ceil(n/2) - 1 forward, zeros outside.
void runningSumPass(const std::vector<double>& in, std::vector<double>& out, std::int64_t stride, std::int64_t count,
                    std::int64_t n)
{
    // h is ceil(n/2) for positive n: 2 for n 3 and 5 for n 9.
    const std::int64_t h = (n + 1) / 2;
    const auto total = static_cast<std::int64_t>(in.size());
    // Each block of stride*count elements holds every line of this axis, and start walks the
    // stride lines inside it. in.size() must be a multiple of stride*count.
    for (std::int64_t outer = 0; outer < total; outer += stride * count)
        for (std::int64_t start = outer; start < outer + stride; ++start) {
            double sum = 0;
            // Preloads the first h - 1 entries, so at i 0 adding entry h - 1 completes the part of
            // the box that lies inside the line.
            for (std::int64_t k = 0; k < h - 1 && k < count; ++k)
                sum += in[static_cast<std::size_t>(start + k * stride)];
            for (std::int64_t i = 0; i < count; ++i) {
                // The sum covers i + h - n to i + h - 1: that is i - 1 to i + 1 for n 3, and i - 4
                // to i + 4 for n 9. Entries past either end count as zero.
                const std::int64_t enter = i + h - 1, leave = i + h - 1 - n;
                if (enter < count)
                    sum += in[static_cast<std::size_t>(start + enter * stride)];
                if (leave >= 0)
                    sum -= in[static_cast<std::size_t>(start + leave * stride)];
                out[static_cast<std::size_t>(start + i * stride)] = sum;
            }
        }
}

void SectorSum3d(benchmark::State& st)
{
    // The same window is used along all three axes.
    const double n = static_cast<double>(st.range(0));
    for (auto _ : st)
        benchmark::DoNotOptimize(getSectorSum3d(power(), n, n, n));
    // kIsIterationInvariantRate multiplies by the iteration count and divides by time, which gives
    // voxels per second.
    st.counters["voxels/s"] =
        benchmark::Counter(static_cast<double>(power().size()), benchmark::Counter::kIsIterationInvariantRate);
}

void SeparableRunningSum(benchmark::State& st)
{
    const auto n = static_cast<std::int64_t>(st.range(0));
    const std::vector<double>& in = power();
    const auto d1 = static_cast<std::int64_t>(kD1), d2 = static_cast<std::int64_t>(kD2),
               d3 = static_cast<std::int64_t>(kD3);
    for (auto _ : st) {
        // The buffers are allocated inside the timed loop, so their allocation is part of the
        // measured work.
        std::vector<double> a(in.size()), b(in.size());
        runningSumPass(in, a, 1, d1, n);
        runningSumPass(a, b, d1, d2, n);
        // The passes run along x, then y, then z, alternating between a and b, so the result ends
        // in a.
        runningSumPass(b, a, d1 * d2, d3, n);
        benchmark::DoNotOptimize(a);
    }
    st.counters["voxels/s"] =
        benchmark::Counter(static_cast<double>(in.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(SectorSum3d)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(SeparableRunningSum)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto at = [&](const std::string& name) {
        const auto it = reporter.perIteration.find(name);
        return it == reporter.perIteration.end() ? 0.0 : it->second;
    };
    // The 1e3 factor reads the per-iteration times as milliseconds. The speed ratio is separable
    // time over table time, so a value above 1 means the table is faster.
    for (const char* n : {"3", "9"})
        if (at(std::string("SectorSum3d/") + n) > 0)
            std::printf("window %s: voxels per second %.3g (summed-area table) and "
                        "%.3g (separable), speed ratio %.2f\n",
                        n, 1e3 * static_cast<double>(power().size()) / at(std::string("SectorSum3d/") + n),
                        1e3 * static_cast<double>(power().size()) / at(std::string("SeparableRunningSum/") + n),
                        at(std::string("SeparableRunningSum/") + n) / at(std::string("SectorSum3d/") + n));
    // Shows how the table's cost changes when the window grows from 3 to 9.
    if (at("SectorSum3d/3") > 0)
        std::printf("summed-area table, window 9 / window 3: %.2f\n", at("SectorSum3d/9") / at("SectorSum3d/3"));
    benchmark::Shutdown();
    return 0;
}
