// The demo's Tracker and DorodEruvo profile files as the processing layer
// loads them: the values come back, every keyword in them is one the engine's
// stages accept, and the Tracker's configuration runs the real preprocessing
// chain.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/KeywordTable.h"
#include "Algorithms/Online/KnockKnock.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/MotionRegistration/RegistrationBlocks.h"
#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "demo_settings/OnlineProfiles.h"
#include "online/preprocessing/PreprocessingFixtures.h"
#include "support/TempDir.h"

namespace {

using namespace PreprocessingTest;
using OnlineTest::row;
using OnlineTest::values;
using V = std::vector<double>;

// As the processing layer reads <Profile>_<stage>.mat.
struct_Cfg Load(const std::string& path)
{
    MatFileHandler file;
    file.Load(path);
    struct_Cfg cfg;
    cfg.clear();
    StructBase::GetStructValue(file.container, "Cfg", cfg);
    return cfg;
}

struct DemoProfiles : ::testing::Test
{
    TestSupport::TempDir dir;
    void SetUp() override
    {
        DemoSettings::WriteOnlineProfiles(dir.str(), {{"DorodEruvo", {{1, 2}, {3, 4}}}, {"Tracker", {{0, 5}}}});
    }
    struct_Cfg cfg(const std::string& profile, const char* stage = "_calib.mat")
    {
        return Load(dir.file(profile + stage));
    }
};

TEST_F(DemoProfiles, ValuesOfEveryStageReadBack)
{
    for (const char* stage : {"_imaging.mat", "_calib.mat"}) {
        SCOPED_TRACE(stage);
        const struct_Cfg tracker = cfg("Tracker", stage);
        ASSERT_EQ(tracker.FreqToTime.Window.size(), 1);
        EXPECT_EQ(tracker.FreqToTime.Window(1).name, "bh");
        EXPECT_EQ(values(tracker.FreqToTime.Window(1).freq), (V{0, 1}));
        EXPECT_EQ(tracker.Calib.OnlineLeakageSubtract.combine_weights_method, "MRC_per_group");
        EXPECT_EQ(tracker.Calib.OnlineLeakageSubtract.a_symmetric_var_dB, -20);
        EXPECT_EQ(tracker.PreProcess.TDWhitening.AvgWindow.units, "frames");
        EXPECT_EQ(values(tracker.DAS.image_mask_win_rise), (V{0.16, 0.12}));
        EXPECT_TRUE(tracker.DAS.normalizeImage);
        EXPECT_EQ(tracker.DAS.SarSummationAngleDeg.size(), 0);
        EXPECT_EQ(values(tracker.imgProcessing.SmoothImageWindow), (V{0, 0, 0}));
        EXPECT_FALSE(tracker.Common.storeMeasurementBeforeLkgSubtraction);

        const struct_Cfg knock = cfg("DorodEruvo", stage);
        EXPECT_TRUE(knock.Common.storeMeasurementBeforeLkgSubtraction);
        EXPECT_EQ(knock.InertialRegistration.HashSize, 32);
        EXPECT_EQ(values(knock.InertialRegistration.DetectMovement.Threshold_dBc), (V{-20, -10}));
        EXPECT_EQ(knock.InertialRegistration.DetectMovement.OverrideByUserLlrThreshFact.rows(), 2);
        EXPECT_EQ(knock.PanCombiner.minimum_resolution, 0.001);
        EXPECT_EQ(values(knock.Knockknock.Pairs), (V{1, 3, 2, 4}));
        EXPECT_EQ(values(knock.Knockknock.depth_range_optical), (V{0.02, 0.2}));
        EXPECT_EQ(values(knock.Knockknock.Stud.num_studs_at_img), (V{1, 2, 3}));
        EXPECT_FALSE(tracker.Knockknock.Enable);
    }
}

// A misspelt keyword would only fail at the first frame that reads it.
TEST_F(DemoProfiles, EveryKeywordIsOneTheEngineAccepts)
{
    for (const char* profile : {"Tracker", "DorodEruvo"}) {
        SCOPED_TRACE(profile);
        const struct_Cfg c = cfg(profile);
        const struct {
            const char* user;
            std::string keyword;
        } cases[] = {
            {"CreateFreqWindow", c.FreqToTime.Window(1).name},
            {"onlineGroupLeakage", c.Calib.OnlineLeakageSubtract.combine_weights_method},
            {"compressImageAlongOneAxis", c.imgProcessing.compressImageMethod},
            {"allocate1stPanImage", c.PanCombiner.pan_allocation_method},
            {"allocatePanImageMemory", c.PanCombiner.pan_allocation_method},
            {"intertialRegi_detectMotionController", c.InertialRegistration.DetectMovement.Mode},
        };
        if (c.Knockknock.Enable) {
            EXPECT_NE(KeywordTables::user("Knockknock_ProcessDataMatrix").code(c.Knockknock.ProcessMethod), 0);
        }
        for (const auto& k : cases) {
            SCOPED_TRACE(k.user);
            EXPECT_NE(KeywordTables::user(k.user).code(k.keyword), 0) << k.keyword;
        }
        EXPECT_EQ(c.Calib.OnlineLeakageSubtract.use_measurement, "measurement");
        EXPECT_EQ(c.Grouping.flag_grouping_method, 0);

        // Every averaging window gives a learning rate after a few frames.
        const struct_learningAccumulators acc = afterFrames(4);
        for (const struct_AvgWindow* w :
             {&c.Calib.OnlineLeakageSubtract.LearningWindow, &c.PreProcess.TemporalFilter.MTI_AvgDurationWin,
              &c.PreProcess.TDWhitening.AvgWindow, &c.InertialRegistration.LearningWindow}) {
            SCOPED_TRACE(w->units);
            const double r = std::get<0>(LearningAccumulatorsGetLearningRate(*w, acc, 1, c));
            EXPECT_GT(r, 0);
            EXPECT_LE(r, 1);
        }
    }
}

// The Tracker's own sweep (6 pairs, 51 points over 6-8 GHz) through the chain
// with the loaded configuration: the static scene is learnt as leakage and
// removed from every frame, and the time signals end at the arena's far edge.
TEST_F(DemoProfiles, TrackerConfigurationRunsThePreprocessingChain)
{
    const struct_Cfg Cfg = cfg("Tracker");
    XMat<double> freqs(1, 51);
    for (Eigen::Index f = 0; f < 51; ++f)
        freqs(0, f) = 6e9 + 4e7 * static_cast<double>(f);
    XMat<Cx> scene(6, 51);
    for (Eigen::Index p = 0; p < 6; ++p)
        for (Eigen::Index f = 0; f < 51; ++f)
            scene(p, f) = std::polar(1.0 + 0.1 * static_cast<double>(p), -1e-8 * freqs(0, f));

    struct_GeneratedData gd;
    const auto [Fs, Nfft] = setFreqToTimeParams(freqs, Cfg, false);
    ASSERT_EQ(Nfft, 1024); // 2 x 8 GHz / 40 MHz x oversampling 2 = 800, to a power of two
    gd.FreqToTime.Fs = Fs;
    gd.FreqToTime.Nfft = Nfft;
    gd.FreqToTime.TimeSignalsRequired = true;
    // One antenna at the origin: the polar arena's delays are its range's.
    gd.ants_array.locations = XMat<double>(1, 3, 0.0);
    const auto [farthest, nearest] = getMaximumArenaDelay(Cfg, gd, ModelConstants(), 0);
    ASSERT_NEAR(farthest, 2 * Cfg.Arena.axis(6) / 299792458.0, 1e-15);
    gd.DelayBounds = row({nearest, farthest});
    gd.Prep.AntSimCalibFactor = XMat<Cx>(1, 1, Cx(1, 0));
    struct_avgMeasurements frame = record("Measurement", scene, freqs);
    for (Eigen::Index p = 0; p < 6; ++p)
        gd.ants_array.sym_groups(static_cast<std::uint64_t>(p + 1)).pairs = frame.Pairs.row(p);

    struct_prepState prep{EmptyMatrix()};
    struct_indices_list_struct lists{EmptyMatrix()};
    XMat<struct_avgMeasurements> buffer;
    MeasurementsPreprocessing("Reset", buffer, prep, afterFrames(0), Cfg, gd, struct_C(), XMat<double>(), lists);
    buffer = XMat<struct_avgMeasurements>(1, 1);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        buffer(1) = frame;
        MeasurementsPreprocessing("Imaging", buffer, prep, afterFrames(n), Cfg, gd, struct_C(), row({1}), lists);
        const struct_avgMeasurements& out = buffer(1);
        EXPECT_LT(out.S_mat.cwiseAbs().maxCoeff(), 1e-12);
        ASSERT_GT(out.Time.size(), 1);
        EXPECT_EQ(out.S_mat_td.rows(), 6);
        EXPECT_EQ(out.S_mat_td.cols(), out.Time.size());
        EXPECT_LE(out.Time(out.Time.size()), farthest + 2 / Fs);
        EXPECT_GT(out.Time(out.Time.size()) + 1 / Fs, farthest + 2 / Fs);
    }
}

