// The target tracker over frames: birth, life, lock, the motion filter, exits,
// entry-edge births, the noise level and the refusals of its configuration.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>

#include "Algorithms/Online/PostProcessing.h"
#include "support/ErrorOf.h"

namespace {

using C = std::complex<double>;
using TestSupport::ErrorOf;
const double kTrackerNaN = std::numeric_limits<double>::quiet_NaN();

XMat<double> trackerRow(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

XMat<double> steps(int n)
{
    XMat<double> m(1, n);
    for (int i = 0; i < n; ++i)
        m(0, i) = i;
    return m;
}

// Two slots, dt = 0.5, unit resolutions, no edges, raw magnitudes.
struct_Cfg trackerCfg()
{
    struct_Cfg Cfg;
    Cfg.Common.AssumedFrameRate = 2;
    struct_Tracker& t = Cfg.Tracker;
    t.numTrackedTargets = 2;
    t.DetectionThresholds = trackerRow({1.2, 1, 1, 0.5, 0, 2, 0.3});
    t.AssumedPeakResolution = trackerRow({1, 1, 1});
    t.AssumedStainResolution = trackerRow({1, 1, 1});
    t.AssumedStainFloordB = trackerRow({-40, -40, -40, -40, -40, -40});
    t.MaxVelocity = 2;
    t.RmsAccelarationPerSec = 1;
    t.DisregardImageThreshold = 0;
    t.BabiesCompetitionFactor = trackerRow({1, 1});
    t.IntensityAvgWinDuration = 1;
    t.LocationDisplaySmoothingTime = 1;
    t.NoiseLevelIntegrationTime = 10;
    t.ArenaEntryExitEdges = XMat<bool>(1, 6, false);
    return Cfg;
}

// Grids x 0..11, y 0..3, z 0..1; 0.1 everywhere and `peak` at one voxel.
struct_data frameWith(double x, double y, double z, double peak = 1.5)
{
    struct_data data;
    data.xi_grid = steps(12);
    data.yi_grid = steps(4);
    data.zi_grid = steps(2);
    data.axis_type = 1;
    cube3d<C> cube(12, 4, 2, C(0.1, 0));
    cube(static_cast<std::uint64_t>(x) + 1, static_cast<std::uint64_t>(y) + 1, static_cast<std::uint64_t>(z) + 1) =
        C(0, peak); // the magnitude counts, not the phase
    data.images = {cube};
    return data;
}

std::vector<double> counts(const struct_TrackerState& s)
{
    return {s.EventCounts.data(), s.EventCounts.data() + s.EventCounts.size()};
}

TEST(TargetTracker, MovingTargetIsBornLivesAndLocks)
{
    const struct_Cfg Cfg = trackerCfg();
    for (bool withNaN : {false, true}) {
        SCOPED_TRACE(withNaN ? "one NaN voxel per frame" : "clean frames");
        struct_TrackerState state;
        ImageTargetTracker(struct_data(), state, Cfg);
        ASSERT_EQ(state.Targets.isValid.size(), 2);
        const double life[4] = {0.25, 0.5, 0.75, 1};
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            struct_data frame = frameWith(n + 1, 1, 0);
            if (withNaN)
                frame.images[0](12, 4, 2) = C(kTrackerNaN, 0);
            ImageTargetTracker(frame, state, Cfg);
            const struct_Targets& t = state.Targets;
            EXPECT_EQ(t.LifeAccumulator(0, 0), life[n - 1]);
            EXPECT_EQ(t.KState[0].row(0), trackerRow({n + 1.0, 1, 0}));
            EXPECT_TRUE(t.isValid(0, 0));
            EXPECT_EQ(t.isLocked(0, 0), n == 4);
            EXPECT_FALSE(t.isValid(1, 0));
            EXPECT_TRUE(std::isnan(t.LifeAccumulator(1, 0)));
            EXPECT_TRUE(std::isfinite(state.ImgNoiseLevelEst));
            if (n == 1) {
                EXPECT_EQ(counts(state), (std::vector<double>{0, 0, 1, 1, 0, 0, 0, 0, 0}));
            }
        }
        EXPECT_EQ(state.EventCounts(0, 0), 1.0);
        EXPECT_EQ(state.Targets.ID, XMat<double>(trackerRow({1, 2}).transpose()));
    }
}

TEST(TargetTracker, EmptyAndAllNaNFrames)
{
    struct_Cfg none = trackerCfg();
    none.Tracker.numTrackedTargets = 0;
    struct_TrackerState empty;
    ImageTargetTracker(frameWith(1, 1, 0), empty, none);
    EXPECT_TRUE(isempty(empty));

    // An empty state and an image: initialised and processed in one call.
    struct_TrackerState state;
    ImageTargetTracker(frameWith(3, 1, 0), state, trackerCfg());
    ASSERT_TRUE(state.Targets.isValid(0, 0));
    const struct_TrackerState before = state;
    struct_data allNaN = frameWith(3, 1, 0);
    for (C& v : allNaN.images[0])
        v = C(kTrackerNaN, 0);
    allNaN.axis_type = 2;
    ImageTargetTracker(allNaN, state, trackerCfg());
    EXPECT_EQ(state.axis_type, 2.0);
    state.axis_type = before.axis_type;
    std::vector<std::string> report;
    EXPECT_TRUE(struct_TrackerState::IsEqual(before, state, report, 0)) << ::testing::PrintToString(report);
}

// A valid target at (5, 1, 0) moving +2/s along x, covariance [1 0.5; 0.5 4].
struct_TrackerState movingTarget(const struct_Cfg& Cfg)
{
    struct_TrackerState state;
    ImageTargetTracker(struct_data(), state, Cfg);
    struct_Targets& t = state.Targets;
    t.isValid(0, 0) = true;
    t.LifeAccumulator(0, 0) = 1;
    t.AvgIntensity(0, 0) = 1.5;
    t.Location.row(0) = trackerRow({5, 1, 0});
    t.KState[0] = XMat<double>::Zero(2, 3);
    t.KState[0].row(0) = trackerRow({5, 1, 0});
    t.KState[0](1, 0) = 2;
    for (int a = 0; a < 3; ++a) {
        t.KCov[static_cast<std::size_t>(a)] = XMat<double>(2, 2);
        t.KCov[static_cast<std::size_t>(a)] << 1, 0.5, 0.5, 4;
    }
    state.ImgNoiseLevelAccumTime = 1; // no restart of the noise level
    return state;
}

TEST(TargetTracker, PredictionAndCorrectionOfTheMotionFilter)
{
    // Nothing strong enough to correct with: the target coasts and its variance grows.
    struct_Cfg Cfg = trackerCfg();
    Cfg.Tracker.DisregardImageThreshold = 100;
    Cfg.Tracker.DetectionThresholds = trackerRow({1e9, 1, 1, 0.5, -1e9, 2, 0.3});
    struct_TrackerState coast = movingTarget(Cfg);
    ImageTargetTracker(frameWith(9, 3, 1), coast, Cfg);
    const double dt = 0.5, q = 1 * dt * dt;
    EXPECT_EQ(coast.Targets.KState[0](0, 0), 6.0);
    EXPECT_DOUBLE_EQ(coast.Targets.KCov[0](0, 0), 1 + q * dt * dt / 4 + 2 * dt * 0.5 + dt * dt * 4 + 1);
    EXPECT_DOUBLE_EQ(coast.Targets.DbgPrediction(0, 3), std::sqrt(coast.Targets.KCov[0](0, 0)));

    // A peak one voxel off the prediction: the position lands on it, the velocity
    // moves by P21 / P11 of the prediction times the innovation.
    Cfg = trackerCfg();
    struct_TrackerState fixed = movingTarget(Cfg);
    ImageTargetTracker(frameWith(7, 1, 0), fixed, Cfg);
    const double P11 = 1 + q * dt * dt / 4 + 2 * dt * 0.5 + dt * dt * 4 + 1;
    const double P21 = 0.5 + dt * 4 + q * dt / 2;
    EXPECT_EQ(fixed.Targets.KState[0].row(0), trackerRow({7, 1, 0}));
    EXPECT_DOUBLE_EQ(fixed.Targets.KState[0](1, 0), 2 + P21 / P11 * 1);
    const double g1 = P11 / (P11 + 1);
    EXPECT_DOUBLE_EQ(fixed.Targets.KCov[0](0, 0), P11 - g1 * P11);
    // Display location: half way at dt / smoothing time 0.5.
    EXPECT_DOUBLE_EQ(fixed.Targets.Location(0, 0), 6.0);
}

TEST(TargetTracker, ExitAndEntryEdges)
{
    struct_Cfg Cfg = trackerCfg();
    Cfg.Tracker.DetectionThresholds = trackerRow({1e9, 1, 1, 0.5, -1e9, 2, 0.3});
    for (bool flag : {false, true}) {
        Cfg.Tracker.ArenaEntryExitEdges(0, 1) = flag; // x max
        struct_TrackerState state = movingTarget(Cfg);
        state.Targets.KState[0](0, 0) = 10.5; // predicted at 11.5, past the last x
        ImageTargetTracker(frameWith(3, 1, 0), state, Cfg);
        EXPECT_EQ(state.Targets.isValid(0, 0), !flag);
        EXPECT_EQ(state.EventCounts(0, 7), flag ? 1.0 : 0.0);
    }

    // A birth within u dt + resolution of an enabled entry edge starts at DT7.
    Cfg = trackerCfg();
    for (bool flag : {false, true}) {
        Cfg.Tracker.ArenaEntryExitEdges(0, 0) = flag; // x min
        struct_TrackerState state;
        ImageTargetTracker(frameWith(1, 2, 1), state, Cfg);
        EXPECT_EQ(state.Targets.LifeAccumulator(0, 0), (1.5 - 1) * 0.5 + (flag ? 0.3 : 0));
        EXPECT_EQ(state.EventCounts(0, 8), flag ? 1.0 : 0.0);
        EXPECT_EQ(state.Targets.DbgPrediction.row(0), trackerRow({1, 2, 1, 1, 1, 1}));
    }
}

TEST(TargetTracker, BirthCompetitionForTheSlots)
{
    // One slot holding a valid unlocked target of intensity 1.5: a second,
    // stronger peak far away takes it over (counter 6); an equal one is dropped.
    struct_Cfg Cfg = trackerCfg();
    Cfg.Tracker.numTrackedTargets = 1;
    Cfg.Tracker.DetectionThresholds = trackerRow({1.2, 1, 100, 0.5, -10, 2, 0.3});
    for (double second : {1.5, 3.0}) {
        struct_TrackerState state;
        ImageTargetTracker(frameWith(1, 1, 0), state, Cfg);
        struct_data both = frameWith(1, 1, 0);
        both.images[0](11, 4, 2) = C(second, 0);
        ImageTargetTracker(both, state, Cfg);
        const bool taken = second > 1.5;
        EXPECT_EQ(state.EventCounts(0, 4), taken ? 0.0 : 1.0);
        EXPECT_EQ(state.EventCounts(0, 5), taken ? 1.0 : 0.0);
        EXPECT_EQ(state.Targets.KState[0](0, 0), taken ? 10.0 : 1.0);
    }
}

// Slot k holds a locked, still target at p of intensity a, position variance 1.
void placeLocked(struct_TrackerState& state, Eigen::Index k, std::array<double, 3> p, double a)
{
    struct_Targets& t = state.Targets;
    t.isValid(k, 0) = t.isLocked(k, 0) = true;
    t.LifeAccumulator(k, 0) = 1;
    t.AvgIntensity(k, 0) = t.CurrIntensity(k, 0) = a;
    t.KState[static_cast<std::size_t>(k)] = XMat<double>::Zero(2, 3);
    for (int c = 0; c < 3; ++c) {
        t.Location(k, c) = t.KState[static_cast<std::size_t>(k)](0, c) = p[static_cast<std::size_t>(c)];
        t.KCov[static_cast<std::size_t>(3 * k + c)] = XMat<double>::Zero(2, 2);
        t.KCov[static_cast<std::size_t>(3 * k + c)](0, 0) = 1;
    }
    state.ImgNoiseLevelAccumTime = 1;
}

// A strong target (3.0 at x = 3) and a searcher predicted half way to a weaker
// peak (1.5 at x = 5): the searcher finds its own peak only where the strong
// target's stain is removed, that is when the strong one is locked and its
// stain covers it, either updated earlier in the same pass (1.2 x 3.0) or, in
// a later slot, predicted from its average intensity.
TEST(TargetTracker, LockedTargetsLeaveEachOtherOut)
{
    struct Case { const char* name; Eigen::Index strong; bool locked; double avg; double want; };
    for (const Case& c : {Case{"updated stain", 0, true, 1, 5}, Case{"unlocked", 0, false, 1, 3},
                          Case{"stale predicted stain", 1, true, 1, 3}, Case{"predicted stain", 1, true, 3, 5}}) {
        SCOPED_TRACE(c.name);
        struct_Cfg Cfg = trackerCfg();
        Cfg.Tracker.AssumedStainResolution = trackerRow({0.3, 0.3, 0.3});
        struct_TrackerState state;
        ImageTargetTracker(struct_data(), state, Cfg);
        const Eigen::Index searcher = 1 - c.strong;
        placeLocked(state, c.strong, {3, 1, 0}, c.avg);
        if (!c.locked) { // with too little life to lock in this frame
            state.Targets.isLocked(c.strong, 0) = false;
            state.Targets.LifeAccumulator(c.strong, 0) = 0.1;
        }
        placeLocked(state, searcher, {4, 1, 0}, 1.5);
        struct_data frame = frameWith(3, 1, 0, 3.0);
        frame.images[0](6, 2, 1) = C(1.5, 0);
        ImageTargetTracker(frame, state, Cfg);
        EXPECT_EQ(state.Targets.KState[static_cast<std::size_t>(searcher)].row(0), trackerRow({c.want, 1, 0}));
        EXPECT_EQ(state.Targets.CurrIntensity(searcher, 0), c.want == 5 ? 1.5 : 3.0);
        if (c.want == 5) { // else the searcher's stain covers the strong target now
            EXPECT_EQ(state.Targets.KState[static_cast<std::size_t>(c.strong)].row(0), trackerRow({3, 1, 0}));
        }
    }
}

// Two equal voxels at x = 2.5 and 3 (a grid of 0.5 steps) around a prediction
// at 2.75: the first one wins, and the parabola through the weighted cube puts
// the peak half a step further.
TEST(TargetTracker, ParabolicRefinementOfThePeak)
{
    for (bool parabolic : {false, true}) {
        SCOPED_TRACE(parabolic);
        struct_Cfg Cfg = trackerCfg();
        Cfg.Tracker.UseParabolicApproximation = parabolic;
        struct_TrackerState state;
        ImageTargetTracker(struct_data(), state, Cfg);
        placeLocked(state, 0, {2.75, 1, 0}, 1.5);
        struct_data frame = frameWith(5, 1, 0);
        frame.images[0](7, 2, 1) = C(1.5, 0);
        frame.xi_grid = steps(12) * 0.5;
        ImageTargetTracker(frame, state, Cfg);
        const XMat<double>& x = state.Targets.KState[0];
        EXPECT_NEAR(x(0, 0), parabolic ? 2.75 : 2.5, 1e-12);
        EXPECT_EQ(x(0, 1), 1.0); // symmetric neighbours
        EXPECT_EQ(x(0, 2), 0.0); // on the first plane: no refinement
    }
}

// With the noise level normalised, births and life count in multiples of
// sigma: the start rule's sigma (without the NaN voxel), or a running one.
TEST(TargetTracker, NoiseNormalisedBirthAndLife)
{
    const double startSigma = std::sqrt((94 * 0.01 + 1.5 * 1.5) / 95);
    struct Case { const char* name; bool normalise; double noise; double want; };
    for (const Case& c : {Case{"raw", false, kTrackerNaN, (1.5 - 1) * 0.5},
                          Case{"start rule", true, kTrackerNaN, (1.5 / startSigma - 1) * 0.5},
                          Case{"sigma 0.1", true, 0.01, (15 - 1) * 0.5},
                          Case{"sigma 2: below the birth threshold", true, 4, kTrackerNaN}}) {
        SCOPED_TRACE(c.name);
        struct_Cfg Cfg = trackerCfg();
        Cfg.Tracker.NormalizeNoiseLevel = c.normalise;
        Cfg.Tracker.DetectionThresholds(0, 5) = 100;
        struct_TrackerState state;
        ImageTargetTracker(struct_data(), state, Cfg);
        if (!std::isnan(c.noise)) {
            state.ImgNoiseLevelEst = c.noise;
            state.ImgNoiseLevelAccumTime = 1;
        }
        struct_data frame = frameWith(5, 1, 0);
        frame.images[0](12, 4, 2) = C(kTrackerNaN, 0);
        ImageTargetTracker(frame, state, Cfg);
        if (std::isnan(c.want)) {
            EXPECT_FALSE(state.Targets.isValid(0, 0));
            EXPECT_EQ(state.EventCounts(0, 2), 0.0);
        } else {
            EXPECT_NEAR(state.Targets.LifeAccumulator(0, 0), c.want, 1e-12);
        }
    }

    // A tracked target's life grows by its peak over sigma 0.5.
    struct_Cfg Cfg = trackerCfg();
    Cfg.Tracker.NormalizeNoiseLevel = true;
    struct_TrackerState state;
    ImageTargetTracker(struct_data(), state, Cfg);
    placeLocked(state, 0, {5, 1, 0}, 1.5);
    state.Targets.LifeAccumulator(0, 0) = 0.5;
    state.ImgNoiseLevelEst = 0.25;
    ImageTargetTracker(frameWith(5, 1, 0), state, Cfg);
    EXPECT_DOUBLE_EQ(state.Targets.LifeAccumulator(0, 0), 0.5 + (1.5 / 0.5 - 1) * 0.5);
}

// In polar axes (the third coordinate a range) a target born at range 2 gets
// its angular velocity spread divided by 2 and its angular process noise by 4.
TEST(TargetTracker, PolarAxesScaleTheAngularMotionByTheRange)
{
    struct_Cfg Cfg = trackerCfg();
    Cfg.Tracker.DisregardImageThreshold = 100; // the second frame only predicts
    for (double axisType : {1.0, 2.0}) {
        SCOPED_TRACE(axisType);
        struct_data frame = frameWith(3, 1, 0);
        frame.zi_grid = trackerRow({2, 3});
        frame.axis_type = axisType;
        struct_TrackerState state;
        ImageTargetTracker(frame, state, Cfg);
        ASSERT_TRUE(state.Targets.isValid(0, 0));
        const double u = axisType == 2 ? 2.0 / 2 : 2.0;
        EXPECT_EQ(state.Targets.KCov[0](1, 1), u * u);
        EXPECT_EQ(state.Targets.KCov[2](1, 1), 4.0);

        ImageTargetTracker(frame, state, Cfg);
        const double dt = 0.5, q = dt * dt / (axisType == 2 ? 4 : 1);
        EXPECT_DOUBLE_EQ(state.Targets.KCov[0](0, 0), 1 + dt * dt * u * u + q * dt * dt / 4 + 1);
        EXPECT_DOUBLE_EQ(state.Targets.KCov[0](1, 1), u * u + q);
        EXPECT_DOUBLE_EQ(state.Targets.KCov[2](1, 1), 4 + dt * dt);
    }
}

TEST(TargetTracker, ConfigurationRefusedBeforeTheStateChanges)
{
    struct Case { const char* field; std::function<void(struct_Tracker&)> spoil; const char* want; };
    for (const Case& c : {
             Case{"thresholds", [](struct_Tracker& t) { t.DetectionThresholds = trackerRow({1, 2, 3, 4, 5, 6}); },
                  "ImageTargetTracker: Cfg.Tracker.DetectionThresholds needs 7 values"},
             Case{"competition", [](struct_Tracker& t) { t.BabiesCompetitionFactor = trackerRow({1}); },
                  "ImageTargetTracker: Cfg.Tracker.BabiesCompetitionFactor needs 2 values"},
             Case{"peak", [](struct_Tracker& t) { t.AssumedPeakResolution = trackerRow({1, 1}); },
                  "ImageTargetTracker: Cfg.Tracker.AssumedPeakResolution needs 3 values"},
             Case{"stain", [](struct_Tracker& t) { t.AssumedStainResolution = XMat<double>(); },
                  "ImageTargetTracker: Cfg.Tracker.AssumedStainResolution needs 3 values"},
             Case{"floor", [](struct_Tracker& t) { t.AssumedStainFloordB = trackerRow({1, 1, 1, 1, 1}); },
                  "ImageTargetTracker: Cfg.Tracker.AssumedStainFloordB needs 6 values"},
             Case{"edges", [](struct_Tracker& t) { t.ArenaEntryExitEdges = XMat<bool>(1, 3, false); },
                  "ImageTargetTracker: Cfg.Tracker.ArenaEntryExitEdges needs 6 values"},
             Case{"llr", [](struct_Tracker& t) { t.TreatImageAsLLR = true; },
                  "ImageTargetTracker: Cfg.Tracker.TreatImageAsLLR is not supported"},
             Case{"spatial", [](struct_Tracker& t) { t.SpatialNoiseLevel = true; },
                  "ImageTargetTracker: Cfg.Tracker.SpatialNoiseLevel is not supported"},
         }) {
        SCOPED_TRACE(c.field);
        struct_Cfg Cfg = trackerCfg();
        c.spoil(Cfg.Tracker);
        struct_TrackerState empty;
        EXPECT_EQ(ErrorOf([&] { ImageTargetTracker(frameWith(1, 1, 0), empty, Cfg); }), c.want);
        EXPECT_TRUE(isempty(empty));
        struct_TrackerState running;
        ImageTargetTracker(frameWith(1, 1, 0), running, trackerCfg());
        const struct_TrackerState before = running;
        EXPECT_EQ(ErrorOf([&] { ImageTargetTracker(frameWith(2, 1, 0), running, Cfg); }), c.want);
        std::vector<std::string> report;
        EXPECT_TRUE(struct_TrackerState::IsEqual(before, running, report, 0));
    }
}

} // namespace
