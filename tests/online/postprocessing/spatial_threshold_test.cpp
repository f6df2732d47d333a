// Spatial smoothing over grid-sized boxes, its summed-area box sums, and the
// voxel thresholds.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>

#include "Algorithms/Online/PostProcessing.h"

namespace {

using C = std::complex<double>;
// Quiet NaN, used as a window width and as a grid value.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixed seeds give repeatable cubes; values in [-1, 1) let box sums cancel, so a missed or doubled
// voxel shows.
cube3d<double> randomCube(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    cube3d<double> c(d1, d2, d3);
    for (auto& v : c)
        v = u(gen);
    return c;
}

// The box of n voxels around i reaches ceil(n/2) - n back and ceil(n/2) - 1 forward.
double bruteBoxSum(const cube3d<double>& P, const int n[3], std::uint64_t i, std::uint64_t j, std::uint64_t k)
{
    // Positions are 1-based, as cube3d's call operator takes them.
    const long long at[3] = {static_cast<long long>(i), static_cast<long long>(j), static_cast<long long>(k)};
    const long long dims[3] = {static_cast<long long>(P.d1), static_cast<long long>(P.d2),
                               static_cast<long long>(P.d3)};
    long long lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        // h is ceil(n / 2) by integer division; with n = 4 at i = 3, h = 2, so the box runs from 1
        // to 4, two back and one forward.
        const long long h = (n[a] + 1) / 2;
        // Clipping to [1, dims] skips voxels outside the cube, the same as a zero border.
        lo[a] = std::max(1LL, at[a] + h - n[a]);
        hi[a] = std::min(dims[a], at[a] + h - 1);
    }
    double s = 0;
    for (long long z = lo[2]; z <= hi[2]; ++z)
        for (long long y = lo[1]; y <= hi[1]; ++y)
            for (long long x = lo[0]; x <= hi[0]; ++x)
                s += P(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), static_cast<std::uint64_t>(z));
    return s;
}

// A 1 x points row from 0 in steps of step.
XMat<double> grid(int points, double step = 1)
{
    XMat<double> g(1, points);
    for (int k = 0; k < points; ++k)
        g.data()[k] = k * step;
    return g;
}

// One image along x only; the y and z grids have one point each.
struct_data lineImage(const std::vector<C>& voxels)
{
    struct_data data;
    cube3d<C> cube(voxels.size(), 1, 1);
    std::copy(voxels.begin(), voxels.end(), cube.begin());
    data.images = {cube};
    // The x grid spans len - 1, which turns widths into voxel counts.
    data.xi_grid = grid(static_cast<int>(voxels.size()));
    data.yi_grid = grid(1);
    data.zi_grid = grid(1);
    return data;
}

// Widths go to SmoothImageWindow in axis order x, y, z.
struct_Cfg smoothing(std::initializer_list<double> widths)
{
    struct_Cfg Cfg;
    XMat<double> w(1, static_cast<Eigen::Index>(widths.size()));
    std::copy(widths.begin(), widths.end(), w.data());
    Cfg.imgProcessing.SmoothImageWindow = w;
    return Cfg;
}

// Takes the record by value, since ImageSpatialFilter rewrites its images in place.
struct_data smoothed(struct_data data, const struct_Cfg& Cfg)
{
    ImageSpatialFilter(data, Cfg, struct_GeneratedData(), struct_C());
    return data;
}

