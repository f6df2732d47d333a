// One knock-knock run with principal components ("pca3") over 500 located
// measurements of one pair set and 64 window samples, against Eigen's Jacobi
// SVD (column-pivoting QR preconditioner, thin U) of the same 500 x 64 data
// matrix alone. Beside the decomposition the run should cost little.

#include <benchmark/benchmark.h>

#include <Eigen/SVD>

#include <cstdint>
#include <vector>

#include "Algorithms/Online/KnockKnock.h"
#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "online/knockknock/KnockKnockFixtures.h"
#include "support/RatioMain.h"

namespace {

using namespace KnockKnockTest;

// 500 rows against a 64-sample window give the 500 x 64 data matrix that
// EigenJacobiSvdOfTheDataMatrix checks for.
constexpr int kMeasurements = 500;
// The window takes kWindow of the kSamples time samples, starting after the first kFirst.
constexpr Eigen::Index kSamples = 128, kFirst = 10, kWindow = 64;

struct Run
{
    struct_knockknockState state{EmptyMatrix()};
    struct_Cfg Cfg = knockCfg();
    struct_GeneratedData gd;
    XMat<struct_avgMeasurements> buffer;
    const struct_indices_list_struct indices{EmptyMatrix()};

    Run()
    {
        Cfg.Knockknock.ProcessMethod = "pca3";
        const XMat<double> time = timeAxis(kSamples);
        // Window edges half a step outside the first and last sample kept.
        const double dt = time(2) - time(1);
        // With kFirst 10 and kWindow 64, the edges sit half a step before sample 11 and half a
        // step after sample 74, so the 64 samples 11 to 74 fall inside.
        gd = oneSet(rowOf({1, 2}), rowOf({1}), time(kFirst + 1) - dt / 2, time(kFirst + kWindow) + dt / 2);
        gd.Knockknock.isInit = 1;
        std::uint32_t r = 11;
        // A 32-bit linear congruential step that wraps modulo 2^32. Dividing by 2^32 gives [0, 1)
        // and the shift gives [-0.5, 0.5). The fixed seed makes every Run hold the same data.
        const auto next = [&] {
            r = r * 1664525u + 1013904223u;
            return static_cast<double>(r) / 4294967296.0 - 0.5;
        };
        std::vector<struct_avgMeasurements> ms;
        // Real and imaginary parts draw from the one generator in turn, so the measurements depend
        // on this loop's order.
        for (int k = 0; k < kMeasurements; ++k)
            ms.push_back(located(k + 1, 0.01 * k, 0, 0, rowOf({1, 2}), time,
                                 [&](Eigen::Index, Eigen::Index) { return Complex(next(), next()); }));
        buffer = bufferOf(ms);
    }

    struct_data image()
    {
        return std::get<0>(knockKnockImaging(state, buffer, Cfg, gd, constants(), indices, false));
    }

    XMat<double> dataMatrix()
    {
        // The preparation takes the state by reference, so working on a copy leaves the shared
        // state as image() expects it.
        struct_knockknockState copy = state;
        return std::get<0>(Knockknock_PrepareDataMatrix(copy, buffer, Cfg, gd, constants(), indices));
    }
};

Run& run()
{
    // Built once on first use, so both benchmarks share the setup and its cost stays out of their
    // timings.
    static Run r;
    return r;
}

void KnockKnockPca3Run(benchmark::State& st)
{
    Run& r = run();
    // Checked once before timing: a run with a wrong channel count skips the benchmark instead of
    // timing it.
    if (r.image().images.size() != 3)
        st.SkipWithError("the run made no three-channel image");
    for (auto _ : st)
        benchmark::DoNotOptimize(r.image().images.data());
}

void EigenJacobiSvdOfTheDataMatrix(benchmark::State& st)
{
    Run& r = run();
    // One run comes first, so the data matrix is prepared from the state that a run leaves behind.
    r.image();
    const Eigen::MatrixXd D = r.dataMatrix();
    if (D.rows() != kMeasurements || D.cols() != kWindow)
        st.SkipWithError("the data matrix is not 500 x 64");
    for (auto _ : st) {
        // Only the thin U (500 x 64) is requested, so V is not computed.
        Eigen::JacobiSVD<Eigen::MatrixXd, Eigen::ColPivHouseholderQRPreconditioner> svd(D, Eigen::ComputeThinU);
        benchmark::DoNotOptimize(svd.matrixU().data());
    }
}

BENCHMARK(KnockKnockPca3Run)->Unit(benchmark::kMillisecond);
BENCHMARK(EigenJacobiSvdOfTheDataMatrix)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Prints the first benchmark's time over the second's.
    return BenchSupport::RunAndPrintRatio(argc, argv, "KnockKnockPca3Run", "EigenJacobiSvdOfTheDataMatrix",
                                          "knock-knock pca3 run / Eigen Jacobi SVD of its data matrix");
}
