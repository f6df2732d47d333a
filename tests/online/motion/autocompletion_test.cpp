// Completing the section that just ended from the configured section vector.

#include <cmath>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "online/support/RegistrationFixtures.h"

namespace {

using RegistrationFixtures::rowOf;

// Actual and detected frame ranges are set to the same 1-based pair. There is one hypothesis above
// threshold, and FillNeedsARun sets that count to 0 to make an undetected section.
struct_nLog section(XMat<double> direction, XMat<double> displacement, double first, double last)
{
    struct_nLog e;
    e.DetectedDirection = std::move(direction);
    e.Displacement = std::move(displacement);
    e.ActualFrameRange = rowOf({first, last});
    e.DetectedFrameRange = e.ActualFrameRange;
    e.pathLLRs = rowOf({1, 0});
    e.numHypAboveThreshold = 1;
    return e;
}

// Frames 1 and 2 before the section, the section on frames 3 .. 6 along x
// up to `length`.
struct_regState oneSection(double length)
{
    // Rows 2..5 (frames 3..6) carry x = 0, L/3, 2L/3 and L. For L = 0.4 that is 0, 0.1333, 0.2667
    // and 0.4. Rows 0 and 1 stay 0, and the section is marked ended through endMotion.
    struct_regState rs;
    rs.Trajectory = XMat<double>(6, 3, 0.0);
    for (Eigen::Index f = 2; f < 6; ++f)
        rs.Trajectory(f, 0) = length * static_cast<double>(f - 2) / 3;
    rs.lastValidTarjectoryIndex = 6;
    rs.GlobalMotionDetect.endMotion = true;
    rs.sectionsLog = XMat<struct_nLog>(1, 1, section(rowOf({1, 0, 0}), rowOf({length, 0, 0}), 3, 6));
    rs.numSections = 1;
    return rs;
}

// `p` selects the autocomplete policy and `V` is the configured section vector; the movement axes
// stay (2, 0, 0) in every test.
struct_Cfg policy(std::initializer_list<double> p, XMat<double> V)
{
    struct_Cfg Cfg;
    Cfg.InertialRegistration.AutocompletePolicy = rowOf(p);
    Cfg.InertialRegistration.AutocompleteSection = std::move(V);
    Cfg.InertialRegistration.movement_axes = rowOf({2, 0, 0});
    return Cfg;
}

TEST(Autocompletion, RescaleToTheConfiguredLength)
{
    struct_regState rs = oneSection(0.4);
    const XMat<double> before = rs.Trajectory;
    // Policy 1 with a configured 0.5 against a measured 0.4 scales only the section's rows, by 0.5
    // / 0.4 = 1.25. Frames 1 and 2 keep their values, and the logged displacement becomes 0.5.
    const auto [state, code] = inertialRegi_AutocompleteSection(rs, policy({1}, rowOf({0.5, 0, 0})));
    EXPECT_EQ(code, 1);
    for (Eigen::Index f = 0; f < 6; ++f)
        EXPECT_NEAR(rs.Trajectory(f, 0), before(f, 0) * (f >= 2 ? 1.25 : 1), 1e-12) << f;
    EXPECT_NEAR(rs.sectionsLog(1).Displacement(1), 0.5, 1e-12);
    EXPECT_EQ(rs.sectionsLog(1).AutoComplete, 1);

    // A measured 0.8 exceeds the configured 0.5, and a measured 0 would need a ratio of 0.5 / 0.
    // Both cases return 0 and leave the trajectory unchanged and finite.
    for (const double length : {0.8, 0.0}) { // too long, and no movement at all
        SCOPED_TRACE(length);
        struct_regState other = oneSection(length);
        const XMat<double> kept = other.Trajectory;
        EXPECT_EQ(std::get<1>(inertialRegi_AutocompleteSection(other, policy({1}, rowOf({0.5, 0, 0})))), 0);
        EXPECT_EQ(other.Trajectory, kept);
        EXPECT_TRUE(other.Trajectory.allFinite());
    }
}

TEST(Autocompletion, FillNeedsARun)
{
    // A second section without a hypothesis above threshold, one frame long.
    struct_regState rs = oneSection(0.4);
    // A second section covering frame 7 only, with an empty direction and displacement.
    struct_nLog e = section(XMat<double>(), XMat<double>(), 7, 7);
    e.numHypAboveThreshold = 0;
    rs.sectionsLog(2) = e;
    rs.numSections = 2;
    // Policy 2 returns 0 for a section one frame long.
    EXPECT_EQ(std::get<1>(inertialRegi_AutocompleteSection(rs, policy({2}, rowOf({0.5, 0, 0})))), 0);
    EXPECT_TRUE(rs.Trajectory.allFinite());
    // Three frames long: a straight run of the configured vector after the last final row.
    rs.sectionsLog(2).ActualFrameRange = rowOf({7, 9});
    // Widening the section to frames 7..9 lets policy 2 grow the trajectory to 9 rows. Row 8
    // (frame 9) is row 5 (frame 6, the first section's last frame) plus 0.5 in x.
    EXPECT_EQ(std::get<1>(inertialRegi_AutocompleteSection(rs, policy({2}, rowOf({0.5, 0, 0})))), 2);
    ASSERT_EQ(rs.Trajectory.rows(), 9);
    EXPECT_NEAR(rs.Trajectory(8, 0), rs.Trajectory(5, 0) + 0.5, 1e-12);
    EXPECT_EQ(rs.sectionsLog(2).AutoComplete, 2);
}

// Policy 3 with two opposite sections adds a third. The inserted one becomes section 2, at frame 4
// where the first ended, and the latest moves to section 3. Rows from frame 4 on are shifted by V,
// and earlier rows stay 0.
TEST(Autocompletion, InsertTheStepBetweenOppositeRows)
{
    struct Case {
        XMat<double> previous, latest, V;
    };
    // h * h + h * h is not exactly 1, so the opposition test must accept a product just above -1.
    const double h = 1 / std::sqrt(2.0);
    for (const Case& c : {Case{rowOf({1, 0, 0}), rowOf({-1, 0, 0}), rowOf({0, 0.2, 0})},
                          // Normalised diagonals: their product is -0.9999999999999998.
                          Case{rowOf({h, h, 0}), rowOf({-h, -h, 0}), rowOf({0.1, -0.1, 0})}}) {
        // V(2) is 0.2 in the first case and -0.1 in the second, so the trace tells the cases
        // apart.
        SCOPED_TRACE(c.V(2));
        struct_regState rs;
        rs.Trajectory = XMat<double>(8, 3, 0.0);
        rs.lastValidTarjectoryIndex = 8;
        rs.sectionsLog = XMat<struct_nLog>(1, 1, section(c.previous, c.previous, 1, 4));
        rs.sectionsLog(2) = section(c.latest, c.latest, 5, 8);
        rs.numSections = 2;
        const auto [state, code] = inertialRegi_AutocompleteSection(rs, policy({3}, c.V));
        EXPECT_EQ(code, 3);
        EXPECT_EQ(rs.numSections, 3);
        ASSERT_EQ(rs.sectionsLog.size(), 3);
        EXPECT_EQ(rs.sectionsLog(2).AutoComplete, 3);
        EXPECT_EQ(rs.sectionsLog(2).ActualFrameRange, rowOf({4, 4}));
        EXPECT_EQ(rs.sectionsLog(3).DetectedDirection, c.latest);
        for (Eigen::Index f = 0; f < 8; ++f)
            EXPECT_EQ(XMat<double>(rs.Trajectory.row(f)), f >= 3 ? c.V : XMat<double>(1, 3, 0.0)) << f;
    }
    // The same direction twice: nothing to insert.
    struct_regState same;
    // This state has no trajectory at all; equal directions must return 0 before one is needed.
    same.sectionsLog = XMat<struct_nLog>(1, 1, section(rowOf({1, 0, 0}), rowOf({1, 0, 0}), 1, 2));
    same.sectionsLog(2) = section(rowOf({1, 0, 0}), rowOf({1, 0, 0}), 3, 4);
    same.numSections = 2;
    EXPECT_EQ(std::get<1>(inertialRegi_AutocompleteSection(same, policy({3}, rowOf({0, 0.2, 0})))), 0);
}

} // namespace
