// The target tracker's building blocks: stain mask, separable cubes, sub-voxel
// peak refinement and grid steps.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Algorithms/Online/PostProcessing.h"

namespace {

const double kBlocksNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

XMat<double> row(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

struct_data gridOf(XMat<double> x, XMat<double> y, XMat<double> z)
{
    struct_data data;
    data.xi_grid = std::move(x);
    data.yi_grid = std::move(y);
    data.zi_grid = std::move(z);
    return data;
}

TEST(StainMask, ProfileFloorsAndShape)
{
    const struct_data data = gridOf(row({0, 1, 2, 3}), row({0, 1}), row({5}));
    const XMat<double> none = row({-kInf, -kInf, -kInf, -kInf, -kInf, -kInf});
    const cube3d<double> m = trackerGetStainMask(data, row({1, 0, 5}), row({1, 1, 1}), none);
    ASSERT_EQ(std::make_tuple(m.d1, m.d2, m.d3), std::make_tuple(4u, 2u, 1u));
    EXPECT_DOUBLE_EQ(m(2, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(m(1, 1, 1), 1 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(m(4, 1, 1), 1 / std::sqrt(5.0));
    EXPECT_DOUBLE_EQ(m(3, 2, 1), 1 / std::sqrt(2.0) / std::sqrt(2.0));

    // -20 dB above the target along x only: far grid points sit on the floor,
    // the near side keeps the bare profile.
    const cube3d<double> floored =
        trackerGetStainMask(data, row({1, 0, 5}), row({0.01, 1, 1}), row({-kInf, -20, -kInf, -kInf, -kInf, -kInf}));
    EXPECT_NEAR(floored(4, 1, 1), 0.1, 1e-15);
    EXPECT_LT(floored(1, 1, 1), 0.02);
    EXPECT_DOUBLE_EQ(floored(2, 1, 1), 1.0); // u = 0 takes the "below" floor and the peak

    // A zero resolution: NaN at the target, the floor everywhere else.
    const cube3d<double> sharp =
        trackerGetStainMask(data, row({1, 0, 5}), row({0, 1, 1}), row({-40, -40, -kInf, -kInf, -kInf, -kInf}));
    EXPECT_TRUE(std::isnan(sharp(2, 1, 1)));
    EXPECT_NEAR(sharp(1, 1, 1), 0.01, 1e-15);
    EXPECT_NEAR(sharp(3, 1, 1), 0.01, 1e-15);
}

TEST(StainMask, SeparableCubesInColumnMajorOrder)
{
    const cube3d<double> sum = cartesianSum3D(row({1, 2}), XMat<double>(row({10, 20, 30}).transpose()), row({100}));
    const cube3d<double> prod = cartesianProduct3D(row({1, 2}), row({3, 5, 7}), row({-1, 2}));
    ASSERT_EQ(std::make_tuple(sum.d1, sum.d2, sum.d3), std::make_tuple(2u, 3u, 1u));
    EXPECT_EQ(std::vector<double>(sum.begin(), sum.end()), (std::vector<double>{111, 112, 121, 122, 131, 132}));
    EXPECT_EQ(prod(2, 3, 2), 28.0);
    EXPECT_EQ(prod[1], -6.0);
    EXPECT_EQ(cartesianSum3D(row({1}), XMat<double>(), row({1})).size(), 0u);
}

TEST(PeakRefinement, ParabolaVertexPerAxis)
{
    struct Case { double ym, y0, yp, want; };
    for (const Case& c : {Case{1, 2, 1, 0}, Case{0, 1, 1, 0.5}, Case{1, 1, 0, -0.5}, Case{3, 3, 3, 0},
                          Case{0, 1, 3, -1} /* a minimum, clamped */, Case{0, 1, 0.5, 1.0 / 6}}) {
        SCOPED_TRACE(testing::Message() << c.ym << " " << c.y0 << " " << c.yp);
        // The line along each axis in turn; the other axes are 1 voxel thick at the peak.
        for (int axis = 0; axis < 3; ++axis) {
            std::uint64_t dims[3] = {1, 1, 1};
            dims[axis] = 3;
            cube3d<double> cube(dims[0], dims[1], dims[2]);
            cube[0] = c.ym;
            cube[1] = c.y0;
            cube[2] = c.yp;
            XMat<double> idx = row({1, 1, 1});
            idx(0, axis) = 2;
            const XMat<double> o = matrixPeakParabolicFix(cube, idx);
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(o(0, a), a == axis ? c.want : 0.0, 1e-12);
        }
    }
    // A peak on the first or last plane, or outside the cube, gets no correction.
    cube3d<double> cube(3, 1, 1);
    cube[0] = 0;
    cube[1] = 1;
    cube[2] = 2;
    for (const XMat<double>& idx : {row({1, 1, 1}), row({3, 1, 1}), row({4, 1, 1}), row({0, 1, 1}), row({kBlocksNaN, 1, 1})})
        EXPECT_EQ(matrixPeakParabolicFix(cube, idx), XMat<double>::Zero(1, 3));
}

TEST(GridStep, FirstToLastOverIntervals)
{
    EXPECT_EQ(getGridStepSize(XMat<double>()), 0.0);
    EXPECT_EQ(getGridStepSize(row({4})), 0.0);
    EXPECT_EQ(getGridStepSize(row({0, 0.5, 1, 1.5})), 0.5);
    EXPECT_EQ(getGridStepSize(XMat<double>(row({3, 2, 1}).transpose())), -1.0);
}

} // namespace
