// Directions from an antenna to targets in its own frame, and their indices in
// a simulated pattern table.

#include <gtest/gtest.h>

#include "Algorithms/Online/ImagingModel.h"
#include "support/ErrorOf.h"

namespace {

using TestSupport::ErrorOf;

// Builds a matrix from nested lists, filling row by row and taking the column count from the first
// inner list.
XMat<double> rows(std::initializer_list<std::initializer_list<double>> values)
{
    XMat<double> m(static_cast<Eigen::Index>(values.size()), values.begin()->size());
    Eigen::Index r = 0;
    for (const auto& row : values) {
        Eigen::Index c = 0;
        for (double v : row)
            m(r, c++) = v;
        ++r;
    }
    return m;
}

// One antenna at the origin whose axes are the world axes, so angles in its frame equal the usual
// spherical angles of the target.
struct_ants_array standardAntenna()
{
    struct_ants_array a;
    a.locations = rows({{0, 0, 0}});
    a.xa_vecn = rows({{1, 0, 0}});
    a.ya_vecn = rows({{0, 1, 0}});
    a.za_vecn = rows({{0, 0, 1}});
    return a;
}

TEST(AntennaAngles, DirectionsInTheAntennaFrame)
{
    // Targets on +z, +x, +y, -x, -y and -z; the +x target sits at distance 3 to show that only its
    // direction counts.
    const XMat<double> targets = rows({{0, 0, 2}, {3, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}});
    const auto [theta, phi, tv, pv, rv] = Func_CalcThetaPhiToTarget(standardAntenna(), 1, targets, rows({{1, 1, 1}}));
    const double th[] = {0, 90, 90, 90, 90, 180};
    const double ph[] = {0, 0, 90, 180, 270, 0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(theta(k, 0), th[k], 1e-12) << k;
        // Phi is checked only for the four targets in the xy plane; on the z axis the test leaves
        // it unchecked.
        if (k > 0 && k < 5) {
            EXPECT_NEAR(phi(k, 0), ph[k], 1e-12) << k;
        }
    }
    // For the +x target (theta 90, phi 0), theta-hat is -z, phi-hat +y and the radial vector +x.
    EXPECT_TRUE(tv.row(1).isApprox(Eigen::RowVector3d(0, 0, -1)));
    EXPECT_TRUE(pv.row(1).isApprox(Eigen::RowVector3d(0, 1, 0)));
    EXPECT_TRUE(rv.row(1).isApprox(Eigen::RowVector3d(1, 0, 0)));

    // With the third sign -1, the target below the antenna reads theta 0, as if z were mirrored.
    const auto flipped = Func_CalcThetaPhiToTarget(standardAntenna(), 1, rows({{0, 0, -1}}), rows({{1, 1, -1}}));
    EXPECT_NEAR(std::get<0>(flipped)(0, 0), 0, 1e-12);
    // The array holds one antenna, so asking for antenna 2 throws.
    EXPECT_EQ(ErrorOf([] { Func_CalcThetaPhiToTarget(standardAntenna(), 2, rows({{0, 0, 1}}), rows({{1, 1, 1}})); }),
              "Func_CalcThetaPhiToTarget: the antenna has no location or axes in the array");
}

TEST(AntennaAngles, PatternIndicesWrapPhiAndRefuseThetaBeyondTheTable)
{
    struct_index_prm prm;
    prm.theta_st = 0;
    prm.theta_df = 2;
    prm.theta_n = 91;
    prm.phi_st = 0;
    prm.phi_df = 2;
    prm.phi_n = 180;
    // The index is 1-based, with theta running fastest: each phi column spans 91 theta rows.
    const auto index = [&](double theta, double phi) {
        return get_theta_phi_ind(XMat<double>(theta), XMat<double>(phi), prm)(0, 0);
    };
    EXPECT_EQ(index(0, 0), 1);
    // Theta 3 is one and a half steps, and lands on the third theta row (4 degrees).
    EXPECT_EQ(index(3, 0), 3);
    // Phi 358 is the last of the 180 columns, so the index is 179 * 91 + 1.
    EXPECT_EQ(index(0, 358), 179 * 91 + 1);
    EXPECT_EQ(index(0, 359), 1) << "wraps to the first column";
    EXPECT_EQ(index(0, -2), 179 * 91 + 1) << "one step before the first phi is the last column";
    // Theta 181 falls past the last theta row of 180 degrees, and the call throws with this
    // message.
    EXPECT_EQ(ErrorOf([&] { index(181, 0); }), "Error calculating field: theta could not be negative!");
    // Index 0 (half a step to one and a half before the table) reads the first theta.
    prm.theta_st = 4;
    // Phi 2 is the second column, so the index is 91 plus the first theta row.
    EXPECT_EQ(index(2, 2), 91 + 1);
}

} // namespace