// The imaging model's set-up over the Tracker's arena: a 15 x 9 x 28 polar
// grid served by the one calibration point, a mask that tapers two steps at
// both ends of theta and phi, and all six pairs in one group.
TEST_F(DemoProfiles, TrackerArenaMaskAndGroupsComeOutOfTheImagingModel)
{
    const struct_Cfg Cfg = cfg("Tracker");
    struct_Arena arena = Cfg.Arena;
    BuildArenaParams(Cfg.Calib.SimAntsGain, arena);
    EXPECT_EQ(arena.xi_region.size(), 15);
    EXPECT_EQ(arena.yi_region.size(), 9);
    EXPECT_EQ(arena.zi_region.size(), 28);
    ASSERT_EQ(arena.calib_region_inds.size(), 1u);
    EXPECT_EQ(arena.calib_region_inds(1).size(), 15 * 9 * 28);

    const cube3d<double> mask = generate_image_mask(Cfg, row({0, 0, -0.02}), XMat<double>(), XMat<double>());
    ASSERT_EQ(mask.d1, 15u);
    ASSERT_EQ(mask.d2, 9u);
    ASSERT_EQ(mask.d3, 28u);
    const double thetaEdge[] = {0, 0.5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5, 0};
    for (std::uint64_t i = 1; i <= 15; ++i)
        EXPECT_NEAR(mask(i, 5, 5), thetaEdge[i - 1], 1e-12) << i;
    const double phiEdge[] = {0, 0.5, 1, 1, 1, 1, 1, 0.5, 0};
    for (std::uint64_t i = 1; i <= 9; ++i)
        EXPECT_NEAR(mask(8, i, 20), phiEdge[i - 1], 1e-12) << i;

    struct_GeneratedData gd;
    gd.Ants_Tx_Rx_Pairs = pairs({{1, 2}, {1, 3}, {2, 3}, {4, 5}, {4, 6}, {5, 6}});
    const CellArray<struct_groups> groups = Func_CalcAntennasGroups(
        gd, Cfg.Grouping.medium_center, Cfg.Grouping.medium_radius, Cfg.Grouping.symmetric_antennas_err_frac, true,
        Cfg.Grouping);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups(1).Tag, "All");
    EXPECT_EQ(groups(1).pairs.rows(), 6);
}

