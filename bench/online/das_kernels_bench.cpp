// The delay-and-sum kernels against plain loops doing the same arithmetic on
// the same data, a memory triad for the machine's bandwidth, and a whole frame
// of the model with tables: 64 pairs x 100 000 voxels into a 64 x 1024 signal.

#include <benchmark/benchmark.h>

#include <complex>
#include <cstdio>
#include <vector>

#include "Algorithms/Online/ImagingModel.h"
#include "support/RatioMain.h"

namespace {

using Cx = std::complex<double>;
// Each pass covers 64 × 100 000 = 6.4 million pair-voxel elements; S holds 1024 time samples per
// pair.
const Eigen::Index kPairs = 64, kVoxels = 100000, kSamples = 1024;

// S is pairs by samples. lo, w and pos are pairs by voxels. lo is a 1-based column-major index
// into S, w the interpolation fraction in units of 1/65536, and pos the fractional 1-based sample
// position that both come from.
struct Data {
    XMat<Cx> S{kPairs, kSamples};
    XMat<unsigned short> lo{kPairs, kVoxels}, w{kPairs, kVoxels};
    XMat<double> pos{kPairs, kVoxels};
    Data()
    {
        // A linear congruential generator with a fixed seed gives the same data every run; next
        // returns values in [0, 1).
        std::uint32_t r = 7;
        const auto next = [&] {
            r = r * 1664525u + 1013904223u;
            return static_cast<double>(r) / 4294967296.0;
        };
        for (Eigen::Index k = 0; k < S.size(); ++k)
            S.data()[k] = Cx(next(), next());
        for (Eigen::Index j = 0; j < kVoxels; ++j)
            for (Eigen::Index p = 0; p < kPairs; ++p) {
                // Every position below 1023 keeps the lower index below 2^16.
                const double q = 1 + next() * 1021.0;
                // Example: p = 3 and q = 5.25 give lo = 3 + 1 + 4 × 64 = 260, which is S's 0-based
                // row 3, column 4, and w = 0.25 × 65536 = 16384. Since q < 1022, the next column
                // read is at most 1021, inside the 1024 samples.
                pos(p, j) = q;
                lo(p, j) = static_cast<unsigned short>(p + 1 + (static_cast<Eigen::Index>(q) - 1) * kPairs);
                // The fractional part is below 1, so w stays at or below 65535.
                w(p, j) = static_cast<unsigned short>((q - static_cast<double>(static_cast<Eigen::Index>(q))) * 65536);
            }
    }
};

const Data& data()
{
    // Built on first use and shared by every benchmark, so generating 19.2 million values stays
    // outside all timings.
    static const Data d;
    return d;
}

const double kElements = static_cast<double>(kPairs * kVoxels);

void DASInterp(benchmark::State& st)
{
    const Data& d = data();
    // The output's pages are touched once before timing: the frame loop reuses it.
    XMat<Cx> out;
    Mex_DASInterp(d.S, d.lo, kPairs, d.w, out);
    for (auto _ : st)
        benchmark::DoNotOptimize(Mex_DASInterp(d.S, d.lo, kPairs, d.w, out).data());
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * kElements));
    // 20 bytes per element: 2 for lo, 2 for w and 16 for the complex output. Reads of S are not
    // counted.
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kElements * (2 + 2 + 16)));
}

void DASInterpPlainLoop(benchmark::State& st)
{
    const Data& d = data();
    XMat<Cx> out(kPairs, kVoxels, Cx(0, 0));
    // The complex matrices are read as interleaved doubles: element i's real part is at s[2i] and
    // its imaginary part at s[2i+1].
    const double* s = reinterpret_cast<const double*>(d.S.data());
    const unsigned short* lo = d.lo.data();
    const unsigned short* w = d.w.data();
    const Eigen::Index n = d.lo.size();
    const auto pass = [&] {
        double* o = reinterpret_cast<double*>(out.data());
        for (Eigen::Index k = 0; k < n; ++k) {
            // ia is lo made 0-based and ib the same pair one sample later; the output is a + (b −
            // a) f. For lo = 260 and w = 16384: ia = 259, ib = 323, f = 0.25.
            const Eigen::Index ia = lo[k] - 1;
            const Eigen::Index ib = ia + kPairs;
            const double f = w[k] * (1.0 / 65536.0);
            o[2 * k] = (s[2 * ib] - s[2 * ia]) * f + s[2 * ia];
            o[2 * k + 1] = (s[2 * ib + 1] - s[2 * ia + 1]) * f + s[2 * ia + 1];
        }
        benchmark::DoNotOptimize(out.data());
    };
    pass(); // the first pass pays for the pages, as the kernel's warm-up does
    for (auto _ : st)
        pass();
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * kElements));
}

