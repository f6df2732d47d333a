// The time-domain transform against a direct loop doing the same work (the
// window product, zero-padded inverse transforms with kissfft<double> and the
// carrier ramp), and the whitening statistics' time averaging at two window
// widths, on 64 pairs x 256 frequencies transformed to 4096 samples.

#include <benchmark/benchmark.h>

#include <kissfft.hh>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "support/RatioMain.h"

namespace {

using Cx = std::complex<double>;
// 64 pairs x 256 frequencies, zero-padded to 4096 points.
const Eigen::Index kPairs = 64, kFreqs = 256, kNfft = 4096;
const double kFirst = 6e9, kStep = 8e6;

const XMat<Cx>& spectrum()
{
    // Unit-magnitude phasors with phases in [0, 2π) from a fixed seed, built once and shared.
    static const XMat<Cx> S = [] {
        XMat<Cx> s(kPairs, kFreqs);
        std::uint32_t r = 11;
        for (Eigen::Index k = 0; k < s.size(); ++k) {
            r = r * 1664525u + 1013904223u;
            s.data()[k] = std::polar(1.0, static_cast<double>(r) / 4294967296.0 * 6.283185307179586);
        }
        return s;
    }();
    return S;
}

const XMat<double>& freqs()
{
    static const XMat<double> f = [] {
        XMat<double> x(1, kFreqs);
        for (Eigen::Index k = 0; k < kFreqs; ++k)
            x(0, k) = kFirst + kStep * static_cast<double>(k);
        return x;
    }();
    return f;
}

// Both TimeDomainFromS and CreateFreqWindow receive this description, so both sides apply the same
// window.
struct_BPMWinStrcut blackmanHarris()
{
    struct_BPMWinStrcut w;
    w.name = "bh";
    w.freq = XMat<double>(1, 2);
    w.freq << 0, 1;
    return w;
}

void TimeDomainFromS_bh(benchmark::State& st)
{
    const struct_BPMWinStrcut w = blackmanHarris();
    for (auto _ : st)
        benchmark::DoNotOptimize(TimeDomainFromS(spectrum(), freqs(), w, kNfft, 3));
}

void KissfftLoop(benchmark::State& st)
{
    // The window values are computed once, outside timing, so only their product with the spectrum
    // is timed.
    const XMat<double> window = CreateFreqWindow(freqs(), blackmanHarris(), 1);
    // true selects kissfft's inverse transform, which does not scale by 1/N.
    kissfft<double> plan(kNfft, true);
    std::vector<Cx> in(kNfft), out(kNfft), ramp(kNfft);
    // The sample spacing of the 4096-point output for an 8 MHz frequency step is 1 / (4096 x 8e6),
    // about 30.5 ps.
    const double dt = 1.0 / (kNfft * kStep);
    // Shifts the signal up by the first frequency and applies the 1/N scaling. The phase advances
    // 6e9 x dt = 0.18310546875 cycles per sample.
    for (Eigen::Index m = 0; m < kNfft; ++m)
        ramp[static_cast<std::size_t>(m)] =
            std::exp(Cx(0, 6.283185307179586 * kFirst * dt * static_cast<double>(m))) / static_cast<double>(kNfft);
    for (auto _ : st) {
        XMat<Cx> signals(kPairs, kNfft);
        for (Eigen::Index p = 0; p < kPairs; ++p) {
            // Entries past the first 256 stay zero, which is the zero padding.
            std::fill(in.begin(), in.end(), Cx(0, 0));
            for (Eigen::Index k = 0; k < kFreqs; ++k)
                in[static_cast<std::size_t>(k)] = spectrum()(p, k) * window(0, k);
            plan.transform(in.data(), out.data());
            for (Eigen::Index m = 0; m < kNfft; ++m)
                signals(p, m) = out[static_cast<std::size_t>(m)] * ramp[static_cast<std::size_t>(m)];
        }
        benchmark::DoNotOptimize(signals);
    }
}

void WhiteningPerTime(benchmark::State& st)
{
    // Computed once on the first call, before the timed loop, so only the averaging is timed.
    static const XMat<Cx> td = std::get<0>(TimeDomainFromS(spectrum(), freqs(), blackmanHarris(), kNfft, 3));
    XMat<double> window(1, 1);
    // The averaging window width, 1 or 256 from the benchmark's arguments.
    window(0, 0) = static_cast<double>(st.range(0));
    for (auto _ : st) {
        // A fresh state each iteration means every accumulate starts from nothing instead of
        // folding in earlier calls.
        struct_TdWhiteningState w{EmptyMatrix()};
        benchmark::DoNotOptimize(WhiteningAccumulate(w, td, "pertime", XMat<double>(), window, 0.5));
    }
}

BENCHMARK(TimeDomainFromS_bh)->Unit(benchmark::kMillisecond);
BENCHMARK(KissfftLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(WhiteningPerTime)->Arg(1)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto at = [&](const char* name) {
        const auto it = reporter.perIteration.find(name);
        return it == reporter.perIteration.end() ? 0.0 : it->second;
    };
    // Kissfft loop time over TimeDomainFromS time, so a value above 1 means TimeDomainFromS is
    // faster.
    if (at("TimeDomainFromS_bh") > 0)
        std::printf("speed of TimeDomainFromS relative to the kissfft loop: %.2f\n",
                    at("KissfftLoop") / at("TimeDomainFromS_bh"));
    // Shows how the averaging cost grows when the window widens from 1 to 256.
    if (at("WhiteningPerTime/1") > 0)
        std::printf("whitening time averaging, window 256 / window 1: %.2f\n",
                    at("WhiteningPerTime/256") / at("WhiteningPerTime/1"));
    benchmark::Shutdown();
    return 0;
}
