// The registration driver frame by frame: reset, derived data, the estimate
// schedule, and one scripted motion over a synthetic scene.

#include <cmath>

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration.h"
#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "online/support/RegistrationFixtures.h"
#include "support/ErrorOf.h"

namespace {

using namespace RegistrationFixtures;
using Complex = std::complex<double>;

// The spacing passed to twinArray. The scripted motion moves a quarter of it per frame.
constexpr double kSpacing = 0.02;
// Only measurements with this tag are taken as the frame to register.
const char* const kTag = "MeasurementBeforeLkgSubtraction";

struct_avgMeasurements measurement(const std::string& tag, double frame, const XMat<Complex>& S = XMat<Complex>())
{
    struct_avgMeasurements m;
    m.Tag = tag;
    m.FrameIndex = frame;
    m.S_mat = S;
    // One frequency per column of S_mat, so the sizes agree.
    m.Freqs = XMat<double>(1, S.cols(), 7e9);
    return m;
}

XMat<struct_avgMeasurements> bufferOf(std::initializer_list<struct_avgMeasurements> ms)
{
    XMat<struct_avgMeasurements> b(1, static_cast<Eigen::Index>(ms.size()));
    std::copy(ms.begin(), ms.end(), b.data());
    return b;
}

struct Engine {
    struct_regState rs;
    struct_GeneratedData gd = twinArray(kSpacing);
    struct_learningAccumulators acc;
    struct_Cfg Cfg = registrationCfg();

