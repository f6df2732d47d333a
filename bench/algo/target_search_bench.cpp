// The target search over 48 x 48 x 48 images (three targets, parabolic
// refinement, stains of -20 dB floors) against a plain peak picking in the
// same run that does the same stains and refinements without telling a peak
// from what a stain leaves of a lobe: the strongest voxel left, refined,
// stained, three times. Images (the first argument): 0, five reflectors'
// lobes in noise; 1, one noiseless lobe wider than the stains, whose
// leftovers all belong to the peak taken; 2, an angle-angle-range image of
// deep noise alone, searched with a range echo; 3, a 41 x 41 x 141
// angle-angle-range image whose range planes are flat over the angles (what
// an array that tells no direction images), each plane one plateau, with
// one echo and noise along range: what the stains leave of the echo's lobe
// sends the search to the whole list of peaks, every plane that stands
// above both its neighbours flooded. At a threshold of 5 % of the strongest
// lobe (the second argument, in %) and at 0, where every voxel may be
// taken. Prints the ratio of the two times on the first image at 5 %.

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
constexpr int kKinds = 4;

Xalgo::struct_data MakeFlatImage()
{
    constexpr std::uint64_t kAngles = 41, kRanges = 141;
    Xalgo::struct_data d;
    d.axis_type = 2;
    d.images(1) = Xalgo::CubeC(kAngles, kAngles, kRanges);
    d.xi_grid = XMatD(Xalgo::colon(-0.4, 0.8 / double(kAngles - 1), 0.4));
    d.yi_grid = d.xi_grid;
    d.zi_grid = XMatD(Xalgo::colon(1, 1, double(kRanges)));
    std::mt19937 rng(73);
    std::normal_distribution<double> noise(0, 0.01);
    for (std::uint64_t k = 1; k <= kRanges; ++k) {
        std::complex<double> v(noise(rng), noise(rng));
        v += std::exp(-(double(k) - 47.5) * (double(k) - 47.5) / 8);
        for (std::uint64_t j = 1; j <= kAngles; ++j)
            for (std::uint64_t i = 1; i <= kAngles; ++i)
                d.images[0](i, j, k) = v;
    }
    return d;
}

Xalgo::struct_data MakeImage(int kind)
{
    if (kind == 3)
        return MakeFlatImage();
    Xalgo::struct_data d;
    d.images(1) = Xalgo::CubeC(kSide, kSide, kSide);
    d.xi_grid = XMatD(Xalgo::colon(1, 1, double(kSide)));
    d.yi_grid = d.xi_grid;
    d.zi_grid = d.xi_grid;
    std::mt19937 rng(71);
    std::normal_distribution<double> noise(0, kind == 2 ? 1.0 : 0.01);
    std::uniform_real_distribution<double> at(4, double(kSide) - 4), strength(0.3, 1);
    double centres[5][4];
    for (auto& c : centres)
        c[0] = at(rng), c[1] = at(rng), c[2] = at(rng), c[3] = strength(rng);
    const double half = double(kSide) / 2;
    for (std::uint64_t k = 1; k <= kSide; ++k)
        for (std::uint64_t j = 1; j <= kSide; ++j)
            for (std::uint64_t i = 1; i <= kSide; ++i) {
                std::complex<double> v(noise(rng), noise(rng));
                if (kind == 1)
                    v = 0;
                if (kind == 0) {
                    for (const auto& c : centres) {
                        const double r2 = (double(i) - c[0]) * (double(i) - c[0]) +
                                          (double(j) - c[1]) * (double(j) - c[1]) +
                                          (double(k) - c[2]) * (double(k) - c[2]);
                        v += c[3] * std::exp(-r2 / 8);
                    }
                } else if (kind == 1) {
                    const double r2 = (double(i) - half) * (double(i) - half) + (double(j) - half) * (double(j) - half) +
                                      (double(k) - half) * (double(k) - half);
                    v += std::exp(-r2 / (2 * 15.0 * 15.0));
                }
                d.images[0](i, j, k) = v;
            }
    if (kind == 2) {
        d.axis_type = 2;
        d.xi_grid = XMatD(Xalgo::colon(-0.4, 0.8 / double(kSide - 1), 0.4));
        d.yi_grid = d.xi_grid;
    }
    return d;
}

const Xalgo::struct_data& TheImage(int kind)
{
    static const Xalgo::struct_data images[kKinds] = {MakeImage(0), MakeImage(1), MakeImage(2), MakeImage(3)};
    return images[kind];
}

// A range echo reaching two grid steps, as a sensor's lobe over its range
// steps.
const Xalgo::RangeEcho& TheEcho()
{
    static const Xalgo::RangeEcho echo = [] {
        Xalgo::RangeEcho e;
        e.step = 2.0 / 64;
        for (int i = 0; i <= 64; ++i)
            e.magnitude.push_back(std::exp(-0.5 * std::pow(i * e.step / 1.12, 2)));
        return e;
    }();
    return echo;
}

Xalgo::struct_Cfg Config(const benchmark::State& state)
{
    Xalgo::struct_Cfg cfg;
    cfg.GetLocations.numTargets = kTargets;
    // Of the strongest lobe; the noise image's voxels stand about 1.25 high.
    cfg.GetLocations.Threshold = double(state.range(1)) / 100 * (state.range(0) == 2 ? 4 : 1);
    cfg.GetLocations.AssumedStainResolution = XMatD::Constant(1, 3, 2);
    cfg.GetLocations.AssumedStainFloordB = XMatD::Constant(1, 6, -20);
    cfg.GetLocations.UseParabolicApproximation = true;
    return cfg;
}

void TargetSearch(benchmark::State& state)
{
    const Xalgo::struct_Cfg cfg = Config(state);
    const int kind = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Xalgo::ImageGetLocations(TheImage(kind), cfg, kind >= 2 ? TheEcho() : Xalgo::RangeEcho()));
}

void PlainPeakPicking(benchmark::State& state)
{
    const Xalgo::struct_Cfg cfg = Config(state);
    const Xalgo::struct_GetLocations& gl = cfg.GetLocations;
    const Xalgo::struct_data& image = TheImage(int(state.range(0)));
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
            peak << double(F % A.d1 + 1), double(F / A.d1 % A.d2 + 1), double(F / (A.d1 * A.d2) + 1);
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

BENCHMARK(TargetSearch)->ArgsProduct({{0, 1, 2, 3}, {5, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPeakPicking)->ArgsProduct({{0, 1, 2, 3}, {5, 0}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Made before any run, so that no run counts their making.
    for (int kind = 0; kind < kKinds; ++kind)
        TheImage(kind);
    TheEcho();
    return BenchSupport::RunAndPrintRatio(argc, argv, "TargetSearch/0/5", "PlainPeakPicking/0/5",
                                          "TargetSearch / plain peak picking at 5 %");
}
