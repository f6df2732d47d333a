#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Xalgo {

// Window sums from one summed-volume table: a window of even length w spans
// w/2 before the element and w/2 - 1 after it.
CubeD getSectorSum3d(CubeD cube, double w1, double w2, double w3)
{
    const auto len = [](double w) { return static_cast<std::int64_t>(std::max(w, 1.0)); };
    const std::int64_t w[3] = {len(w1), len(w2), len(w3)};
    if (w[0] * w[1] * w[2] <= 1)
        return cube;
    const std::int64_t N[3] = {static_cast<std::int64_t>(cube.d1), static_cast<std::int64_t>(cube.d2),
                               static_cast<std::int64_t>(cube.d3)};
    // S(a, b, c) = sum over i < a, j < b, k < c: one leading zero plane per axis.
    const std::int64_t s1 = N[0] + 1, s2 = N[1] + 1, s3 = N[2] + 1;
    std::vector<double> S(static_cast<std::size_t>(s1 * s2 * s3), 0.0);
    auto at = [&](std::int64_t a, std::int64_t b, std::int64_t c) -> double& {
        return S[static_cast<std::size_t>((c * s2 + b) * s1 + a)];
    };
    for (std::int64_t k = 1; k <= N[2]; ++k)
        for (std::int64_t j = 1; j <= N[1]; ++j)
            for (std::int64_t i = 1; i <= N[0]; ++i)
                at(i, j, k) = cube[static_cast<std::size_t>(((k - 1) * N[1] + (j - 1)) * N[0] + (i - 1))] +
                              at(i - 1, j, k) + at(i, j - 1, k) + at(i, j, k - 1) - at(i - 1, j - 1, k) -
                              at(i - 1, j, k - 1) - at(i, j - 1, k - 1) + at(i - 1, j - 1, k - 1);
    std::int64_t h[3];
    for (int a = 0; a < 3; ++a)
        h[a] = (w[a] + 1) / 2;
    CubeD out(cube.d1, cube.d2, cube.d3);
    for (std::int64_t k = 0; k < N[2]; ++k)
        for (std::int64_t j = 0; j < N[1]; ++j)
            for (std::int64_t i = 0; i < N[0]; ++i) {
                const std::int64_t q[3] = {i, j, k};
                std::int64_t lo[3], hi[3];
                for (int a = 0; a < 3; ++a) {
                    // Positions q + h - w ... q + h - 1 (0-based), clipped.
                    lo[a] = std::clamp<std::int64_t>(q[a] + h[a] - w[a], 0, N[a]);
                    hi[a] = std::clamp<std::int64_t>(q[a] + h[a], 0, N[a]);
                }
                out[static_cast<std::size_t>((k * N[1] + j) * N[0] + i)] =
                    at(hi[0], hi[1], hi[2]) - at(lo[0], hi[1], hi[2]) - at(hi[0], lo[1], hi[2]) -
                    at(hi[0], hi[1], lo[2]) + at(lo[0], lo[1], hi[2]) + at(lo[0], hi[1], lo[2]) +
                    at(hi[0], lo[1], lo[2]) - at(lo[0], lo[1], lo[2]);
            }
    return out;
}

}  // namespace Xalgo
