// Least-squares positions of a section from its traced lags (a constant lag
// of 4, every frame valid) against the same normal equations formed densely,
// AᵀA by a dense product, and solved with Eigen's ColPivHouseholderQR.

#include <benchmark/benchmark.h>

#include <Eigen/QR>

#include <cstdio>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "support/RatioMain.h"

namespace {

constexpr double kLag = 4, kStep = 0.02;

// P positions: K = P - lag frames, all valid.
struct Track {
    XMat<double> lags;
    XMat<bool> valid;
};

Track track(Eigen::Index P)
{
    const Eigen::Index K = P - static_cast<Eigen::Index>(kLag);
    return {XMat<double>(K, 1, kLag), XMat<bool>(K, 1, true)};
}

void Registration(benchmark::State& st)
{
    const Track t = track(st.range(0));
    const struct_Cfg Cfg;
    for (auto _ : st)
        benchmark::DoNotOptimize(regi_estimateTrajectoryFromLags(kStep, t.lags, t.valid, Cfg));
}

void DenseQR(benchmark::State& st)
{
    const Eigen::Index P = st.range(0), K = P - static_cast<Eigen::Index>(kLag);
    for (auto _ : st) {
        const Eigen::Index rows = (P - 2) + 1 + K;
        Eigen::MatrixXd A = Eigen::MatrixXd::Zero(rows, P);
        Eigen::VectorXd b = Eigen::VectorXd::Zero(rows);
        for (Eigen::Index j = 0; j + 2 < P; ++j) {
            A(j, j) = -0.5;
            A(j, j + 1) = 1;
            A(j, j + 2) = -0.5;
        }
        A(P - 2, 0) = 1;
        // firstFrame = 1 - lag: frame n is column n + lag - 1 (0-based).
        for (Eigen::Index n = 1; n <= K; ++n) {
            A(P - 1 + n - 1, n + 3) = 1;
            A(P - 1 + n - 1, n - 1) = -1;
            b(P - 1 + n - 1) = kStep;
        }
        const Eigen::MatrixXd AtA = A.transpose() * A;
        const Eigen::VectorXd x = AtA.colPivHouseholderQr().solve(A.transpose() * b);
        benchmark::DoNotOptimize(x.data());
    }
}

BENCHMARK(Registration)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(DenseQR)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* P : {"500", "2000"}) {
        const double ours = reporter.perIteration["Registration/" + std::string(P)];
        const double dense = reporter.perIteration["DenseQR/" + std::string(P)];
        if (dense > 0)
            std::printf("ratio regi_estimateTrajectoryFromLags / dense QR at P = %s: %.2f\n", P, ours / dense);
    }
    benchmark::Shutdown();
    return 0;
}
