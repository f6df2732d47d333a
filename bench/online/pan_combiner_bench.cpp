// Merging one frame image into a pan image (64 x 64 x 16 voxels, one cube, the
// sensor turned by 0.3 rad) against a plain loop doing the same work: each pan
// voxel taken to the body frame and snapped, its fractional position in the
// frame snapped, a trilinear gather of value and quality with the -1000 and 0
// fillers, and the quality-weighted merge.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>

#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"
#include "support/RatioMain.h"

namespace {

using Cx = std::complex<double>;
// 64 x 64 x 16 = 65536 voxels per image, the count behind the voxel rate.
constexpr std::uint64_t kD1 = 64, kD2 = 64, kD3 = 16;
constexpr double kRes = 1.0 / 64, kMinRes = 1.0 / 128, kAngle = 0.3;
constexpr double kVoxels = static_cast<double>(kD1 * kD2 * kD3);

struct_Cfg cfg()
{
    struct_Cfg Cfg;
    // These are the same grid step and snapping step that plainMerge hard-codes, so the combiner
    // and the loop see one geometry.
    Cfg.Arena.xi_res = Cfg.Arena.yi_res = Cfg.Arena.zi_res = kRes;
    Cfg.PanCombiner.minimum_resolution = kMinRes;
    return Cfg;
}

struct_body_coordinates pose()
{
    struct_body_coordinates p;
    p.Location = XMat<double>(1, 3);
    p.Location << 0.125, -0.25, 0;
    // plainMerge rotates by kAngle and never reads this field, so the two must stay equal for the
    // comparison to hold.
    p.RotationAngle_XY = kAngle;
    return p;
}

// Frame and pan image share the grid layout; the pose moves one against the other.
struct_data image(double fill)
{
    struct_data d;
    // Grids start at 0 and go in steps of kRes. plainMerge takes the frame grids' first entries as
    // the origin of its fractional positions.
    d.xi_grid = colon(0, kRes, kRes * (kD1 - 1));
    d.yi_grid = colon(0, kRes, kRes * (kD2 - 1));
    d.zi_grid = colon(0, kRes, kRes * (kD3 - 1));
    cube3d<Cx> v(kD1, kD2, kD3);
    std::uint32_t r = 17;
    for (Cx& x : v) {
        r = r * 1664525u + 1013904223u;
        // A fill of 0 gives an empty image. Any other fill gives magnitude fill with a phase
        // uniform in [0, 2π), from a fixed seed.
        x = fill == 0 ? Cx(0, 0) : std::polar(fill, static_cast<double>(r) / 4294967296.0 * 6.283185307179586);
    }
    d.images = {v};
    // Quality 0 marks an empty pan, and quality 1 marks every frame voxel as measured.
    d.images_quality = {cube3d<double>(kD1, kD2, kD3, fill == 0 ? 0.0 : 1.0)};
    return d;
}

void Combiner(benchmark::State& st)
{
    const struct_Cfg Cfg = cfg();
    const struct_body_coordinates p = pose();
    const struct_data frame = image(1);
    struct_data pan = image(0);
    // The pan is never reset, so each iteration merges into the quality summed by the iterations
    // before it.
    for (auto _ : st) {
        combiner(pan, frame, p, Cfg);
        benchmark::DoNotOptimize(pan.images(1)[0]);
    }
    st.counters["pan_voxels_per_s"] =
        benchmark::Counter(kVoxels * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}

double snap(double v)
{
    // Rounds to the nearest multiple of 1/128: 0.3 becomes 38/128 = 0.296875.
    return std::round(v / kMinRes) * kMinRes;
}

void plainMerge(struct_data& pan, const struct_data& frame, const struct_body_coordinates& p)
{
    const cube3d<Cx>& fv = frame.images(1);
    const cube3d<double>& fq = frame.images_quality(1);
    const double c = std::cos(kAngle), s = std::sin(kAngle);
    const std::array<double, 3> d = {double(kD1), double(kD2), double(kD3)};
    const std::array<double, 3> start = {frame.xi_grid(1), frame.yi_grid(1), frame.zi_grid(1)};
    {
        cube3d<Cx>& pv = pan.images(1);
        cube3d<double>& pq = pan.images_quality(1);
        std::size_t k = 0;
        for (std::uint64_t kz = 0; kz < kD3; ++kz)
            for (std::uint64_t ky = 0; ky < kD2; ++ky)
                for (std::uint64_t kx = 0; kx < kD1; ++kx, ++k) {
                    // Location(1), (2) and (3) are used as the sensor's x, y and z.
                    const double dx = pan.xi_grid.data()[kx] - p.Location(1);
                    const double dy = pan.yi_grid.data()[ky] - p.Location(2);
                    const double dz = pan.zi_grid.data()[kz] - p.Location(3);
                    // The offset is turned by -kAngle into body axes, then snapped.
                    const std::array<double, 3> body = {snap(dx * c + dy * s), snap(dy * c - dx * s), snap(dz)};
                    std::array<std::uint64_t, 3> lo{}, hi{};
                    std::array<double, 3> f{};
                    bool inside = true;
                    for (int a = 0; a < 3 && inside; ++a) {
                        // The offset becomes a 1-based grid position, is snapped, then goes back
                        // to 0-based. For an offset of 0.1: 6.4 + 1 = 7.4 snaps to 947/128 =
                        // 7.3984375, giving pos 6.3984375, lo 6, hi 7 and f 0.3984375.
                        const double pos = snap((body[a] - start[a]) / kRes + 1) - 1;
                        // Any axis out of range ends the check, and the voxel keeps the -1000 and
                        // 0 fillers.
                        inside = pos >= 0 && pos <= d[a] - 1;
                        if (inside) {
                            lo[a] = static_cast<std::uint64_t>(pos);
                            // At the last grid point hi is clamped to lo. f is then 0, so the
                            // whole weight stays on lo.
                            hi[a] = std::min<std::uint64_t>(lo[a] + 1, static_cast<std::uint64_t>(d[a]) - 1);
                            f[a] = pos - std::floor(pos);
                        }
                    }
                    Cx v(-1000, 0);
                    double q = 0;
                    if (inside) {
                        v = 0;
                        for (int corner = 0; corner < 8; ++corner) {
                            // Bits 2, 1 and 0 of corner pick hi or lo along x, y and z. The eight
                            // weights sum to 1.
                            const int bx = corner >> 2 & 1, by = corner >> 1 & 1, bz = corner & 1;
                            const double w = (bx ? f[0] : 1 - f[0]) * (by ? f[1] : 1 - f[1]) * (bz ? f[2] : 1 - f[2]);
                            // x varies fastest, matching the order in which k advances through the
                            // nested loops.
                            const std::size_t e = (bx ? hi[0] : lo[0]) +
                                                  kD1 * ((by ? hi[1] : lo[1]) + kD2 * (bz ? hi[2] : lo[2]));
                            v += fv[e] * w;
                            q += fq[e] * w;
                        }
                    }
                    // Quality adds up across merges. An outside voxel adds q 0 and leaves it
                    // unchanged.
                    pq[k] += q;
                    // The merge is skipped while the summed quality is 0, which would make the
                    // share below a division by zero. It is also skipped for voxels that kept the
                    // -1000 filler.
                    if (pq[k] != 0 && !(v.real() == -1000 && v.imag() == 0)) {
                        // The frame's share is its quality over the summed quality. On an empty
                        // pan w is 1 and the frame value is copied. A second merge of equal
                        // quality gets w 0.5.
                        const double w = q / pq[k];
                        pv[k] = pv[k] * (1 - w) + v * w;
                    }
                }
    }
}

void PlainLoop(benchmark::State& st)
{
    const struct_body_coordinates p = pose();
    const struct_data frame = image(1);
    struct_data pan = image(0);
    for (auto _ : st) {
        plainMerge(pan, frame, p);
        benchmark::DoNotOptimize(pan.images(1)[0]);
    }
    st.counters["pan_voxels_per_s"] =
        benchmark::Counter(kVoxels * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}

// Both sides must do the same work: one merge each, compared voxel by voxel.
void printAgreement()
{
    const struct_data frame = image(1);
    // Each side gets a fresh empty pan, so both merges start from the same state.
    struct_data a = image(0), b = image(0);
    combiner(a, frame, pose(), cfg());
    plainMerge(b, frame, pose());
    double worst = 0;
    std::size_t merged = 0;
    for (std::size_t k = 0; k < a.images(1).size(); ++k) {
        worst = std::max(worst, std::abs(a.images(1)[k] - b.images(1)[k]));
        // Counted from the combiner's result: the voxels that gained quality.
        merged += a.images_quality(1)[k] > 0;
    }
    std::printf("combiner against the plain loop: largest difference %.3g over %zu merged voxels\n", worst, merged);
}

BENCHMARK(Combiner)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Printed before timing, so a mismatch shows next to the times.
    printAgreement();
    return BenchSupport::RunAndPrintRatio(argc, argv, "Combiner", "PlainLoop", "combiner / plain loop (time)");
}