    void run(XMat<struct_avgMeasurements>& buffer)
    {
        // An empty struct_C and an empty index list are passed on every call.
        InertialRegistration(rs, acc, buffer, Cfg, gd, struct_C(), struct_indices_list_struct());
    }
    void reset()
    {
        // A call with an empty buffer acts as a reset.
        XMat<struct_avgMeasurements> none;
        run(none);
    }
};

TEST(RegistrationDriver, ResetDerivesLagBoundsOnce)
{
    Engine e;
    // The reset clears this count, as shown by the isempty check below.
    e.rs.numSections = 4;
    e.reset();
    ASSERT_EQ(e.gd.inertialReg.maxLag.size(), 1);
    EXPECT_EQ(e.gd.inertialReg.maxLag(1), 21);
    EXPECT_EQ(e.gd.inertialReg.minLag(1), 1); // 0.02 / 0.1 * 10 is just below 2
    EXPECT_TRUE(e.gd.Prep.storeMeasurementBeforeLkgSubtraction);
    EXPECT_TRUE(isempty(e.rs));
    XMat<double> pairs(3, 2);
    pairs << 1, 4, 2, 5, 3, 6;
    // Pairs 1, 2 and 3 are matched with pairs 4, 5 and 6.
    EXPECT_EQ(e.gd.inertialReg.PairSelect.pairs_to_compare(1)(1), pairs);
    // Derived once: a later reset keeps what is there.
    e.gd.inertialReg.maxLag(1) = 30;
    e.reset();
    EXPECT_EQ(e.gd.inertialReg.maxLag(1), 30);

    Engine off;
    // With registration disabled, the state and derived data stay empty, the store flag is off,
    // and the buffered measurement gets no location.
    off.Cfg.InertialRegistration.Enable = false;
    off.rs.numSections = 2;
    XMat<struct_avgMeasurements> buffer = bufferOf({measurement(kTag, 3)});
    const struct_GeneratedData before = off.gd;
    off.run(buffer);
    EXPECT_TRUE(isempty(off.rs));
    EXPECT_TRUE(isempty(off.gd.inertialReg));
    EXPECT_FALSE(off.gd.Prep.storeMeasurementBeforeLkgSubtraction);
    EXPECT_EQ(buffer(1).Coordinates.Location.size(), 0);
}

TEST(RegistrationDriver, RefusalsOfTheFrame)
{
    Engine e;
    e.reset();
    XMat<struct_avgMeasurements> untagged = bufferOf({measurement("Other", 1, XMat<Complex>(6, 4, Complex(0, 0)))});
    // The buffer holds no measurement with the registration tag.
    EXPECT_EQ(TestSupport::ErrorOf([&] { e.run(untagged); }), "Did not find measurement.");

    XMat<struct_avgMeasurements> frame = bufferOf({measurement(kTag, 1, XMat<Complex>(6, 4, Complex(1, 0)))});
    e.Cfg.InertialRegistration.AutocompleteThreshFact = XMat<double>(2, 2, 1.0); // one axis: wrong size
    e.run(frame); // ignored without policy 4
    e.Cfg.InertialRegistration.AutocompletePolicy = rowOf({1, 4});
    EXPECT_EQ(TestSupport::ErrorOf([&] { e.run(frame); }), "AutocompleteThreshFact at wrong size!!!");

    Engine short_;
    short_.reset();
    // The selected pairs name row 6, but this S_mat has only 5 rows.
    XMat<struct_avgMeasurements> fewRows = bufferOf({measurement(kTag, 1, XMat<Complex>(5, 4, Complex(0, 0)))});
    EXPECT_EQ(TestSupport::ErrorOf([&] { short_.run(fewRows); }),
              "Expecting pairs_to_compare to name rows of the measurement's S_mat!!!");
}

TEST(RegistrationDriver, EstimateSchedule)
{
    struct Case {
        std::vector<double> on;
        std::vector<double> due; // learning amounts (one per frame) at which an estimate is due
    };
    // In these cases, EstimateOn {2, 3} fires at 2 and then every 3, and {4} fires every 4.
    for (const Case& c : {Case{{2, 3}, {2, 5, 8}}, Case{{4}, {4, 8}}}) {
        XMat<double> on(1, static_cast<Eigen::Index>(c.on.size()));
        std::copy(c.on.begin(), c.on.end(), on.data());
        Engine e;
        e.Cfg.InertialRegistration.EstimateOn = on;
        e.Cfg.InertialRegistration.LearningWindow.units = "frames";
        // A window of 100 frames is longer than the 9 frames run, so it never limits the schedule.
        e.Cfg.InertialRegistration.LearningWindow.value = 100;
        e.reset();
        std::vector<double> fired;
        // The schedule runs on the learning amount: one frame per call, up to 9.
        for (double amount = 1; amount <= 9; ++amount) {
            // The learning amount is set directly, one frame more on each call.
            e.acc.Accum_Frame_Time_Length = rowOf({amount, 0, 0});
            e.acc.Delta_Frame_Time_Length = rowOf({1, 0, 0});
            XMat<struct_avgMeasurements> frame = bufferOf({measurement(kTag, amount, XMat<Complex>(6, 4, Complex(0, 0)))});
            const double before = e.rs.peridicTraceBackEstIndex;
            e.run(frame);
            if (e.rs.peridicTraceBackEstIndex > before)
                fired.push_back(amount);
            // No single call produces more than one estimate.
            EXPECT_LE(e.rs.peridicTraceBackEstIndex - before, 1);
        }
        EXPECT_EQ(fired, c.due);
    }
}

// The array moves along x at kSpacing / 4 per frame from frame 6 to 25; the
// application reports the motion. Row 2 then sees at frame n what row 1 saw
// at n - 4.
TEST(RegistrationDriver, ScriptedMotionOverASceneGivesItsTrajectory)
{
    Engine e;
    e.reset();
    const std::vector<Reflector> scene = {
        {0.01, 0.05, 0.2, 1}, {0.07, -0.03, 0.25, 0.8}, {-0.04, 0.02, 0.15, 0.6}, {0.12, 0.01, 0.3, 0.9}};
    XMat<double> freqs(1, 20);
    for (Eigen::Index k = 0; k < 20; ++k)
        freqs(0, k) = 6e9 + 1e8 * static_cast<double>(k);
    // The application reports the direction of the coming motion.
    e.rs.ExtMotionDetect.direction = "right";
    // The array is still until frame 5 and then advances kSpacing / 4 per frame, holding at frame
    // 25. For example, frame 9 is at 4 * 0.005 = 0.02, one full row spacing. This is why the lag
    // is 4 frames.
    const auto position = [](int n) { return n <= 5 ? 0.0 : (std::min(n, 25) - 5) * kSpacing / 4; };
    for (int n = 1; n <= 27; ++n) {
        SCOPED_TRACE(n);
        // Motion is reported for frames 6 to 25, so frame 26 is the first still frame.
        e.rs.ExtMotionDetect.isMotion = n >= 6 && n <= 25;
        struct_avgMeasurements now =
            measurement(kTag, n, sceneSignals(e.gd, e.gd.Ants_Tx_Rx_Pairs, freqs, scene, {position(n), 0, 0}));
        now.Freqs = freqs;
        // The other entries carry frame indexes 10, 0, NaN and 27. Only frame 10 lies inside the
        // traced trajectory.
        XMat<struct_avgMeasurements> buffer = bufferOf({now, measurement("Other", 10), measurement("Other", 0),
                                                        measurement("Other", std::nan("")),
                                                        measurement("Other", 27)});
        e.run(buffer);
        // The motion starts only at frame 6, and the trajectory is updated only at frame 26, right
        // after the motion ends.
        EXPECT_EQ(e.rs.GlobalMotionDetect.startMotion, n == 6);
        EXPECT_EQ(e.rs.TrajectoryUpdateFlag, n == 26);
        if (n != 26)
            continue;
        ASSERT_EQ(e.rs.numSections, 1);
        ASSERT_EQ(e.rs.sectionsLog.size(), 1);
        const struct_nLog& E = e.rs.sectionsLog(1);
        const auto [lags, valid] = regiViterbi_getEstimatedLags(e.rs.Viterbi(1), 0, e.Cfg);
        ASSERT_EQ(lags.size(), 20);
        ASSERT_TRUE(valid.any());
        for (Eigen::Index k = 0; k < lags.size(); ++k)
            if (valid(k, 0)) {
                // Each valid lag is kSpacing / (kSpacing / 4) = 4 frames.
                EXPECT_EQ(lags(k, 0), 4) << k;
            }
        EXPECT_EQ(E.DetectedDirection, rowOf({1, 0, 0}));
        const double P = E.ActualFrameRange(2) - E.ActualFrameRange(1) + 1;
        EXPECT_EQ(E.ActualFrameRange(1), 6); // the section's first frame: no lag reaches further back
        EXPECT_EQ(P, 20);
        ASSERT_EQ(E.Displacement.size(), 3);
        // Over 20 frames the array moves 19 steps of 0.005, so the expected displacement is 0.095
        // along x.
        EXPECT_NEAR(E.Displacement(1), (P - 1) * kSpacing / 4, 1e-9);
        EXPECT_EQ(E.Displacement(2), 0);
        EXPECT_EQ(e.rs.ExtMotionDetect.direction, ""); // consumed at the end of the motion
        EXPECT_EQ(e.rs.lastValidTarjectoryIndex, e.rs.Trajectory.rows());
        // Row n holds frame n's position: every traced frame moved as far from
        // the section's first frame as the array did.
        ASSERT_EQ(e.rs.Trajectory.rows(), 25);
        for (int frame = 6; frame <= 25; ++frame)
            EXPECT_NEAR(e.rs.Trajectory(frame - 1, 0) - e.rs.Trajectory(5, 0), position(frame) - position(6), 1e-9)
                << frame;
        // Buffer entry 2 has frame index 10, so it takes zero-based trajectory row 9.
        EXPECT_EQ(buffer(2).Coordinates.Location, XMat<double>(e.rs.Trajectory.row(9)));
        // The frame that ended the motion was not traced.
        for (Eigen::Index j : {1, 3, 4, 5})
            EXPECT_EQ(buffer(j).Coordinates.Location.size(), 0) << j;
    }
}

} // namespace
