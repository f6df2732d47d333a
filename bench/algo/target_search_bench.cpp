// The target search over a 48 x 48 x 48 image (five reflectors' lobes in
// noise, three targets, parabolic refinement, stains of -20 dB floors)
// against a plain peak picking in the same run that does the same stains
// and refinements without telling a peak from what a stain leaves of a
// lobe: the strongest voxel left, refined, stained, three times. At a
// threshold of 5 % of the strongest lobe (the argument, in %) and at 0,
// where every voxel may be taken. Prints the ratio of the two times at 5 %.

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>

#include "Core/Algo/Pipelines/PipelineSteps.h"
#include "Core/Algo/Source/Pipelines.h"
#include "Core/Algo/Source/Runtime.h"
#include "support/RatioMain.h"

namespace {

using Xalgo::CubeD;
using Xalgo::XMatD;
constexpr std::uint64_t kSide = 48;
constexpr int kTargets = 3;

const Xalgo::struct_data& TheImage()
{
    static const Xalgo::struct_data image = [] {
        Xalgo::struct_data d;
        d.images(1) = Xalgo::CubeC(kSide, kSide, kSide);
        d.xi_grid = XMatD(Xalgo::colon(1, 1, double(kSide)));
        d.yi_grid = d.xi_grid;
        d.zi_grid = d.xi_grid;
        std::mt19937 rng(71);
        std::normal_distribution<double> noise(0, 0.01);
        std::uniform_real_distribution<double> at(4, double(kSide) - 4), strength(0.3, 1);
        double centres[5][4];
        for (auto& c : centres)
            c[0] = at(rng), c[1] = at(rng), c[2] = at(rng), c[3] = strength(rng);
        for (std::uint64_t k = 1; k <= kSide; ++k)
            for (std::uint64_t j = 1; j <= kSide; ++j)
                for (std::uint64_t i = 1; i <= kSide; ++i) {
                    std::complex<double> v(noise(rng), noise(rng));
                    for (const auto& c : centres) {
                        const double r2 = (double(i) - c[0]) * (double(i) - c[0]) +
                                          (double(j) - c[1]) * (double(j) - c[1]) +
                                          (double(k) - c[2]) * (double(k) - c[2]);
                        v += c[3] * std::exp(-r2 / 8);
                    }
                    d.images[0](i, j, k) = v;
                }
        return d;
    }();
    return image;
}

Xalgo::struct_Cfg Config(const benchmark::State& state)
{
    Xalgo::struct_Cfg cfg;
    cfg.GetLocations.numTargets = kTargets;
    cfg.GetLocations.Threshold = double(state.range(0)) / 100;
    cfg.GetLocations.AssumedStainResolution = XMatD::Constant(1, 3, 2);
    cfg.GetLocations.AssumedStainFloordB = XMatD::Constant(1, 6, -20);
    cfg.GetLocations.UseParabolicApproximation = true;
    return cfg;
}

void TargetSearch(benchmark::State& state)
{
    const Xalgo::struct_Cfg cfg = Config(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(Xalgo::ImageGetLocations(TheImage(), cfg));
}

void PlainPeakPicking(benchmark::State& state)
{
    const Xalgo::struct_Cfg cfg = Config(state);
    const Xalgo::struct_GetLocations& gl = cfg.GetLocations;
    const Xalgo::struct_data& image = TheImage();
    for (auto _ : state) {
        const Xalgo::CubeC& cube = image.images[0];
        CubeD A(cube.d1, cube.d2, cube.d3);
        for (std::size_t q = 0; q < cube.size(); ++q)
            A[q] = std::abs(cube[q]);
        XMatD found = XMatD::Zero(kTargets, 4);
        for (int t = 0; t < kTargets; ++t) {
            std::size_t F = 0;
            for (std::size_t q = 1; q < A.size(); ++q)
                if (A[q] > A[F])
                    F = q;
            if (A[F] < gl.Threshold)
                break;
            XMatD peak(1, 3);
            peak << double(F % kSide + 1), double(F / kSide % kSide + 1), double(F / (kSide * kSide) + 1);
            const XMatD loc = peak + Xalgo::matrixPeakParabolicFix(A, peak);
            found.row(t) << loc, std::abs(cube[F]);
            const CubeD mask = Xalgo::trackerGetStainMask(image, loc, gl.AssumedStainResolution, gl.AssumedStainFloordB);
            const double v = std::abs(cube[F]);
            for (std::size_t q = 0; q < A.size(); ++q)
                A[q] = std::max(0.0, A[q] - mask[q] * 1.2 * v);
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(TargetSearch)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPeakPicking)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return BenchSupport::RunAndPrintRatio(argc, argv, "TargetSearch/5", "PlainPeakPicking/5",
                                          "TargetSearch / plain peak picking at 5 %");
}