// DorodEruvo's registration values on signals of the demo's noise level
// (0.001 against unit signals): a still sensor stays still, a moving one (a
// new scene every frame) is detected after 2 frames and let go after 5 still
// ones; its 1-21 frame lags fit the tracker, whose threshold is 5 frames' LLR.
TEST_F(DemoProfiles, KnockKnockRegistrationDetectsTheSweep)
{
    const struct_Cfg Cfg = cfg("DorodEruvo");
    const struct_InertialRegistration& r = Cfg.InertialRegistration;
    const double pitch = 0.02, rate = Cfg.Common.AssumedFrameRate;
    const double maxLag = std::ceil(pitch / r.minVelocity * rate) + 1;
    const double minLag = std::floor(pitch / r.maxVelocity * rate);
    EXPECT_EQ(maxLag, 21);
    EXPECT_EQ(minLag, 1);
    struct_Viterbi v;
    regiViterbi_init(v, minLag, maxLag, pitch, 0, Cfg);
    EXPECT_EQ(v.state_metrics.size(), 21);
    EXPECT_EQ(v.traceback_array.rows(), 300);
    EXPECT_EQ(regiViterbi_getThreshold(1, Cfg), 10);

    std::mt19937 rng(5);
    std::normal_distribution<double> gauss;
    const auto signal = [&](double scale) {
        XMat<Cx> s(1, static_cast<Eigen::Index>(r.HashSize));
        for (Eigen::Index k = 0; k < s.size(); ++k)
            s.data()[k] = scale * Cx(gauss(rng), gauss(rng));
        return s;
    };
    const XMat<Cx> scene = signal(1);
    CellArray<struct_Buffers> buffers{regiBuff_init(r.HashSize, maxLag + 2)};
    struct_md_state md;
    double frame = 0;
    const auto push = [&](const XMat<Cx>& s) {
        regiBuff_push(buffers(1), s, ++frame, Cfg);
        intertialRegi_detectMotion(md, buffers, Cfg);
    };
    for (int n = 0; n < 8; ++n) {
        push(scene + signal(0.001));
        EXPECT_FALSE(md.isMotion) << frame;
    }
    push(signal(1));
    EXPECT_FALSE(md.isMotion);
    push(signal(1));
    EXPECT_TRUE(md.isMotion && md.startMotion);
    // The first frame at the new place still differs from the last move.
    const XMat<Cx> stop = signal(1);
    for (int n = 0; n < 5; ++n) {
        push(stop + signal(0.001));
        EXPECT_TRUE(md.isMotion) << frame;
    }
    push(stop + signal(0.001));
    EXPECT_TRUE(md.endMotion && !md.isMotion);
}