TEST(OnlineSectorSum, EqualsABruteForceBoxSumWithAZeroBorder)
{
    const cube3d<double> P = randomCube(7, 5, 4, 3);
    // Windows cover one voxel, even sizes, and sizes beyond the cube's 7 x 5 x 4.
    const int windows[][3] = {{1, 1, 1}, {3, 1, 1}, {2, 2, 2}, {4, 3, 5}, {9, 6, 1}, {5, 5, 4}};
    for (const auto& n : windows) {
        const cube3d<double> S = getSectorSum3d(P, n[0], n[1], n[2]);
        ASSERT_EQ(S.d1, P.d1);
        ASSERT_EQ(S.d2, P.d2);
        ASSERT_EQ(S.d3, P.d3);
        for (std::uint64_t k = 1; k <= P.d3; ++k)
            for (std::uint64_t j = 1; j <= P.d2; ++j)
                for (std::uint64_t i = 1; i <= P.d1; ++i)
                    ASSERT_NEAR(S(i, j, k), bruteBoxSum(P, n, i, j, k), 1e-12)
                        << "window " << n[0] << "x" << n[1] << "x" << n[2] << " at " << i << "," << j << "," << k;
    }
}

TEST(OnlineSectorSum, WindowsBelowOneCountAsOneAndEmptyCubesStayEmpty)
{
    const cube3d<double> P = randomCube(3, 2, 2, 5);
    // Widths of 0, -2 and 0.5 all count as one voxel, so each sum is the voxel itself.
    const cube3d<double> S = getSectorSum3d(P, 0, -2, 0.5);
    for (std::size_t v = 0; v < P.size(); ++v)
        EXPECT_NEAR(S[v], P[v], 1e-14);
    // An empty cube gives an empty result rather than an error.
    EXPECT_EQ(getSectorSum3d(cube3d<double>(0, 3, 2), 3, 3, 3).size(), 0u);
}

TEST(OnlineSpatialFilter, BoxIsTheRootMeanSquareOverTheFullVolume)
{
    const std::vector<C> line = {C(3, 4), C(0, 2), C(1, 0), C(-2, 0), C(0, 0)};
    // 3 voxels of 5 over a span of 4: 5 * 2/4 = 2.5 rounds to 3.
    const struct_data three = smoothed(lineImage(line), smoothing({2, 1, 1}));
    const cube3d<C>& r3 = three.images[0];
    // At the first voxel the box hangs over the edge, so only 25 + 4 is summed, yet the divisor
    // stays 3.
    EXPECT_DOUBLE_EQ(r3[0].real(), std::sqrt((25.0 + 4.0) / 3));
    // The third voxel's box holds voxels 2 to 4: 4 + 1 + 4.
    EXPECT_DOUBLE_EQ(r3[2].real(), std::sqrt((4.0 + 1.0 + 4.0) / 3));
    EXPECT_EQ(r3[0].imag(), 0.0);
    // 2 voxels: 5 * 1.6/4 = 2; voxel i averages i - 1 and i.
    const struct_data two = smoothed(lineImage(line), smoothing({1.6, 1, 1}));
    // Voxel 0 has no left neighbour, so 25 is divided by 2.
    EXPECT_DOUBLE_EQ(two.images[0][0].real(), std::sqrt(25.0 / 2));
    EXPECT_DOUBLE_EQ(two.images[0][1].real(), std::sqrt((25.0 + 4.0) / 2));
    EXPECT_DOUBLE_EQ(two.images[0][3].real(), std::sqrt((1.0 + 4.0) / 2));
    // Wider than the span: the whole axis, len voxels.
    const struct_data whole = smoothed(lineImage(line), smoothing({100, 0, 0}));
    // A window of 5 around the last voxel reaches voxels 3 to 5: 1 + 4 + 0, over 5.
    EXPECT_DOUBLE_EQ(whole.images[0][4].real(), std::sqrt((1.0 + 4.0) / 5));
}

TEST(OnlineSpatialFilter, DisabledWindowsKeepTheComplexValues)
{
    const std::vector<C> line = {C(3, 4), C(0, 2)};
    // An empty list, zeros, negatives or NaNs switch smoothing off, so voxels stay complex instead
    // of becoming moduli.
    for (auto widths : {std::initializer_list<double>{}, {0, 0, 0}, {-1, -2, -3}, {kNaN, kNaN, kNaN}}) {
        const struct_data out = smoothed(lineImage(line), smoothing(widths));
        EXPECT_EQ(out.images[0][0], C(3, 4));
        EXPECT_EQ(out.images[0][1], C(0, 2));
    }
    // A record without images comes back with none, without an error.
    struct_data none;
    none.xi_grid = grid(3);
    EXPECT_TRUE(smoothed(none, smoothing({1, 1, 1})).images.empty());
}

