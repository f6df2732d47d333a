/*
 * Checks the delay-and-sum imaging model on small scenes from the pipeline fixture. It covers
 * sampling of time signals at fractional delays, agreement between the chunked, threaded and
 * general code paths, refusals of unsupported settings, and path-loss weighting. Expected voxels
 * are rebuilt by hand from the scene's time signals and delays: a delay d is read at 1-based
 * position d + 1, interpolating linearly between neighbouring samples. Tests that change the
 * worker count leave it at 0 when they end.
 */
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/pipeline_fixture.h"

namespace Xalgo {
namespace {

using PipelineTest::MaxRelativeDifference;
using PipelineTest::Scene;

TEST(SignalSampling, InterpolatesInsideTheRowAndGivesZeroOutside)
{
    XMatC s(1, 3);
    s << Cplx(1, 0), Cplx(3, 1), Cplx(5, 1);
    // Positions are 1-based: 2.25 lies a quarter of the way from 3+1i to 5+1i, giving 3.5+1i,
    // while 0.5 and 3.5 fall outside 1..3 and NaN has no place, so all three give 0.
    const XMatC v = Func_CalcSignalValueInTime_AllPairs(s, RowOf({2.25, 2, 3, 0.5, 3.5, NAN}), true);
    EXPECT_EQ(v(0), Cplx(3.5, 1));
    EXPECT_EQ(v(1), Cplx(3, 1));
    EXPECT_EQ(v(2), Cplx(5, 1));
    for (int k = 3; k < 6; ++k)
        EXPECT_EQ(v(k), Cplx(0, 0)) << k;
}

TEST(DelayAndSum, ChunksGiveTheSingleChunkImage)
{
    Scene scene(4, 5, 2, 1);
    scene.Prepare();
    const CubeC tables = scene.Image();
    ASSERT_EQ(tables.size(), 10u);
    for (double chunk : {4.0, 3.0, 10.0, 1.0}) {
        SCOPED_TRACE(chunk);
        // Every chunk size, including 1 and one larger than the 10 voxels, must reproduce the
        // image to within 1e-12 relative.
        scene.cfg.DAS.voxelThreshold = chunk;
        EXPECT_LT(MaxRelativeDifference(scene.Image(), tables), 1e-12);
    }
}

// Brute force: every voxel of a group of four of the six pairs, sampled
// one sample late (a delay d is read at position d + 1).
TEST(DelayAndSum, UnitWeightVoxelIsTheGroupMeanOverTheGains)
{
    Scene scene(4, 3, 2, 2);
    // Only pairs 1, 2, 4 and 6 form the group; the loop below uses their 0-based rows 0, 1, 3 and
    // 5.
    scene.data.groups[0].org_pairs_ind = RowOf({1, 2, 4, 6});
    scene.Prepare();
    const XMatC T = scene.TimeSignals();
    const XMatD& Ts = scene.data.DASArena.pair_to_voxel_path.Ts_pair_to_voxel;
    const CubeC image = scene.Image();
    for (Eigen::Index v = 0; v < Ts.cols(); ++v) {
        Cplx sum = 0;
        for (int p : {0, 1, 3, 5}) {
            const double pos = Ts(p, v) + 1;
            const auto lo = static_cast<Eigen::Index>(pos);
            // Since pos is 1-based, 0-based columns lo - 1 and lo hold positions lo and lo + 1, so
            // this line interpolates linearly at pos.
            sum += T(p, lo - 1) + (T(p, lo) - T(p, lo - 1)) * (pos - static_cast<double>(lo));
        }
        EXPECT_LT(std::abs(image[static_cast<std::size_t>(v)] - 4.0 * sum / 4.0), 1e-12 * std::abs(sum)) << v;
    }
}

// Hand-made delays of one pair: below 1, inside, just past Nfft - 1, at and
// beyond Nfft; the tables and the general branch agree.
TEST(DelayAndSum, OnlyDelaysFromOneToNfftMinusOneCount)
{
    Scene scene(2, 5, 1, 1);
    const double N = scene.data.FreqToTime.Nfft;
    struct_pair_to_voxel_path& path = scene.data.DASArena.pair_to_voxel_path;
    // Of these delays only 1.25 lies between 1 and Nfft - 1, and it is read at position 2.25,
    // which gives the expected value below.
    path.Ts_pair_to_voxel = RowOf({0.5, 1.25, N - 0.5, N, N + 3});
    path.est_gain_to_point = XMatD::Ones(1, 5);
    path.inside_cup_validation_mat = XMatD::Ones(1, 5);
    CalcDelayInterpolationTables(scene.cfg, scene.data);
    const XMatC T = scene.TimeSignals();
    const Cplx expected = T(0, 1) + (T(0, 2) - T(0, 1)) * 0.25;
    const CubeC withTables = scene.Image();
    // Emptying idx_low drops the precomputed tables, so the same call takes the general branch.
    scene.data.DASArena.idx_low.resize(0, 0);
    const CubeC general = scene.Image();
    for (const CubeC& image : {withTables, general}) {
        EXPECT_EQ(image[0], Cplx(0, 0));
        EXPECT_LT(std::abs(image[1] - expected), 1e-14);
        for (int v = 2; v < 5; ++v)
            EXPECT_EQ(image[static_cast<std::size_t>(v)], Cplx(0, 0)) << v;
    }
}

TEST(DelayAndSum, PulseWidthSumsItsShiftsAndTakesTheRoot)
{
    Scene scene(2, 1, 1, 1);
    struct_pair_to_voxel_path& path = scene.data.DASArena.pair_to_voxel_path;
    path.Ts_pair_to_voxel = RowOf({20});
    path.est_gain_to_point = RowOf({1});
    const XMatC T = scene.TimeSignals();
    struct Case {
        double W;
        std::vector<double> shifts;
    };
    // The samples are centred on 21 (delay 20 plus one): width 2 reads three whole shifts, width 3
    // reads four half-way shifts, and width 0 reads one sample with no root.
    for (const Case& c : {Case{2, {-1, 0, 1}}, Case{3, {-1.5, -0.5, 0.5, 1.5}}, Case{0, {0}}}) {
        SCOPED_TRACE(c.W);
        scene.cfg.DAS.pulse_samples = c.W;
        Cplx sum = 0;
        for (double s : c.shifts)
            sum += Func_CalcSignalValueInTime_AllPairs(T, RowOf({21 + s}), true)(0);
        const double n = static_cast<double>(c.shifts.size());
        // For a positive width the voxel is the square root of the mean of the shifted samples.
        const Cplx expected = c.W > 0 ? std::sqrt(sum / n) : sum;
        EXPECT_LT(std::abs(scene.Image()[0] - expected), 1e-12 * std::abs(expected));
    }
}

TEST(DelayAndSum, ImageDoesNotDependOnTheWorkerCount)
{
    Scene scene(8, 20, 20, 25);
    scene.Prepare();
    SetDasWorkerCount(1);
    const CubeC one = scene.Image();
    for (unsigned workers : {2u, 3u, 0u}) {
        SetDasWorkerCount(workers);
        const CubeC many = scene.Image();
        ASSERT_EQ(many.size(), one.size());
        // Images must match bit for bit, not just within a tolerance, and a count of 0 is compared
        // alongside the explicit counts.
        EXPECT_TRUE(std::equal(one.begin(), one.end(), many.begin())) << workers;
    }
    SetDasWorkerCount(0);
}

TEST(DelayAndSum, Refusals)
{
    Scene scene(2, 2, 1, 1);
    for (double bad : {0.0, -3.0, 2.5, std::numeric_limits<double>::quiet_NaN()}) {
        scene.cfg.DAS.voxelThreshold = bad;
        // Only a phrase of the thrown text is checked, so a value passes if its message contains
        // that phrase anywhere.
        EXPECT_NE(ThrownText([&] { scene.Image(); }).find("DAS.voxelThreshold must be a whole number"),
                  std::string::npos)
            << bad;
    }
    scene.cfg.DAS.voxelThreshold = 1;
    scene.cfg.DAS.flag_use_coherent_factor = 1;
    EXPECT_XALGO_FAILS(scene.Image(), "Not supported currently");
    scene.cfg.DAS.flag_use_coherent_factor = 0;

    Scene regions = scene;
    // Two calibration points with a second region are refused by this model.
    regions.data.DASArena.region_loc = XMatD::Zero(2, 3);
    regions.data.DASArena.calib_region_inds(2) = RowOf({1});
    EXPECT_XALGO_FAILS(regions.Image(), "This mode is not supported in current Zevide2d imp");

    Scene groups = scene;
    // A copy first: growing the list moves the element a reference would name.
    const auto first = groups.data.groups[0];
    groups.data.groups(2) = first;
    EXPECT_XALGO_FAILS(groups.Image(), "Can't convert a matrix with more than one element to scalar");
}

// Path-loss weighting over hand-made gains of three pairs at two voxels, read
// at whole delays. Inversion factor 2 and a 20 dB limit make the weight of a
// gain g min(10, 1/g^2), 0 where g is 0: voxel 1's gains 0.5, 0.1, 0 weigh 4,
// 10 (limited from 100), 0; voxel 2's 2, 1, 0.25 weigh 0.25, 1, 10 (limited
// from 16). Voxel 1 has two usable pairs, voxel 2 three. A voxel is then
// 3 (pairs in the group) x sum(w x sample) / sum(w x g).
TEST(DelayAndSum, PathLossWeightingInvertsTheGainsUpToTheLimit)
{
    Scene scene(3, 2, 1, 1);
    struct_pair_to_voxel_path& path = scene.data.DASArena.pair_to_voxel_path;
    path.Ts_pair_to_voxel.resize(3, 2);
    path.Ts_pair_to_voxel << 10, 20, 12, 25, 14, 30;
    path.est_gain_to_point.resize(3, 2);
    path.est_gain_to_point << 0.5, 2, 0.1, 1, 0, 0.25;
    path.inside_cup_validation_mat = XMatD::Ones(3, 2);
    scene.cfg.DAS.pathLossComp_InversionFactor = 2;
    scene.cfg.DAS.pathLossComp_GainLimit_dB = 20;
    const XMatC T = scene.TimeSignals();
    const XMatD& Ts = path.Ts_pair_to_voxel;
    const XMatD& gains = path.est_gain_to_point;

    struct Case {
        const char* name;
        double mode;
        bool rayTracer;
        double threshold;
        std::vector<double> weights;  // pair by pair, voxel 1 then voxel 2
        bool voxel1Valid;
    };
    const Case cases[] = {
        {"weighted", -1, false, 2, {4, 10, 0, 0.25, 1, 10}, true},
        {"too few usable pairs at voxel 1", -1, false, 3, {4, 10, 0, 0.25, 1, 10}, false},
        {"mode 0: unit weights", 0, false, 3, {1, 1, 1, 1, 1, 1}, true},
        {"ray tracer: unit weights", -1, true, 3, {1, 1, 1, 1, 1, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.cfg.DAS.pathLossComp_Mode = c.mode;
        scene.cfg.RayParams.RayTracerEnable = c.rayTracer;
        scene.cfg.DAS.NumberOfPairsThreshold = c.threshold;
        const CubeC image = scene.Image();
        ASSERT_EQ(image.size(), 2u);
        for (Eigen::Index v = 0; v < 2; ++v) {
            Cplx a = 0;
            double d = 0;
            for (Eigen::Index p = 0; p < 3; ++p) {
                const double w = c.weights[static_cast<std::size_t>(3 * v + p)];
                a += w * T(p, static_cast<Eigen::Index>(Ts(p, v)));
                d += w * gains(p, v);
            }
            // When voxel 1 is invalid the tolerance still uses 3a/d, so it stays above zero even
            // where the expected value is 0.
            const Cplx expected = v == 0 && !c.voxel1Valid ? Cplx(0, 0) : 3.0 * a / d;
            EXPECT_LT(std::abs(image[static_cast<std::size_t>(v)] - expected), 1e-12 * std::abs(3.0 * a / d)) << v;
        }
    }
}

TEST(DelayAndSum, EmptyRegionGivesNotANumber)
{
    Scene scene(2, 2, 1, 1);
    scene.data.DASArena.calib_region_inds[0].resize(1, 0);
    const CubeC image = scene.Image();
    // A region with no voxels leaves the voxel as NaN rather than 0.
    EXPECT_TRUE(std::isnan(image[0].real()));
}

TEST(DelayAndSum, TheFramesOfASessionShareItsThreadsAndImageAsAlone)
{
    Scene scene(8, 20, 20, 25);
    scene.Prepare();
    SetDasWorkerCount(1);
    const CubeC alone = scene.Image();
    SetDasWorkerCount(4);
    // One workspace is reused for three frames. Its pool must have started one fewer thread than
    // the lesser of 4 and the usable processors, because the caller acts as the remaining worker,
    // and each frame must equal the single-worker image exactly.
    FrameWorkspace workspace;
    for (int frame = 0; frame < 3; ++frame) {
        const CubeC image =
            std::get<0>(Model_AlgDAS(scene.S, scene.freqs, scene.cfg, scene.data, scene.constants, 0.0, workspace))[0];
        EXPECT_TRUE(image == alone) << frame;
        EXPECT_EQ(workspace.pool.started(), std::min(4u, Korvat::Infra::WorkerPool::usableProcessors()) - 1) << frame;
    }
    SetDasWorkerCount(0);
}

// The process's affinity narrowed to its first two processors while it
// lives (this thread's, which every thread started under it inherits).
class TwoProcessors {
public:
    TwoProcessors()
    {
        CPU_ZERO(&saved_);
        // The affinity is left alone when it cannot be read or allows fewer than three processors,
        // since narrowing to two would change nothing; narrowed_ then stays false.
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0 || CPU_COUNT(&saved_) < 3)
            return;
        cpu_set_t two;
        CPU_ZERO(&two);
        // Keeps the first two processors present in the saved set, which need not be processors 0
        // and 1.
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &two);
                ++kept;
            }
        narrowed_ = sched_setaffinity(0, sizeof two, &two) == 0;
    }
    ~TwoProcessors()
    {
        // Restores the saved set only if this object changed it.
        if (narrowed_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    // Copies are forbidden, so only one destructor restores the saved set.
    TwoProcessors(const TwoProcessors&) = delete;
    TwoProcessors& operator=(const TwoProcessors&) = delete;
    bool narrowed() const { return narrowed_; }

private:
    cpu_set_t saved_;
    bool narrowed_ = false;
};

// A session made under a two-processor affinity images with one worker
// beside the caller, however many processors the machine has.
TEST(DelayAndSum, ASessionsThreadsAreBoundByTheProcessorsItMayRunOn)
{
    Scene scene(8, 20, 20, 25);
    scene.Prepare();
    SetDasWorkerCount(1);
    const CubeC alone = scene.Image();
    // The reference image is taken with one worker before the affinity narrows; the count is then
    // reset to 0 for the session.
    SetDasWorkerCount(0);
    const TwoProcessors affinity;
    if (!affinity.narrowed())
        GTEST_SKIP() << "the process may run on fewer than 3 processors: nothing to narrow";
    FrameWorkspace workspace;
    for (int frame = 0; frame < 2; ++frame) {
        const CubeC image =
            std::get<0>(Model_AlgDAS(scene.S, scene.freqs, scene.cfg, scene.data, scene.constants, 0.0, workspace))[0];
        EXPECT_TRUE(image == alone) << frame;
        // Two processors give the caller plus one started thread.
        EXPECT_EQ(workspace.pool.started(), 1u) << frame;
    }
}

}  // namespace
}  // namespace Xalgo

namespace Xalgo {
namespace {

TEST(Pipelines, TwoMeasurementRecordsFailEveryPipeline)
{
    PipelineTest::Scene scene(2, 2, 1, 1);
    // Two measurement records in a 2x1 matrix, each holding the scene's signals and frequencies.
    XMat<struct_Measurements> m(2, 1);
    for (Eigen::Index k = 0; k < 2; ++k) {
        m(k).Tag = "Measurement";
        m(k).S_mat = scene.S;
        m(k).Freqs = scene.freqs;
    }
    scene.cfg.Common.KeepMeasurements = true;
    scene.cfg.FreqToTime.Oversampling = 1;
    struct_ppState pp;
    const char* text = "Imaging more than one measurement not supported.";
    // The same message is expected from all three pipelines.
    EXPECT_XALGO_FAILS(LeanDAS(m, scene.cfg, scene.data, scene.constants), text);
    EXPECT_XALGO_FAILS(LeanRadar(m, scene.cfg, scene.data, scene.constants, pp), text);
    EXPECT_XALGO_FAILS(LeanDASPipes(m, scene.cfg, scene.data, scene.constants), text);
}

}  // namespace
}  // namespace Xalgo