// Every post-processing stage is off in both profiles: after the initialising
// call, a frame's complex image reaches the trackers exactly as formed.
TEST_F(DemoProfiles, PostProcessingHandsTheImageOnAsFormed)
{
    std::mt19937 rng(3);
    std::normal_distribution<double> gauss;
    struct_data formed;
    cube3d<Cx> cube(4, 3, 5);
    for (Cx& v : cube)
        v = Cx(gauss(rng), gauss(rng));
    formed.images(1) = cube;
    formed.xi_grid = row({0, 0.1, 0.2, 0.3});
    formed.yi_grid = row({0, 0.1, 0.2});
    formed.zi_grid = row({1, 1.1, 1.2, 1.3, 1.4});
    for (const char* profile : {"Tracker", "DorodEruvo"}) {
        SCOPED_TRACE(profile);
        const struct_Cfg Cfg = cfg(profile);
        struct_ppState state;
        struct_data data = formed;
        ImagePostProcess(data, state, Cfg, struct_GeneratedData(), struct_C());
        for (int frame = 1; frame <= 2; ++frame) {
            data = formed;
            ImagePostProcess(data, state, Cfg, struct_GeneratedData(), struct_C());
            ASSERT_EQ(data.images.size(), 1u);
            EXPECT_TRUE(data.images(1) == cube) << frame;
            EXPECT_EQ(values(data.zi_grid), values(formed.zi_grid));
        }
    }
}

