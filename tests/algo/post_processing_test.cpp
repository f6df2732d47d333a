/*
 * Tests the image post-processing steps against brute-force or hand-computed results: the 3-D
 * sector sum, the spatial filter, the temporal filter with its carried state, the combined
 * post-process, and the RMS background estimators. Cubes come from seeded generators, so every run
 * sees the same data, and Record builds a one-image struct_data with 1 cm grids. The temporal
 * tests pass one state object through successive calls, because the filter keeps its frame buffer
 * and kernel there between frames. A call whose last argument is true is expected to clear that
 * buffer.
 */
#include <cmath>
#include <random>

#include "algo/pipeline_fixture.h"

namespace Xalgo {
namespace {

// Fills a cube with values uniform in [-1, 1) from the given seed.
CubeD RandomCube(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    CubeD c(d1, d2, d3);
    for (double& x : c)
        x = u(rng);
    return c;
}

// A window of length w around q spans q - ceil(w/2) + 1 ... q + w - ceil(w/2)
// (1-based), outside positions counting 0.
double BruteSum(const CubeD& c, std::int64_t q1, std::int64_t q2, std::int64_t q3, const int w[3])
{
    double s = 0;
    const std::int64_t q[3] = {q1, q2, q3};
    const std::int64_t N[3] = {std::int64_t(c.d1), std::int64_t(c.d2), std::int64_t(c.d3)};
    std::int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        // h = (w+1)/2 is ceil(w/2) for positive w. For w = 4 and q = 3, h = 2, so the window is
        // 1..4. For odd w = 3 it is q-1..q+1, centred on q.
        const std::int64_t h = (w[a] + 1) / 2;
        lo[a] = q[a] + h - w[a];
        hi[a] = q[a] + h - 1;
    }
    for (std::int64_t k = lo[2]; k <= hi[2]; ++k)
        for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
            for (std::int64_t i = lo[0]; i <= hi[0]; ++i)
                if (i >= 1 && j >= 1 && k >= 1 && i <= N[0] && j <= N[1] && k <= N[2])
                    s += c(std::uint64_t(i), std::uint64_t(j), std::uint64_t(k));
    return s;
}

TEST(SectorSum, EqualsABruteForceWindowSum)
{
    const CubeD c = RandomCube(5, 4, 6, 3);
    struct Case {
        int w[3];
    };
    // The cases include even lengths and a window longer than the cube on every axis (6, 5, 8
    // against 5, 4, 6), so the clipping at every edge is covered.
    for (const Case& k : {Case{{3, 1, 1}}, Case{{2, 4, 3}}, Case{{1, 2, 5}}, Case{{6, 5, 8}}, Case{{4, 4, 4}}}) {
        SCOPED_TRACE(std::to_string(k.w[0]) + " " + std::to_string(k.w[1]) + " " + std::to_string(k.w[2]));
        const CubeD s = getSectorSum3d(c, k.w[0], k.w[1], k.w[2]);
        for (std::uint64_t q3 = 1; q3 <= c.d3; ++q3)
            for (std::uint64_t q2 = 1; q2 <= c.d2; ++q2)
                for (std::uint64_t q1 = 1; q1 <= c.d1; ++q1)
                    ASSERT_NEAR(s(q1, q2, q3), BruteSum(c, q1, q2, q3, k.w), 1e-12);
    }
    // The test expects lengths 1, 0 and -2 to return the cube unchanged, bit for bit.
    const CubeD same = getSectorSum3d(c, 1, 0, -2);
    EXPECT_TRUE(std::equal(c.begin(), c.end(), same.begin()));
}

struct_data Record(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3, unsigned seed)
{
    struct_data data;
    std::mt19937 rng(seed);
    std::normal_distribution<double> n;
    CubeC cube(d1, d2, d3);
    for (Cplx& x : cube)
        x = {n(rng), n(rng)};
    data.images(1) = cube;
    data.xi_grid = XMatD(colon(0, 0.01, 0.01 * double(d1 - 1)));
    data.yi_grid = XMatD(colon(0, 0.01, 0.01 * double(d2 - 1)));
    data.zi_grid = XMatD(colon(0, 0.01, 0.01 * double(d3 - 1)));
    return data;
}

TEST(SpatialFilter, UnitWindowsGiveTheMagnitude)
{
    const struct_data data = Record(3, 4, 2, 1);
    struct_Cfg cfg;
    const struct_GeneratedData gd;
    const struct_C c;
    // With a default cfg the output image is expected to equal the input exactly.
    EXPECT_TRUE(std::equal(data.images[0].begin(), data.images[0].end(),
                           ImageSpatialFilter(data, cfg, gd, c).images[0].begin()));
    // Windows of 0.001 are shorter than one 0.01 grid step, so the output is each voxel's
    // magnitude as a real number.
    cfg.imgProcessing.SmoothImageWindow = RowOf({0.001, 0.001, 0.001});
    const struct_data out = ImageSpatialFilter(data, cfg, gd, c);
    for (std::size_t i = 0; i < data.images[0].size(); ++i)
        EXPECT_NEAR(std::abs(out.images[0][i] - Cplx(std::abs(data.images[0][i]), 0)), 0, 1e-15);
}

// One bright voxel smoothed by a window three voxels long along one grid and
// one voxel along the others spreads along that grid's dimension of the cube:
// the first for theta on sensor cubes and for y on Cartesian (y-first) cubes.
TEST(SpatialFilter, EachWindowRunsAlongItsOwnGrid)
{
    struct Case {
        double axisType;
        int grid;  // 0 x (theta), 1 y (phi), 2 z (R)
        int dimension;
    };
    for (const Case& k : {Case{2, 0, 0}, Case{2, 1, 1}, Case{2, 2, 2}, Case{0, 0, 1}, Case{0, 1, 0}, Case{0, 2, 2}}) {
        SCOPED_TRACE("axis type " + std::to_string(k.axisType) + " grid " + std::to_string(k.grid));
        // Grids of 5, 7 and 9 points on a 0.1 step; the cube's extents follow
        // its layout.
        const std::uint64_t n[3] = {5, 7, 9};
        struct_data data;
        data.axis_type = k.axisType;
        data.xi_grid = XMatD(colon(0, 0.1, 0.1 * double(n[0] - 1)));
        data.yi_grid = XMatD(colon(0, 0.1, 0.1 * double(n[1] - 1)));
        data.zi_grid = XMatD(colon(0, 0.1, 0.1 * double(n[2] - 1)));
        const bool sensor = k.axisType == 2;
        // Sensor cubes have extents (5, 7, 9) in grid order. Cartesian cubes swap the first two to
        // (7, 5, 9).
        const std::uint64_t d[3] = {sensor ? n[0] : n[1], sensor ? n[1] : n[0], n[2]};
        CubeC cube(d[0], d[1], d[2]);
        // The bright voxel at 1-based (3, 3, 3) lies inside every layout because every extent is
        // at least 5.
        cube(3, 3, 3) = Cplx(0, 2);
        data.images(1) = cube;
        struct_Cfg cfg;
        // Three voxels: L * s / (span) = 3.
        cfg.imgProcessing.SmoothImageWindow = RowOf({1e-9, 1e-9, 1e-9});
        // Grid 0 has 5 points spanning 0.4, so the window is 3*0.4/5 = 0.24, and 0.24*5/0.4 = 3
        // voxels. The 1e-9 windows on the other grids stay at one voxel.
        cfg.imgProcessing.SmoothImageWindow(k.grid) = 3 * 0.1 * double(n[k.grid] - 1) / double(n[k.grid]);
        const CubeC out = ImageSpatialFilter(data, cfg, struct_GeneratedData(), struct_C()).images[0];
        for (std::uint64_t c = 1; c <= d[2]; ++c)
            for (std::uint64_t b = 1; b <= d[1]; ++b)
                for (std::uint64_t a = 1; a <= d[0]; ++a) {
                    const std::uint64_t at[3] = {a, b, c};
                    bool lit = true;
                    for (int e = 0; e < 3; ++e)
                        lit = lit && (e == k.dimension ? at[e] >= 2 && at[e] <= 4 : at[e] == 3);
                    // Three voxels of 2/sqrt(3) have squared sum 4, the bright voxel's 2^2.
                    ASSERT_NEAR(out(a, b, c).real(), lit ? 2 / std::sqrt(3.0) : 0, 1e-12) << a << " " << b << " " << c;
                }
    }
}

TEST(TemporalFilter, TypesAndTheirFirstFrames)
{
    struct_Cfg cfg;
    const struct_GeneratedData gd;
    const struct_C c;
    struct_tfState state;
    struct_data data = Record(2, 2, 2, 4);
    const struct_data input = data;
    // The default type is expected to leave data unchanged and to return the input image.
    struct_data ref = ImageTemporalFilter(data, state, cfg, gd, c, false);
    EXPECT_TRUE(std::equal(input.images[0].begin(), input.images[0].end(), data.images[0].begin()));
    EXPECT_TRUE(std::equal(input.images[0].begin(), input.images[0].end(), ref.images[0].begin()));

    // The trailing space is refused while "mTi" below is accepted, so the expected matching
    // ignores case but not spaces.
    cfg.imgProcessing.TemporalFilter.Type = "MTI ";
    EXPECT_XALGO_FAILS(ImageTemporalFilter(data, state, cfg, gd, c, false), "Temporal command not supported");

    cfg.imgProcessing.TemporalFilter.Type = "mTi";
    // A 2 s average at 5 frames per second. The next call is expected to leave every voxel 0.
    cfg.imgProcessing.TemporalFilter.MTI_AvgDurationSec = 2;
    cfg.imgProcessing.AssumedFrameRate = 5;
    ImageTemporalFilter(data, state, cfg, gd, c, false);
    for (const Cplx& x : data.images[0])
        EXPECT_EQ(x, Cplx(0, 0));

    // One tap: the kernel's mean is removed, leaving 0/0.
    cfg.imgProcessing.TemporalFilter.Type = "Derivative";
    cfg.imgProcessing.TemporalFilter.Window = RowOf({0.2, 0.1});
    ImageTemporalFilter(data, state, cfg, gd, c, true);
    EXPECT_EQ(state.previousImageBuffer.size(), 0u);
    data = input;
    // data is filtered in place while the returned struct is expected to carry the unfiltered
    // input, so the two are checked separately.
    ref = ImageTemporalFilter(data, state, cfg, gd, c, false);
    EXPECT_EQ(state.doppler_filter_delay_frames, 1);
    EXPECT_TRUE(std::isnan(data.images[0][0].real()));
    EXPECT_EQ(ref.images[0][0], input.images[0][0]);

    // After a reset, a record holding a second image is refused.
    ImageTemporalFilter(data, state, cfg, gd, c, true);
    data.images(2) = input.images[0];
    EXPECT_XALGO_FAILS(ImageTemporalFilter(data, state, cfg, gd, c, false),
                       "More than one image is not supported in this zevide2d implementation");
}

TEST(TemporalFilter, DerivativeOfAConstantSceneVanishes)
{
    struct_Cfg cfg;
    cfg.imgProcessing.TemporalFilter.Type = "derivative";
    // Twelve frames overfill the buffer, which the test expects to hold 8 frames, as many as 1.0 s
    // at 8 frames per second.
    cfg.imgProcessing.TemporalFilter.Window = RowOf({1.0, 0.3});
    cfg.imgProcessing.AssumedFrameRate = 8;
    const struct_data input = Record(2, 1, 1, 5);
    struct_tfState state;
    struct_data data;
    for (int frame = 0; frame < 12; ++frame) {
        data = input;
        ImageTemporalFilter(data, state, cfg, struct_GeneratedData(), struct_C(), false);
    }
    ASSERT_EQ(state.previousImageBuffer.size(), 8u);
    // The kernel is expected to have zero sum and unit energy.
    EXPECT_NEAR(state.doppler_filter.sum(), 0, 1e-12);
    EXPECT_NEAR(state.doppler_filter.squaredNorm(), 1, 1e-12);
    // A full buffer of one frame: the zero-mean kernel cancels it.
    EXPECT_NEAR(std::abs(data.images[0][0]), 0, 1e-12);
}

TEST(PostProcess, InitLeavesTheImageAndPolarizationIsRefused)
{
    struct_Cfg cfg;
    struct_ppState pp;
    // One buffered cube lets the test see that the init call clears the buffer.
    pp.tfState.previousImageBuffer(1) = CubeC(1, 1, 1);
    struct_data data = Record(2, 2, 1, 6);
    const struct_data input = data;
    ImagePostProcess(data, pp, cfg, struct_GeneratedData(), struct_C(), true);
    EXPECT_TRUE(std::equal(input.images[0].begin(), input.images[0].end(), data.images[0].begin()));
    EXPECT_EQ(pp.tfState.previousImageBuffer.size(), 0u);

    cfg.imgProcessing.PolarizationCombinerType = RowOf({1});
    EXPECT_XALGO_FAILS(ImagePostProcess(data, pp, cfg, struct_GeneratedData(), struct_C(), false),
                       "This mode is not supported in current Zevide2D implementation");
    // The refused call must leave the image as it was.
    EXPECT_TRUE(std::equal(input.images[0].begin(), input.images[0].end(), data.images[0].begin()));

    // Threshold only: voxels below it become 0.
    cfg.imgProcessing.PolarizationCombinerType.resize(0, 0);
    cfg.imgProcessing.Threshold = 1.0;
    ImagePostProcess(data, pp, cfg, struct_GeneratedData(), struct_C(), false);
    for (std::size_t i = 0; i < data.images[0].size(); ++i)
        EXPECT_EQ(data.images[0][i], std::abs(input.images[0][i]) >= 1.0 ? input.images[0][i] : Cplx(0, 0));
}

TEST(Background, AllVoxelsPowerOverTheMaskedCount)
{
    struct_Cfg cfg;
    // Unit resolutions make the window lengths count voxels.
    cfg.Arena.xi_res = cfg.Arena.yi_res = cfg.Arena.zi_res = 1;
    CubeC image(3, 1, 1);
    image[0] = 1;
    image[1] = 2;
    image[2] = 3;
    cube3d<bool> mask(3, 1, 1, true);
    mask[1] = false;
    // Window 1 x 3 x 1 voxels: along the first dimension, which is "y".
    const CubeC r = rmsOverCube(image, RowOf({1, 3, 1}), cfg, mask);
    // Voxel 1's window covers all three voxels: power 1+4+9 = 14, over the 2 voxels whose mask is
    // true, gives sqrt(7).
    EXPECT_NEAR(r[1].real(), std::sqrt(14.0 / 2), 1e-12);
    // Voxel 0's window is clipped to voxels 0 and 1: power 1+4 = 5, over the single masked-in
    // voxel 0, gives sqrt(5).
    EXPECT_NEAR(r[0].real(), std::sqrt(5.0 / 1), 1e-12);
    // A ring with no masked voxel: 0/0.
    const CubeC ring = rmsOverCubeWithHole(image, RowOf({1, 3, 1}), cfg, RowOf({1, 1, 1}), mask);
    // A 1-voxel hole drops the centre from voxel 1's window, leaving 1+9 = 10 over 2 masked
    // voxels.
    EXPECT_NEAR(ring[1].real(), std::sqrt(10.0 / 2), 1e-12);
    // A window no larger than the hole leaves an empty ring, so 0/0 gives NaN.
    EXPECT_TRUE(std::isnan(rmsOverCubeWithHole(image, RowOf({1, 1, 1}), cfg, RowOf({1, 1, 1}), mask)[0].real()));
}

}  // namespace
}  // namespace Xalgo
