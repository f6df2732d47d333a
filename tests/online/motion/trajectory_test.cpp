// Positions of a section from its traced lags, and how a section's
// trajectory joins the registration trajectory.

#include <cmath>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "support/ErrorOf.h"

namespace {

// Per-frame traced lags and their validity, both K x 1 columns.
struct Track {
    XMat<double> lags;
    XMat<bool> valid;
};

// K frames at lag `lag`, valid where `isValid(n)` (n 1-based).
template <typename F> Track track(Eigen::Index K, double lag, F isValid)
{
    // Every frame gets the same lag; validity comes from the predicate on its 1-based frame
    // number.
    Track t{XMat<double>(K, 1, lag), XMat<bool>(K, 1, false)};
    for (Eigen::Index n = 1; n <= K; ++n)
        t.valid(n - 1, 0) = isValid(n);
    return t;
}

TEST(TrajectoryFromLags, ConstantLagRisesEvenly)
{
    // Lag 3 everywhere: frame 1 reaches back to frame -2, so first is -2 and frames -2 to 12 give
    // 15 positions, rising 0.02 / 3 ≈ 0.0067 per frame.
    const Track t = track(12, 3, [](Eigen::Index) { return true; });
    const auto [x, first] = regi_estimateTrajectoryFromLags(0.02, t.lags, t.valid, struct_Cfg());
    EXPECT_EQ(first, -2);
    ASSERT_EQ(x.rows(), 15);
    for (Eigen::Index j = 0; j < 15; ++j)
        EXPECT_NEAR(x(j, 0), 0.02 / 3 * static_cast<double>(j), 1e-12) << j;
}

TEST(TrajectoryFromLags, OneValidFrameAndTheSign)
{
    // Only frame 10 is valid: positions run from frame 10 - 3 = 7 to 10, four in all, and the line
    // rises or falls with the sign of the step.
    const Track t = track(10, 3, [](Eigen::Index n) { return n == 10; });
    for (const double step : {0.06, -0.06}) {
        SCOPED_TRACE(step);
        const auto [x, first] = regi_estimateTrajectoryFromLags(step, t.lags, t.valid, struct_Cfg());
        EXPECT_EQ(first, 7);
        ASSERT_EQ(x.rows(), 4);
        for (Eigen::Index j = 0; j < 4; ++j)
            EXPECT_NEAR(x(j, 0), step / 3 * static_cast<double>(j), 1e-12) << j;
    }
    // A lag reaching back before the traced section.
    Track early = track(4, 1, [](Eigen::Index n) { return n == 2; });
    // Frame 2, the one valid frame, with lag 5 reaches frame 2 - 5 = -3.
    early.lags(1, 0) = 5;
    EXPECT_EQ(std::get<1>(regi_estimateTrajectoryFromLags(1, early.lags, early.valid, struct_Cfg())), -3);
}

TEST(TrajectoryFromLags, ShortSectionsAndLagZero)
{
    // Two positions: no smoothness, the anchor and the step decide.
    const Track two = track(1, 1, [](Eigen::Index) { return true; });
    const auto [x2, first2] = regi_estimateTrajectoryFromLags(0.5, two.lags, two.valid, struct_Cfg());
    EXPECT_EQ(first2, 0);
    ASSERT_EQ(x2.rows(), 2);
    // The second position is one step, 0.5, from the first.
    EXPECT_NEAR(x2(1, 0), 0.5, 1e-12);

    // A valid lag of 0 adds no equation: the result is that of the frames without it.
    Track with = track(6, 2, [](Eigen::Index n) { return n >= 3; });
    // Frames 3 to 6 valid with lag 2, except frame 6, set to lag 0.
    with.lags(5, 0) = 0;
    Track without = with;
    without.valid(5, 0) = false;
    const auto [a, fa] = regi_estimateTrajectoryFromLags(0.3, with.lags, with.valid, struct_Cfg());
    const auto [b, fb] = regi_estimateTrajectoryFromLags(0.3, without.lags, without.valid, struct_Cfg());
    EXPECT_EQ(fa, fb);
    ASSERT_EQ(a.rows(), b.rows());
    for (Eigen::Index j = 0; j < a.rows(); ++j)
        EXPECT_NEAR(a(j, 0), b(j, 0), 1e-12) << j;
    // The last position passes 0.3, one lag's step, so the lag-0 frame did not pull it back.
    EXPECT_GT(a(a.rows() - 1, 0), 0.3); // still moving on, not pulled to -step

    const Track none = track(5, 2, [](Eigen::Index) { return false; });
    // With no valid frame at all the call is refused with the scalar conversion error.
    EXPECT_EQ(TestSupport::ErrorOf([&] { regi_estimateTrajectoryFromLags(1, none.lags, none.valid, struct_Cfg()); }),
              "Converting matrix to scalar that is not 1x1");
}

// n rows (first + r, 10(first + r), 0), so each row shows where it came from.
XMat<double> trajectoryRows(Eigen::Index n, double first)
{
    XMat<double> m(n, 3);
    for (Eigen::Index r = 0; r < n; ++r)
        m.row(r) << first + static_cast<double>(r), 10 * (first + static_cast<double>(r)), 0;
    return m;
}

TEST(SetTrajectory, JoinsTheLastFinalRow)
{
    struct_regState s;
    const XMat<double> section = trajectoryRows(3, 0);
    // Into an empty state the section becomes the trajectory and the update flag is raised.
    setTrajectoryVect(section, 0, s);
    EXPECT_EQ(s.Trajectory, section);
    EXPECT_EQ(s.lastValidTarjectoryIndex, 0);
    EXPECT_TRUE(s.TrajectoryUpdateFlag);
    s.GlobalMotionDetect.endMotion = true;
    setTrajectoryVect(section, 0, s);
    // Once motion has ended, lastValidTarjectoryIndex moves to the section's end, 3 rows.
    EXPECT_EQ(s.lastValidTarjectoryIndex, 3);

    struct_regState t;
    t.Trajectory = trajectoryRows(8, 1);
    t.lastValidTarjectoryIndex = 5;
    // Rows 1 to 5 are kept, the gap of 2 is filled with the last valid row (5, 50, 0), and the
    // section follows offset by it: 5 + 2 + 2 = 9 rows, the three rows after the last valid one
    // dropped.
    const auto [state, last] = setTrajectoryVect(trajectoryRows(2, 0), 2, t);
    ASSERT_EQ(t.Trajectory.rows(), 9);
    EXPECT_EQ(last, trajectoryRows(1, 5));
    for (Eigen::Index r = 0; r < 5; ++r)
        EXPECT_EQ(t.Trajectory.row(r), trajectoryRows(8, 1).row(r)) << r;
    for (Eigen::Index r = 5; r < 7; ++r)
        EXPECT_EQ(t.Trajectory.row(r), last) << r;
    EXPECT_EQ(XMat<double>(t.Trajectory.row(7)), last);
    // The section is added to the last valid row: (5, 50, 0) + (1, 10, 0) = (6, 60, 0).
    EXPECT_EQ(XMat<double>(t.Trajectory.row(8)), XMat<double>(last + trajectoryRows(2, 0).row(1)));
    // Without endMotion the last valid index stays at 5.
    EXPECT_EQ(t.lastValidTarjectoryIndex, 5);

    // A gap that is no number adds no rows.
    struct_regState u;
    // With a NaN gap the trajectory is the section's 3 rows alone.
    setTrajectoryVect(section, std::nan(""), u);
    EXPECT_EQ(u.Trajectory.rows(), 3);
}

} // namespace
