// The single-chunk delay-and-sum kernel (one group, unit weights, W = 0) for
// 64 pairs x 100 000 voxels at Nfft 8192, against a hand-tuned reference in the
// same run doing the same arithmetic over the same tables on one core: two
// gathers per pair and voxel, interpolation by the slope, the validity mask,
// the sums over the pairs, the final division. Then the kernel on 1, 2, 4 and
// all workers, and a memory triad over arrays far larger than the last-level
// cache. Prints voxel-pair updates per second, the speed ratio to the
// reference, the speed-ups over one worker and the kernel's streamed bytes
// per second as a share of the triad's. The kernel runs twice per worker
// count: on threads started per call, and on a session's pool whose threads
// live across calls.

#include <benchmark/benchmark.h>

#include <Eigen/Core>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "Core/Algo/Pipelines/PipelineSteps.h"
#include "Libraries/Infra/WorkerPool.h"
#include "Libraries/Infra/Parallel.h"
#include "support/RatioMain.h"

namespace {

using Xalgo::XMatC;
using Xalgo::XMatD;
constexpr Eigen::Index kPairs = 64, kVoxels = 100000;
constexpr double kNfft = 8192;
// Streamed per pair and voxel: delay, two indices, slope, gain.
constexpr double kBytesPerUpdate = 5 * sizeof(double);

struct Tables {
    XMatC signals;
    XMatD delays, low, high, slope, gain;
    std::vector<Eigen::Index> members;
    Xalgo::DasTables view;
};

const Tables& TheTables()
{
    static const Tables t = [] {
        Tables m;
        std::mt19937 rng(26);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        m.signals.resize(kPairs, static_cast<Eigen::Index>(kNfft));
        for (Eigen::Index k = 0; k < m.signals.size(); ++k)
            m.signals(k) = {u(rng) - 0.5, u(rng) - 0.5};
        m.delays.resize(kPairs, kVoxels);
        m.low.resize(kPairs, kVoxels);
        m.high.resize(kPairs, kVoxels);
        m.slope.resize(kPairs, kVoxels);
        m.gain.resize(kPairs, kVoxels);
        for (Eigen::Index v = 0; v < kVoxels; ++v)
            for (Eigen::Index p = 0; p < kPairs; ++p) {
                // A few delays fall outside the valid samples.
                const double d = u(rng) < 0.03 ? kNfft + 1 : 1 + u(rng) * (kNfft - 2);
                const bool valid = d >= 1 && d <= kNfft - 1;
                const double pos = valid ? d + 1 : 1;
                const double lo = std::floor(pos), hi = std::ceil(pos);
                m.delays(p, v) = d;
                m.low(p, v) = (lo - 1) * kPairs + static_cast<double>(p + 1);
                m.high(p, v) = (hi - 1) * kPairs + static_cast<double>(p + 1);
                m.slope(p, v) = pos - lo;
                m.gain(p, v) = 0.5 + u(rng);
            }
        for (Eigen::Index p = 0; p < kPairs; ++p)
            m.members.push_back(p);
        return m;
    }();
    return t;
}

Xalgo::DasTables View(const Tables& t)
{
    Xalgo::DasTables v;
    v.signals = &t.signals;
    v.delays = &t.delays;
    v.idxLow = &t.low;
    v.idxHigh = &t.high;
    v.slope = &t.slope;
    v.gain = &t.gain;
    v.nfft = kNfft;
    return v;
}

// The kernel on threads of its own per call, or on `pool`'s.
void RunKernel(benchmark::State& state, Korvat::Infra::WorkerPool* pool)
{
    const Tables& t = TheTables();
    const Xalgo::DasTables view = View(t);
    const auto workers = static_cast<unsigned>(state.range(0));
    std::vector<std::complex<double>> A(kVoxels), image(kVoxels);
    std::vector<double> D(kVoxels);
    for (auto _ : state) {
        Xalgo::DasTableKernel(view, t.members, 0, kVoxels, A.data(), D.data(), workers, pool);
        for (Eigen::Index v = 0; v < kVoxels; ++v)
            image[static_cast<std::size_t>(v)] = static_cast<double>(kPairs) * A[static_cast<std::size_t>(v)] / D[static_cast<std::size_t>(v)];
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["updates/s"] =
        benchmark::Counter(static_cast<double>(kPairs * kVoxels), benchmark::Counter::kIsIterationInvariantRate);
}

void Kernel(benchmark::State& state)
{
    RunKernel(state, nullptr);
}

void KernelOnPool(benchmark::State& state)
{
    Korvat::Infra::WorkerPool pool;
    RunKernel(state, &pool);
}

// One core: the sums of a voxel over raw columns, the mask as a factor so the
// loop has no branch, real and imaginary parts apart; the gain sums and the
// division as Eigen array expressions.
void HandTunedReference(benchmark::State& state)
{
    const Tables& t = TheTables();
    const double* s = reinterpret_cast<const double*>(t.signals.data());
    Eigen::ArrayXd re(kVoxels), im(kVoxels);
    Eigen::ArrayXcd image(kVoxels);
    for (auto _ : state) {
        for (Eigen::Index v = 0; v < kVoxels; ++v) {
            const Eigen::Index c = v * kPairs;
            const double* d = t.delays.data() + c;
            const double* lo = t.low.data() + c;
            const double* hi = t.high.data() + c;
            const double* w = t.slope.data() + c;
            double ar = 0, ai = 0;
            for (Eigen::Index p = 0; p < kPairs; ++p) {
                const double m = (d[p] >= 1.0) & (d[p] <= kNfft - 1) ? 1.0 : 0.0;
                const auto l = 2 * (static_cast<Eigen::Index>(lo[p]) - 1);
                const auto h = 2 * (static_cast<Eigen::Index>(hi[p]) - 1);
                const double a = m * (1.0 - w[p]), b = m * w[p];
                ar += a * s[l] + b * s[h];
                ai += a * s[l + 1] + b * s[h + 1];
            }
            re(v) = ar;
            im(v) = ai;
        }
        const Eigen::ArrayXd D = t.gain.colwise().sum().transpose().array();
        image.real() = static_cast<double>(kPairs) * re / D;
        image.imag() = static_cast<double>(kPairs) * im / D;
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["updates/s"] =
        benchmark::Counter(static_cast<double>(kPairs * kVoxels), benchmark::Counter::kIsIterationInvariantRate);
}

// a = b + 3 c over 3 x 64 MB on every hardware thread.
void Triad(benchmark::State& state)
{
    constexpr std::size_t n = 8u << 20;
    static std::vector<double> a(n, 1.0), b(n, 2.0), c(n, 3.0);
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t step = (n + workers - 1) / workers;
    for (auto _ : state) {
        Korvat::Infra::Parallel::For(
            0, static_cast<int>(workers),
            [&](int w) {
                const std::size_t first = step * static_cast<std::size_t>(w), last = std::min(n, first + step);
                for (std::size_t i = first; i < last; ++i)
                    a[i] = b[i] + 3.0 * c[i];
            },
            workers, workers, 1);
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["bytes/s"] =
        benchmark::Counter(static_cast<double>(3 * n * sizeof(double)), benchmark::Counter::kIsIterationInvariantRate);
}

const int kAll = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(HandTunedReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Kernel)->Arg(1)->Arg(2)->Arg(4)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KernelOnPool)->Arg(1)->Arg(2)->Arg(4)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Triad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ref = reporter.Time("HandTunedReference/real_time");
    const double one = reporter.Time("Kernel/1/real_time");
    const double updates = static_cast<double>(kPairs * kVoxels);
    if (ref > 0 && one > 0)
        std::printf("kernel on one worker: %.3g updates/s, reference %.3g updates/s, ratio %.2f\n", updates / one * 1e3,
                    updates / ref * 1e3, ref / one);
    for (const char* kind : {"Kernel", "KernelOnPool"}) {
        const std::string name = kind;
        const double single = reporter.Time(name + "/1/real_time");
        for (int w : {2, 4, kAll}) {
            const double t = reporter.Time(name + "/" + std::to_string(w) + "/real_time");
            if (t > 0 && single > 0)
                std::printf("%s on %d workers: speed-up %.2f over one\n", kind, w, single / t);
        }
    }
    const double triad = reporter.Time("Triad/real_time");
    const double all = reporter.Time("Kernel/" + std::to_string(kAll) + "/real_time");
    if (triad > 0 && all > 0) {
        const double triadBytes = 3.0 * (8u << 20) * sizeof(double) / triad * 1e3;
        const double kernelBytes = updates * kBytesPerUpdate / all * 1e3;
        std::printf("triad %.3g bytes/s; kernel on %d workers streams %.3g bytes/s, %.0f %% of it\n", triadBytes, kAll,
                    kernelBytes, 100.0 * kernelBytes / triadBytes);
    }
    benchmark::Shutdown();
    return 0;
}