// A positive width beyond the third, a short window list, an empty grid, a NaN
// width or a NaN grid value: one voxel on that axis, so each voxel becomes its modulus.
TEST(OnlineSpatialFilter, UndefinedWindowsUseOneVoxel)
{
    const std::vector<C> line = {C(3, 4), C(0, 2), C(1, 0)};
    struct_data emptyGrid = lineImage(line);
    emptyGrid.xi_grid = XMat<double>();
    struct_data nanGrid = lineImage(line);
    // A NaN grid value makes the span NaN, so the width gives no voxel count.
    nanGrid.xi_grid.data()[2] = kNaN;
    // Each case switches smoothing on but leaves one voxel on x, so 3+4i becomes 5 with a zero
    // imaginary part.
    const std::pair<struct_data, struct_Cfg> cases[] = {
        {lineImage(line), smoothing({0, 0, 0, 5})}, {lineImage(line), smoothing({0, 5})},
        {emptyGrid, smoothing({5, 5, 5})},         {nanGrid, smoothing({5, 5, 5})},
        {lineImage(line), smoothing({kNaN, 1, 1})},
    };
    for (const auto& [data, Cfg] : cases) {
        const struct_data out = smoothed(data, Cfg);
        EXPECT_EQ(out.images[0][0], C(5, 0));
        EXPECT_EQ(out.images[0][1], C(2, 0));
        EXPECT_EQ(out.images[0][2], C(1, 0));
    }
}

TEST(OnlineThresholding, ClearsBelowTheStricterThresholdAndKeepsNaN)
{
    struct Case {
        double dB, linear;
        std::vector<bool> kept; // for moduli 0.05, 0.1, 1.9, 5, 7, inf
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<C> voxels = {C(0.05, 0), C(0, 0.1), C(1.9, 0), C(3, 4), C(7, 0), C(inf, 0)};
    // dB thresholds are on amplitude: -20 dB is 0.1, so 0.05 goes and 0.1 stays; 6 dB is about
    // 1.995, which clears 1.9, and with 5 the linear one is stricter. Zero or negative thresholds
    // keep everything, and a NaN threshold clears every finite voxel.
    const Case cases[] = {
        {0, 0, {true, true, true, true, true, true}},
        {-20, 0, {false, true, true, true, true, true}},
        {6, 5, {false, false, false, true, true, true}},
        {6, 0, {false, false, false, true, true, true}},
        {0, -1, {true, true, true, true, true, true}},
        {kNaN, 0, {false, false, false, false, false, false}},
        {0, kNaN, {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        struct_data data = lineImage(voxels);
        struct_Cfg Cfg;
        Cfg.imgProcessing.AbsoluteThresholddB = c.dB;
        Cfg.imgProcessing.Threshold = c.linear;
        ImageNormalizationAndThresholding(data, Cfg);
        for (std::size_t v = 0; v < voxels.size(); ++v) {
            if (c.kept[v]) {
                EXPECT_EQ(data.images[0][v], voxels[v]) << c.dB << " dB, " << c.linear << ", voxel " << v;
            } else if (std::isfinite(std::abs(voxels[v]))) {
                EXPECT_EQ(data.images[0][v], C(0, 0)) << c.dB << " dB, " << c.linear << ", voxel " << v;
            }
        }
    }
    // The NaN voxel survives thresholding under the default configuration while its finite
    // neighbour is kept.
    struct_data withNaN = lineImage({C(kNaN, 0), C(1, 1)});
    ImageNormalizationAndThresholding(withNaN, struct_Cfg());
    EXPECT_TRUE(std::isnan(withNaN.images[0][0].real()));
    EXPECT_EQ(withNaN.images[0][1], C(1, 1));
}

} // namespace
