#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Algorithms/Online/PostProcessing.h"

// Box sums through a summed-area table: the cost per voxel does not depend on
// the window.
cube3d<double> getSectorSum3d(const cube3d<double>& P, double nx, double ny, double nz)
{
    using I = std::int64_t;
    auto whole = [](double n) { return n >= 1 ? static_cast<I>(n) : I{1}; };
    const I n[3] = {whole(nx), whole(ny), whole(nz)};
    const I d[3] = {static_cast<I>(P.d1), static_cast<I>(P.d2), static_cast<I>(P.d3)};
    cube3d<double> out(P.d1, P.d2, P.d3);
    if (P.empty())
        return out;

    // Table T over the padded cube with one leading zero plane per axis:
    // T[u] = sum of padded voxels 1..u, T[0] = 0.
    const I L = d[0] + 2 * n[0], M = d[1] + 2 * n[1], N = d[2] + 2 * n[2];
    const I sL = L + 1, sM = M + 1;
    std::vector<double> T(static_cast<std::size_t>(sL * sM * (N + 1)), 0.0);
    auto at = [&](I u, I v, I w) -> double& { return T[static_cast<std::size_t>((w * sM + v) * sL + u)]; };
    for (I k = 1; k <= d[2]; ++k)
        for (I j = 1; j <= d[1]; ++j)
            for (I i = 1; i <= d[0]; ++i)
                at(i + n[0], j + n[1], k + n[2]) = P(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j),
                                                     static_cast<std::uint64_t>(k));
    for (I w = 1; w <= N; ++w)
        for (I v = 1; v <= M; ++v)
            for (I u = 1; u <= L; ++u)
                at(u, v, w) += at(u - 1, v, w);
    for (I w = 1; w <= N; ++w)
        for (I v = 1; v <= M; ++v)
            for (I u = 1; u <= L; ++u)
                at(u, v, w) += at(u, v - 1, w);
    for (I w = 1; w <= N; ++w)
        for (I v = 1; v <= M; ++v)
            for (I u = 1; u <= L; ++u)
                at(u, v, w) += at(u, v, w - 1);

    // The box of voxel i spans i + h - n .. i + h - 1 (h = ceil(n / 2)); in padded
    // indices the upper end is i + n + h - 1 and the lower bound (exclusive) n
    // below it. Both stay inside the padded range since h <= n.
    I h[3];
    for (int a = 0; a < 3; ++a)
        h[a] = (n[a] + 1) / 2;
    for (I k = 1; k <= d[2]; ++k) {
        const I w = k + n[2] + h[2] - 1, lw = w - n[2];
        for (I j = 1; j <= d[1]; ++j) {
            const I v = j + n[1] + h[1] - 1, lv = v - n[1];
            for (I i = 1; i <= d[0]; ++i) {
                const I u = i + n[0] + h[0] - 1, lu = u - n[0];
                out(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(k)) =
                    at(u, v, w) - at(u, lv, w) - at(lu, v, w) + at(lu, lv, w) -
                    (at(u, v, lw) - at(lu, v, lw) - at(u, lv, lw) + at(lu, lv, lw));
            }
        }
    }
    return out;
}
