// Aligning a row scanned along axis 1 with the earlier neighbouring row by
// the shift that best correlates their hashed signals.

#include <random>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "online/support/RegistrationFixtures.h"
#include "support/ErrorOf.h"

namespace {

using RegistrationFixtures::rowOf;
using Complex = std::complex<double>;

constexpr Eigen::Index kPoints = 21; // u = 0 .. 0.2 on steps of 0.01
// kStep is the grid spacing along axis 1 and kRowSpacing the distance between the two rows along
// axis 2.
constexpr double kStep = 0.01, kRowSpacing = 0.03;

// Everything inertialRegi_AlignRow takes, kept together so each case can alter one part.
struct Rows {
    struct_regState rs;
    struct_Cfg Cfg;
    struct_GeneratedData gd;
    XMat<double> U = XMat<double>(2, 3, 0.0);
    // 1-based frames 22 to 42: the current row, the second half of the 42 frames.
    XMat<double> range = rowOf({kPoints + 1, 2 * kPoints});
};

// The earlier row (frames 1 .. 21, axis-2 coordinate kRowSpacing) sees Z(k) at
// grid point k; the current row (frames 22 .. 42, axis-2 coordinate 0) sees
// Z(k - shift). `decreasing`: the current row is scanned back along u.
Rows rows(int shift, bool decreasing)
{
    Rows r;
    // Unit movement axes: axis 1 along x, the scan direction, and axis 2 along y, across the rows.
    r.U(0, 0) = r.U(1, 1) = 1;
    auto& ir = r.Cfg.InertialRegistration;
    ir.movement_axes = r.U;
    // The third value, the resampling step, is set to the grid step kStep; a step of 0 is refused
    // below.
    ir.RowAlignmentCorrParams = rowOf({0.1, 0.05, kStep, 0.04});
    ir.RowAlignmentMaxSpacing = rowOf({-0.001, 0.001});
    ir.RowAlignmentCorrThresh = rowOf({0.5, 0});
    // The second group's spacing equals kRowSpacing, the distance between the two rows.
    r.gd.inertialReg.PairSelect.pairs_delta_values = {rowOf({0.02}), rowOf({kRowSpacing})};

    const unsigned seed = 38039;
    SCOPED_TRACE(seed);
    std::mt19937 gen(seed);
    std::normal_distribution<double> n;
    // Four spare entries on each side keep k + 4 - shift in range: k = 0 with shift 3 reads Z[1],
    // and k = 20 reads Z[24] of 29.
    std::vector<XMat<Complex>> Z(kPoints + 8);
    for (auto& z : Z) {
        z = XMat<Complex>(1, 4);
        for (Eigen::Index j = 0; j < 4; ++j)
            z(0, j) = Complex(n(gen), n(gen));
    }
    const Eigen::Index frames = 2 * kPoints;
    r.rs.Trajectory = XMat<double>(frames, 3, 0.0);
    auto& mem = r.rs.AlignRowsMem;
    mem.Buf = {XMat<Complex>(frames, 4), XMat<Complex>(frames, 4)};
    mem.FrameNum = XMat<double>(frames, 1);
    for (Eigen::Index f = 0; f < frames; ++f) {
        const bool earlier = f < kPoints;
        // Grid index: f for the earlier row, f - 21 for the current row, or 41 - f when it is
        // scanned back, running 20 down to 0.
        const Eigen::Index k = earlier ? f : (decreasing ? frames - 1 - f : f - kPoints);
        r.rs.Trajectory(f, 0) = static_cast<double>(k) * kStep;
        r.rs.Trajectory(f, 1) = earlier ? kRowSpacing : 0;
        mem.FrameNum(f, 0) = static_cast<double>(f + 1);
        // Buf(1) holds Z(k) and Buf(2) Z(k - shift) for every frame, both with the +4 offset.
        mem.Buf(1).row(f) = Z[static_cast<std::size_t>(k + 4)];
        mem.Buf(2).row(f) = Z[static_cast<std::size_t>(k + 4 - shift)];
    }
    return r;
}

TEST(RowAlignment, ShiftsTheRowByTheBestCorrelatingShift)
{
    struct Case {
        int shift;
        bool decreasing;
    };
    for (const Case c : {Case{0, false}, Case{3, false}, Case{3, true}}) {
        SCOPED_TRACE(c.shift);
        SCOPED_TRACE(c.decreasing);
        Rows r = rows(c.shift, c.decreasing);
        const XMat<double> before = r.rs.Trajectory;
        inertialRegi_AlignRow(r.rs, r.range, r.U, r.Cfg, r.gd, struct_C());
        for (Eigen::Index f = 0; f < before.rows(); ++f) {
            // Only the current row moves, back along axis 1 by shift * kStep, e.g. 3 * 0.01 =
            // 0.03; axis 2 is untouched.
            const double moved = f < kPoints ? 0 : c.shift * kStep;
            EXPECT_NEAR(r.rs.Trajectory(f, 0), before(f, 0) - moved, 1e-12) << f;
            EXPECT_EQ(r.rs.Trajectory(f, 1), before(f, 1)) << f;
        }
    }
}

TEST(RowAlignment, RowsLeftAsTheyAre)
{
    Rows bent = rows(3, false);
    // An axis-2 offset of just 1e-9 on frame 30 is enough to leave the whole trajectory untouched.
    bent.rs.Trajectory(30, 1) = 1e-9; // the row is not straight along axis 1
    const XMat<double> before = bent.rs.Trajectory;
    inertialRegi_AlignRow(bent.rs, bent.range, bent.U, bent.Cfg, bent.gd, struct_C());
    EXPECT_EQ(bent.rs.Trajectory, before);

    Rows oneAxis = rows(3, false);
    const XMat<double> straight = oneAxis.rs.Trajectory;
    oneAxis.Cfg.InertialRegistration.movement_axes = rowOf({1, 0, 0});
    // With one axis the empty parameters are never read: no error and no change.
    oneAxis.Cfg.InertialRegistration.RowAlignmentCorrParams = XMat<double>();
    inertialRegi_AlignRow(oneAxis.rs, oneAxis.range, oneAxis.U, oneAxis.Cfg, oneAxis.gd, struct_C());
    EXPECT_EQ(oneAxis.rs.Trajectory, straight); // one axis: no rows to align

    Rows bad = rows(3, false);
    // A resampling step of 0 is refused with an error.
    bad.Cfg.InertialRegistration.RowAlignmentCorrParams = rowOf({0.1, 0.05, 0, 0.04});
    EXPECT_EQ(TestSupport::ErrorOf(
                  [&] { inertialRegi_AlignRow(bad.rs, bad.range, bad.U, bad.Cfg, bad.gd, struct_C()); }),
              "Expecting RowAlignmentCorrParams of four values with a positive resampling step!!!");
}

} // namespace
