// struct_iState::IsEqual on two equal engine states whose buffer holds 200
// measurements of 64 pairs x 201 frequencies, against a plain loop applying the
// tolerance rule to the same complex arrays. Prints the ratio.

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "Algorithms/Records/structs.h"
#include "support/RatioMain.h"

namespace {

constexpr Eigen::Index kMeasurements = 200, kPairs = 64, kFreqs = 201;
constexpr double kTol = 1e-9;

const struct_iState& state()
{
    // Built once on the first call; both benchmarks compare this state with a copy of itself.
    static const struct_iState s = [] {
        struct_iState st{EmptyMatrix{}};
        st.Measurements = XMat<struct_avgMeasurements>(1, kMeasurements);
        std::uint32_t seed = 11;
        // A linear congruential step on a 32-bit unsigned seed, which wraps mod 2^32. Dividing by
        // 2^32 maps the result to [0, 1), and subtracting 0.5 shifts it to [-0.5, 0.5).
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed) / 4294967296.0 - 0.5;
        };
        for (Eigen::Index m = 0; m < kMeasurements; ++m) {
            struct_avgMeasurements& a = st.Measurements(0, m);
            a.S_mat = XMat<std::complex<double>>(kPairs, kFreqs);
            a.S_mat_td = XMat<std::complex<double>>(kPairs, kFreqs);
            // Each matrix holds 64 x 201 = 12864 values, so one comparison pass covers 2 x 200 x
            // 12864 = 5,145,600 complex values.
            for (Eigen::Index k = 0; k < a.S_mat.size(); ++k) {
                a.S_mat.data()[k] = {next(), next()};
                a.S_mat_td.data()[k] = {next(), next()};
            }
        }
        return st;
    }();
    return s;
}

void RecordIsEqual(benchmark::State& bench)
{
    const struct_iState& a = state();
    // The copy is made outside the timed loop, and because b is a copy of a, every element
    // compares equal.
    const struct_iState b = a;
    std::vector<std::string> report;
    for (auto _ : bench)
        benchmark::DoNotOptimize(struct_iState::IsEqual(a, b, report, kTol));
}

bool within(double a, double b, double tol)
{
    // Identical values, and two NaNs, count as within tolerance.
    if (a == b || (std::isnan(a) && std::isnan(b)))
        return true;
    const double m = std::max(std::fabs(a), std::fabs(b));
    // When both magnitudes are below tol the values pass; otherwise the difference is judged
    // relative to the larger one. For example, 1.0 and 1.0 + 5e-10 differ by 5e-10, which is at
    // most 1e-9 x 1.0, so they pass.
    return tol > m || std::fabs(a - b) <= tol * m;
}

std::size_t differing(const XMat<std::complex<double>>& x, const XMat<std::complex<double>>& y)
{
    std::size_t n = 0;
    // Counts the elements whose real or imaginary part is out of tolerance; with a copied state, n
    // stays 0.
    for (Eigen::Index k = 0; k < x.size(); ++k)
        n += !(within(x.data()[k].real(), y.data()[k].real(), kTol) &&
               within(x.data()[k].imag(), y.data()[k].imag(), kTol));
    return n;
}

void PlainLoop(benchmark::State& bench)
{
    const struct_iState& a = state();
    const struct_iState b = a;
    for (auto _ : bench) {
        std::size_t n = 0;
        for (Eigen::Index m = 0; m < kMeasurements; ++m) {
            n += differing(a.Measurements(0, m).S_mat, b.Measurements(0, m).S_mat);
            n += differing(a.Measurements(0, m).S_mat_td, b.Measurements(0, m).S_mat_td);
        }
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(RecordIsEqual)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchSupport::RunAndPrintRatio(argc, argv, "RecordIsEqual", "PlainLoop", "IsEqual / plain loop");
}