void SignalValueAllPairs(benchmark::State& st)
{
    const Data& d = data();
    // The first call runs outside timing, as in DASInterp.
    benchmark::DoNotOptimize(Mex_CalcSignalValueInTime_AllPairs(d.S, d.pos).data());
    for (auto _ : st)
        benchmark::DoNotOptimize(Mex_CalcSignalValueInTime_AllPairs(d.S, d.pos).data());
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * kElements));
    // 8 bytes of pos read and 16 bytes of output per element.
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kElements * (8 + 16)));
}

// Allocates its output every pass, as the kernel's interface does.
void SignalValuePlainLoop(benchmark::State& st)
{
    const Data& d = data();
    const double* s = reinterpret_cast<const double*>(d.S.data());
    const double* pos = d.pos.data();
    const auto pass = [&] {
        XMat<Cx> out(kPairs, kVoxels);
        double* o = reinterpret_cast<double*>(out.data());
        for (Eigen::Index j = 0; j < kVoxels; ++j)
            for (Eigen::Index p = 0; p < kPairs; ++p) {
                // k is the column-major index of (p, j), t the 0-based sample taken from floor(q),
                // and f its fraction. For q = 5.25: t = 4 and f = 0.25, the same element
                // DASInterpPlainLoop reads, without w's 16-bit rounding.
                const Eigen::Index k = p + j * kPairs;
                const double q = pos[k];
                const auto t = static_cast<Eigen::Index>(q) - 1;
                const Eigen::Index ia = p + t * kPairs;
                const Eigen::Index ib = ia + kPairs;
                const double f = q - static_cast<double>(t + 1);
                o[2 * k] = (s[2 * ib] - s[2 * ia]) * f + s[2 * ia];
                o[2 * k + 1] = (s[2 * ib + 1] - s[2 * ia + 1]) * f + s[2 * ia + 1];
            }
        benchmark::DoNotOptimize(out.data());
    };
    pass();
    for (auto _ : st)
        pass();
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * kElements));
}

// a = b + s c over three arrays of 64 MB each.
void Triad(benchmark::State& st)
{
    // 8 Mi doubles is 64 MiB per array. Each element moves 24 bytes: two 8-byte reads and one
    // 8-byte write.
    const std::size_t n = std::size_t(8) << 20;
    std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 2.0);
    for (auto _ : st) {
        for (std::size_t k = 0; k < n; ++k)
            a[k] = b[k] + 3.0 * c[k];
        benchmark::DoNotOptimize(a.data());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * n * 24));
}

