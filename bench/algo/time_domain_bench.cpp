// The frequency-to-time transform of 64 pairs x 201 frequencies at Nfft 8192
// (method 3, window "bh") against a plain loop doing the same work in the
// same run: window product, band placed in a zeroed row, one kissfft<double>
// inverse per row, scaling by 1/N. Prints the ratio of the two times.

#include <benchmark/benchmark.h>

#include <kissfft.hh>

#include <cmath>
#include <complex>
#include <vector>

#include "support/RatioMain.h"
#include "Core/Algo/Source/SignalChain.h"

namespace {

using Xalgo::XMat;
constexpr Eigen::Index kPairs = 64, kFreqs = 201;
constexpr double kNfft = 8192, kF1 = 6e9, kDf = 10e6;

const XMat<std::complex<double>>& Signals()
{
    static const XMat<std::complex<double>> s = [] {
        XMat<std::complex<double>> m(kPairs, kFreqs);
        std::uint32_t r = 7;
        for (Eigen::Index k = 0; k < m.size(); ++k) {
            r = r * 1664525u + 1013904223u;
            m(k) = std::polar(1.0, static_cast<double>(r) / 4294967296.0 * 6.283185307179586);
        }
        return m;
    }();
    return s;
}

XMat<double> Freqs()
{
    XMat<double> f(1, kFreqs);
    for (Eigen::Index k = 0; k < kFreqs; ++k)
        f(k) = kF1 + static_cast<double>(k) * kDf;
    return f;
}

void TimeDomainFromS(benchmark::State& state)
{
    const XMat<double> freqs = Freqs();
    Xalgo::struct_Window window;
    window.name = "bh";
    window.freq.resize(1, 2);
    window.freq << freqs(0), freqs(kFreqs - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(Xalgo::TimeDomainFromS(Signals(), freqs, window, kNfft, 3, false));
}

void PlainReference(benchmark::State& state)
{
    const auto N = static_cast<std::size_t>(kNfft);
    const auto G = static_cast<std::size_t>(std::round(kF1 / kDf));
    std::vector<double> w(kFreqs, 0.0);
    for (Eigen::Index k = 1; k < kFreqs; ++k) {
        const double x = static_cast<double>(k) * 6.283185307179586 / static_cast<double>(kFreqs - 1);
        w[static_cast<std::size_t>(k)] =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    }
    const kissfft<double> plan(N, true);
    std::vector<std::complex<double>> row(N), out(N);
    for (auto _ : state) {
        Eigen::MatrixXcd signals(kPairs, static_cast<Eigen::Index>(N));
        for (Eigen::Index p = 0; p < kPairs; ++p) {
            std::fill(row.begin(), row.end(), std::complex<double>());
            for (Eigen::Index k = 0; k < kFreqs; ++k)
                row[G + static_cast<std::size_t>(k)] = Signals()(p, k) * w[static_cast<std::size_t>(k)];
            plan.transform(row.data(), out.data());
            for (std::size_t n = 0; n < N; ++n)
                signals(p, static_cast<Eigen::Index>(n)) = out[n] / kNfft;
        }
        benchmark::DoNotOptimize(signals);
    }
}

BENCHMARK(TimeDomainFromS)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Our time over the plain loop's: at most 1.25 keeps within 0.8 of its
    // speed.
    return BenchSupport::RunAndPrintRatio(argc, argv, "TimeDomainFromS", "PlainReference",
                                          "TimeDomainFromS / plain loop");
}
