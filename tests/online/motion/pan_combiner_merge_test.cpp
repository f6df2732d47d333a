// The pan combiner's merge against the same merge spelled out with the point
// lists (grid points, body frame, scaled positions, trilinear reads), bit for
// bit, over random poses, grids and cube shapes.

#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration/PanFrames.h"
#include "Algorithms/Runtime/Construction.h"

namespace {

using Complex = std::complex<double>;

// The merge as a chain of point lists: slow and plain.
void mergeByPointLists(struct_data& pan, const struct_data& frame, const struct_body_coordinates& pose,
                       const struct_Cfg& Cfg)
{
    // The reference merge runs in steps. It takes the pan's grid points, turns them into the body
    // frame with the pose, and scales them into fractional indexes of the frame grid, starting at
    // the frame's first grid point and stepping by the arena resolutions.
    const XMat<double> G = gridPoints(pan.xi_grid, pan.yi_grid, pan.zi_grid);
    const XMat<double> B = convertGlobalGridToBodyGrid(G, pose, Cfg);
    XMat<double> start(1, 3), step(1, 3);
    start << frame.xi_grid(1), frame.yi_grid(1), frame.zi_grid(1);
    step << Cfg.Arena.xi_res, Cfg.Arena.yi_res, Cfg.Arena.zi_res;
    const XMat<double> S = scaleGrid(B, start, step, Cfg.PanCombiner.minimum_resolution);
    // Loops over the frame's cubes. The pan must hold at least as many cubes as the frame does.
    for (std::uint64_t i = 1; i <= frame.images.size(); ++i) {
        cube3d<Complex>& pv = pan.images(i);
        cube3d<double>& pq = pan.images_quality(i);
        // Points outside the frame read -1000 + 0i, a value that the merge below skips.
        const XMat<Complex> v = interp3linear(frame.images(i), S, -1000);
        cube3d<Complex> q;
        // A missing quality cube leaves q empty. The interpolation then returns the filler 0
        // everywhere, so that cube adds no weight.
        if (i <= frame.images_quality.size())
            q = frame.images_quality(i);
        const XMat<Complex> qv = interp3linear(q, S, 0);
        // k walks the pan voxels in storage order, which matches the row order of S even though
        // the pan cube has a different shape.
        for (std::size_t k = 0; k < pv.size(); ++k) {
            const double w0 = qv.data()[k].real();
            // Quality is added before the skip test below, so a sentinel sample still counts
            // toward the voxel's weight.
            pq[k] = pq[k] + w0;
            // A zero total quality would divide by zero, and the sentinel marks a point outside
            // the frame. In either case the pan value is left as it is.
            if (pq[k] == 0 || (v.data()[k].real() == -1000 && v.data()[k].imag() == 0))
                continue;
            // This keeps a weighted running mean. For example, if the old quality is 1 and the new
            // weight is 1, the total becomes 2, w becomes 0.5, and the voxel becomes the plain
            // average of old and new.
            const double w = w0 / pq[k];
            pv[k] = pv[k] * (1 - w) + v.data()[k] * w;
        }
    }
}

struct Scene
{
    struct_Cfg Cfg;
    struct_body_coordinates pose;
    struct_data frame, pan;
};

XMat<double> axis(double start, double res, int n)
{
    // Builds n points from start in steps of res. For example, axis(0, 0.1, 3) gives 0, 0.1, 0.2.
    return colon(start, res, start + res * (n - 1));
}

cube3d<Complex> randomCube(std::mt19937& rng, std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    std::uniform_real_distribution<double> u(-1, 1);
    cube3d<Complex> out(a, b, c);
    for (Complex& x : out)
        x = Complex(u(rng), u(rng));
    return out;
}

Scene randomScene(std::mt19937& rng)
{
    std::uniform_int_distribution<int> n(1, 9);
    std::uniform_real_distribution<double> u(-1, 1);
    Scene s;
    const double res[] = {0.125, 0.0625, 0.1};
    s.Cfg.Arena.xi_res = res[rng() % 3];
    s.Cfg.Arena.yi_res = res[rng() % 3];
    s.Cfg.Arena.zi_res = res[rng() % 3];
    // The minimum resolution is 0.03125 or 0.01, so the arena resolutions are not always multiples
    // of it.
    s.Cfg.PanCombiner.minimum_resolution = rng() % 2 ? 0.03125 : 0.01;
    s.pose.Location = XMat<double>(1, 3);
    s.pose.Location << 0.3 * u(rng), 0.3 * u(rng), 0.1 * u(rng);
    s.pose.RotationAngle_XY = 1.5 * u(rng);

    // The frame is 1 to 9 points along x and y, and 1 to 3 points along z.
    const int fx = n(rng), fy = n(rng), fz = n(rng) % 3 + 1;
    s.frame.xi_grid = axis(-0.5 * fx * s.Cfg.Arena.xi_res, s.Cfg.Arena.xi_res, fx);
    s.frame.yi_grid = axis(-0.5 * fy * s.Cfg.Arena.yi_res, s.Cfg.Arena.yi_res, fy);
    s.frame.zi_grid = axis(0, s.Cfg.Arena.zi_res, fz);
    const int cubes = 1 + static_cast<int>(rng() % 2);
    for (int c = 1; c <= cubes; ++c) {
        s.frame.images(static_cast<std::uint64_t>(c)) = randomCube(rng, fx, fy, fz);
        // Quality of the frame's shape, of another shape, or none for the last cube.
        const unsigned kind = rng() % 3;
        // Only the last cube can lack a quality cube. Kind 1 gives a quality cube of another
        // shape, which is read at the same fractional positions and falls back to the filler where
        // it runs out.
        if (kind == 0 || (kind == 2 && c < cubes)) {
            cube3d<double> q(fx, fy, fz);
            for (double& x : q)
                x = u(rng) + 1;
            s.frame.images_quality(static_cast<std::uint64_t>(c)) = q;
        } else if (kind == 1) {
            cube3d<double> q(fx + 1, std::max(1, fy - 1), fz);
            for (double& x : q)
                x = u(rng) + 1.5;
            s.frame.images_quality(static_cast<std::uint64_t>(c)) = q;
        }
    }

    // The pan is at least 3 by 3 points, so it overlaps the frame around the origin.
    const int px = n(rng) + 2, py = n(rng) + 2, pz = n(rng) % 3 + 1;
    s.pan.xi_grid = axis(-0.6, 0.1, px);
    s.pan.yi_grid = axis(-0.6, 0.1, py);
    s.pan.zi_grid = axis(-0.05, 0.05, pz);
    for (int c = 1; c <= cubes; ++c) {
        // A pan cube of another shape holding the same voxels, with earlier merges.
        s.pan.images(static_cast<std::uint64_t>(c)) = randomCube(rng, px * py, pz, 1);
        cube3d<double> q(px * py, pz, 1);
        for (double& x : q)
            x = rng() % 3 == 0 ? 0.0 : u(rng) + 1;
        s.pan.images_quality(static_cast<std::uint64_t>(c)) = q;
    }
    return s;
}

TEST(PanCombinerMerge, EqualsThePointListMergeToTheBit)
{
    // The seed is fixed and printed in the trace, so a failing round can be replayed.
    const unsigned seed = 20261215;
    std::mt19937 rng(seed);
    std::size_t merged = 0;
    for (int round = 0; round < 300; ++round) {
        Scene s = randomScene(rng);
        const struct_data before = s.pan;
        struct_data expected = s.pan;
        // The reference merge runs on a copy first, because combiner changes s.pan in place.
        mergeByPointLists(expected, s.frame, s.pose, s.Cfg);
        combiner(s.pan, s.frame, s.pose, s.Cfg);
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        ASSERT_EQ(s.pan.images.size(), expected.images.size());
        for (std::uint64_t c = 1; c <= expected.images.size(); ++c) {
            const cube3d<Complex>& got = s.pan.images(c);
            const cube3d<Complex>& want = expected.images(c);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t k = 0; k < want.size(); ++k) {
                // Bit for bit: the merge keeps the point lists' arithmetic.
                ASSERT_EQ(got[k].real(), want[k].real()) << "cube " << c << " voxel " << k;
                ASSERT_EQ(got[k].imag(), want[k].imag()) << "cube " << c << " voxel " << k;
                ASSERT_EQ(s.pan.images_quality(c)[k], expected.images_quality(c)[k]) << "cube " << c << " voxel " << k;
                // Counts the voxels whose value the merge changed. This shows the rounds exercise
                // merging and do not pass just by leaving the pan untouched.
                merged += want[k] != before.images(c)[k];
            }
        }
    }
    // The scenes overlap: most rounds merge frame values into the pan.
    EXPECT_GT(merged, 1000u);
}

// Shapes outside the usual ones keep their refusals.
TEST(PanCombinerMerge, PanCubeNotHoldingTheGridIsRefused)
{
    std::mt19937 rng(7);
    Scene s = randomScene(rng);
    // A 2 by 2 by 1 cube has fewer voxels than the pan grid's minimum of 9 points.
    s.pan.images(1) = cube3d<Complex>(2, 2, 1);
    s.pan.images_quality(1) = cube3d<double>(2, 2, 1);
    EXPECT_THROW(combiner(s.pan, s.frame, s.pose, s.Cfg), MatlabError);
}

} // namespace