// One frame of the model, tables over 100 000 voxels, one group of 64 pairs.
void ModelFrameWithTables(benchmark::State& st)
{
    struct_Cfg Cfg;
    struct_GeneratedData GD;
    // Eight antennas lie along x, 1 cm apart. The 64 pairs are every transmit-receive combination
    // of them, numbered from 1, all in one group.
    GD.Ants_Locations = XMat<double>(8, 3, 0.0);
    for (Eigen::Index a = 0; a < 8; ++a)
        GD.Ants_Locations(a, 0) = 0.01 * static_cast<double>(a);
    GD.Ants_Tx_Rx_Pairs = XMat<double>(kPairs, 2);
    struct_groups all;
    all.org_pairs_ind = XMat<double>(kPairs, 1);
    for (Eigen::Index p = 0; p < kPairs; ++p) {
        // For example, p = 10 gives transmitter 2 and receiver 3.
        GD.Ants_Tx_Rx_Pairs(p, 0) = static_cast<double>(p / 8 + 1);
        GD.Ants_Tx_Rx_Pairs(p, 1) = static_cast<double>(p % 8 + 1);
        all.org_pairs_ind(p, 0) = static_cast<double>(p + 1);
    }
    GD.groups(1) = all;
    GD.FreqToTime.Fs = 20e9;
    // Nfft equals kSamples, the column count of the S later placed in the buffer.
    GD.FreqToTime.Nfft = kSamples;
    Cfg.ImagingEngine = 1;
    Cfg.Common.InnerMediumEpsR = 1;
    Cfg.Common.voxelPreCalculateMemoryKB = 1e9;
    Cfg.DAS.normalizeImage = true;
    Cfg.Arena.axis_type = 1;
    Cfg.Arena.axis = XMat<double>(1, 6);
    // Bounds for x, y and z at 0.01 resolution. The voxels counter reports how many voxels the
    // model actually built.
    Cfg.Arena.axis << -0.5, 0.49, -0.5, 0.49, 0.5, 0.599;
    Cfg.Arena.xi_res = Cfg.Arena.yi_res = 0.01;
    Cfg.Arena.zi_res = 0.01;
    Cfg.Calib.SimAntsGain.grid = CellArray<XMat<double>>{XMat<double>(0.0), XMat<double>(0.0), XMat<double>(0.5)};
    struct_C C;
    C.Vacuum_Velocity = 299792458.0;
    GD.DASArena.isInit = 0;
    // The first call runs before timing with an empty buffer and an arena marked uninitialized. It
    // updates GD, which the timed calls then reuse.
    Model_AlgDAS(XMat<struct_avgMeasurements>(), XMat<double>(0.0), Cfg, GD, C, 0, "");
    struct_avgMeasurements m;
    m.S_mat_td = data().S;
    // A 1 × 1 buffer holding the shared signal.
    const XMat<struct_avgMeasurements> buffer(1, 1, m);
    for (auto _ : st)
        benchmark::DoNotOptimize(std::get<0>(Model_AlgDAS(buffer, XMat<double>(1.0), Cfg, GD, C, 0, "")));
    // Counts xi_arena_vec in the arena the model left in GD.
    st.counters["voxels"] = static_cast<double>(GD.DASArena.xi_arena_vec.size());
}

BENCHMARK(DASInterp)->Unit(benchmark::kMillisecond);
BENCHMARK(DASInterpPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(SignalValueAllPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(SignalValuePlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(Triad)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelFrameWithTables)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Returns seconds per iteration, or 0 for a benchmark that did not run, for example one
    // filtered out.
    const auto at = [&](const char* name) {
        const auto it = reporter.perIteration.find(name);
        // Seconds: every benchmark here reports milliseconds.
        return it == reporter.perIteration.end() ? 0.0 : it->second * 1e-3;
    };
    // The triad's bandwidth: 8 Mi elements × 24 bytes over its time; 0.02 s gives about 1.0e10
    // bytes/s.
    const double triadBytesPerSecond = (8u << 20) * 24.0 / at("Triad");
    const auto report = [&](const char* kernel, const char* reference, double bytesPerElement) {
        if (at(kernel) <= 0 || at(reference) <= 0)
            return;
        // Example: a 10 ms kernel at 20 bytes per element moves 6.4e6 × 20 / 0.01 = 1.28e10
        // bytes/s, which prints 128% against a 1.0e10 triad.
        std::printf("%s: %.3g elements/s, plain loop %.3g elements/s, speed ratio %.2f, memory traffic %.0f%% of "
                    "the triad's bandwidth\n",
                    kernel, kElements / at(kernel), kElements / at(reference), at(reference) / at(kernel),
                    100.0 * kElements * bytesPerElement / at(kernel) / triadBytesPerSecond);
    };
    // The traffic percentages divide by the triad's bandwidth, so they are printed only when the
    // triad ran.
    if (at("Triad") > 0) {
        report("DASInterp", "DASInterpPlainLoop", 2 + 2 + 16);
        report("SignalValueAllPairs", "SignalValuePlainLoop", 8 + 16);
    }
    if (at("ModelFrameWithTables") > 0)
        std::printf("Model_AlgDAS frames per second with tables, 64 pairs x 100 000 voxels: %.1f\n",
                    1.0 / at("ModelFrameWithTables"));
    benchmark::Shutdown();
    return 0;
}