// The reset's knock-knock preparation over the DorodEruvo file: its two
// measured pairs become two sets and its depths the delay window.
TEST_F(DemoProfiles, KnockKnockResetPreparesItsPairsAndWindow)
{
    const struct_Cfg Cfg = cfg("DorodEruvo");
    struct_GeneratedData gd;
    gd.Ants_Locations = XMat<double>(4, 3, 0.0);
    for (Eigen::Index a = 0; a < 4; ++a)
        gd.Ants_Locations(a, 0) = 0.02 * static_cast<double>(a);
    gd.Ants_Tx_Rx_Pairs = XMat<double>(2, 2);
    gd.Ants_Tx_Rx_Pairs << 1, 2, 3, 4;
    struct_knockknockState state{EmptyMatrix()};
    knockKnockImaging(state, XMat<struct_avgMeasurements>(), Cfg, gd, ModelConstants(),
                      struct_indices_list_struct(EmptyMatrix()), false);
    EXPECT_EQ(gd.Knockknock.isInit, 1);
    EXPECT_EQ(values(gd.Knockknock.PairSelect.PairIndexPerSet), (V{1, 2}));
    EXPECT_NEAR(gd.Knockknock.DelayBounds(2), 0.4 / 299792458, 1e-20);
    EXPECT_EQ(state.isInit, 0);
}

// The Tracker's tracker values pass the target tracker's set-up: three slots
// follow a frame over its polar arena, a peak is born where the image has
// one; breathing and the single-target estimate leave their records cleared.
TEST_F(DemoProfiles, TrackerConfigurationSetsUpTheTrackers)
{
    const struct_Cfg Cfg = cfg("Tracker");
    const struct_Tracker& t = Cfg.Tracker;
    EXPECT_EQ(t.numTrackedTargets, 3);
    EXPECT_EQ(values(t.AssumedStainFloordB), V(6, -40));
    EXPECT_TRUE(t.UseParabolicApproximation);
    EXPECT_EQ(t.ArenaEntryExitEdges.size(), 6);

    struct_Arena arena = Cfg.Arena;
    BuildArenaParams(Cfg.Calib.SimAntsGain, arena);
    struct_data frame;
    frame.axis_type = Cfg.Arena.axis_type;
    frame.xi_grid = arena.xi_region;
    frame.yi_grid = arena.yi_region;
    frame.zi_grid = arena.zi_region;
    cube3d<Cx> cube(15, 9, 28, Cx(0.1, 0));
    cube(8, 5, 10) = Cx(0, 50); // theta and phi 0, range 1.2 m
    frame.images(1) = cube;

    struct_TrackerState state;
    ImageTargetTracker(struct_data(), state, Cfg);
    ASSERT_EQ(state.Targets.isValid.size(), 3);
    ImageTargetTracker(frame, state, Cfg);
    EXPECT_EQ(state.axis_type, 2);
    ASSERT_TRUE(state.Targets.isValid(0, 0));
    EXPECT_NEAR(state.Targets.KState[0](0, 0), 0, 1e-12);
    EXPECT_NEAR(state.Targets.KState[0](0, 2), 1.2, 1e-12);

    struct_iState iState;
    iState.imagingCounter = 1;
    const struct_BreathingState before = iState.BreathingState;
    ImageBreathingTracker(frame, iState, Cfg);
    std::vector<std::string> report;
    EXPECT_TRUE(struct_BreathingState::IsEqual(before, iState.BreathingState, report, 0));
    struct_GeneratedData gd;
    EXPECT_TRUE(isempty(std::get<0>(SingleTargetEstimator(XMat<struct_avgMeasurements>(), 0, Cfg, gd, struct_C()))));
    EXPECT_EQ(gd.SingleTargetEst.isInit, 0);
    EXPECT_FALSE(gd.FreqToTime.TimeSignalsRequired);
}

} // namespace
