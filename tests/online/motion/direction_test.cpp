// Choosing the direction of a section among the hypotheses above threshold,
// with the lag-range bias and the user's direction.

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "online/support/RegistrationFixtures.h"
#include "support/ErrorOf.h"

namespace {

using RegistrationFixtures::rowOf;

XMat<double> grid(double a, double b, double c, double e)
{
    XMat<double> m(2, 2);
    m << a, b, c, e;
    return m;
}

XMat<bool> mask(bool a, bool b, bool c, bool e)
{
    XMat<bool> m(2, 2);
    m << a, b, c, e;
    return m;
}

struct_Cfg cfg()
{
    struct_Cfg Cfg;
    auto& r = Cfg.InertialRegistration;
    r.LLR_gain = rowOf({1, 0});
    r.LLR_Dy_Threshold = rowOf({0.5, 0});
    r.DetectLlrThreshold = 2;
    r.MaxTraceback = 10;
    r.DetectMovement.OverrideByUserLlrThreshFact = grid(1, 3, 1, 1);
    return Cfg;
}

// A tracker that traces back the given state over three frames, all valid.
struct_Viterbi tracing(double state, const struct_Cfg& Cfg)
{
    struct_Viterbi v;
    regiViterbi_init(v, 1, 5, 0.02, 10, Cfg);
    v.pointer = 3;
    v.winner_state_index_per_frame(2, 0) = state;
    return v;
}

// Axis 1 traces its minLag, axis 2 its maxLag (both senses alike).
struct_regState trackedState(const struct_Cfg& Cfg)
{
    struct_regState rs;
    rs.Viterbi = {tracing(1, Cfg), tracing(5, Cfg), tracing(1, Cfg), tracing(5, Cfg)};
    rs.Viterbi.rows = 2;
    rs.Viterbi.cols = 2;
    return rs;
}

struct_GeneratedData bounds(double minLag, double maxLag)
{
    struct_GeneratedData gd;
    gd.inertialReg.minLag = XMat<double>(2, 1, minLag);
    gd.inertialReg.maxLag = XMat<double>(2, 1, maxLag);
    return gd;
}

TEST(DirectionDecision, PlainLLRsWithoutBiasAndTheLagBias)
{
    const struct_Cfg Cfg = cfg();
    const XMat<double> axes = grid(1, 0, 0, 1);
    struct_regState rs = trackedState(Cfg);
    // A row without a hypothesis above threshold: plain LLRs, the first of equals.
    XMat<double> c = rowOf({1, 2});
    inertialRegi_DecideDirect(c, grid(2, 0, 2, 0), mask(true, false, false, false), rs, axes, 0, bounds(1, 5), Cfg);
    EXPECT_EQ(c, XMat<double>(1, 1, 1.0));
    // Every row above: axis 2's lags sit at its maxLag and win the tie.
    c = rowOf({1, 2});
    inertialRegi_DecideDirect(c, grid(2, 0, 2, 0), mask(true, false, true, false), rs, axes, 0, bounds(1, 5), Cfg);
    EXPECT_EQ(c, XMat<double>(1, 1, 2.0));
    c = rowOf({1, 2});
    EXPECT_EQ(TestSupport::ErrorOf([&] {
                  inertialRegi_DecideDirect(c, grid(2, 0, 2, 0), mask(true, false, true, false), rs, axes, 0,
                                            bounds(3, 3), Cfg);
              }),
              "We expected maxLag > minLag!!!");
}

TEST(DirectionDecision, UserDirection)
{
    struct_Cfg Cfg = cfg();
    Cfg.InertialRegistration.DetectMovement.OverrideByUserEnable = true;
    const XMat<double> axes = grid(1, 0, 0, 1);
    struct_regState rs = trackedState(Cfg);
    rs.ExtMotionDetect.direction = "left";
    // Threshold of (1, 2): 3 * 2 * 0.5 = 3, met exactly.
    XMat<double> c;
    inertialRegi_DecideDirect(c, grid(0, 3, 0, 0), mask(false, false, false, false), rs, axes, 0, bounds(1, 5), Cfg);
    EXPECT_EQ(c, XMat<double>(1, 1, 3.0));
    EXPECT_EQ(rs.ExtMotionDetect.direction, "left"); // still moving
    rs.GlobalMotionDetect.endMotion = true;
    c = XMat<double>();
    inertialRegi_DecideDirect(c, grid(0, 2.9, 0, 0), mask(false, false, false, false), rs, axes, 0, bounds(1, 5),
                              Cfg);
    EXPECT_EQ(c.size(), 0); // below the threshold
    EXPECT_EQ(rs.ExtMotionDetect.direction, "");

    rs.ExtMotionDetect.direction = "internal";
    EXPECT_EQ(TestSupport::ErrorOf([&] {
                  inertialRegi_DecideDirect(c, grid(0, 3, 0, 0), mask(false, false, false, false), rs, axes, 0,
                                            bounds(1, 5), Cfg);
              }),
              "Un-supported option of ExtMotionDetect.direction!!!");
    rs.ExtMotionDetect.direction = "up";
    const XMat<double> oneAxis = rowOf({1, 0, 0});
    EXPECT_EQ(TestSupport::ErrorOf([&] {
                  inertialRegi_DecideDirect(c, rowOf({0, 3}), XMat<bool>(1, 2, false), rs, oneAxis, 0, bounds(1, 5),
                                            Cfg);
              }),
              "Expecting a movement axis for the external direction!!!");
}

} // namespace
