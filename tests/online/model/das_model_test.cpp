// The delay-and-sum model: its reset (arena, mask, tables) and a point
// reflector imaged at its own voxel, with the tables and chunk by chunk.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/PostProcessing.h"
#include "online/model/AntennaPattern.h"
#include "online/model/PointReflector.h"
#include "online/support/RowOf.h"
#include "support/ErrorOf.h"

namespace {

using Cx = std::complex<double>;
using TestSupport::ErrorOf;
const double kDasPi = 3.141592653589793;

using OnlineTest::rowOf;

// Six antennas on a ring of 5 cm at z = 0, every pair tx <= rx, one group; an
// arena of 1 cm voxels in front of them; a one-point calibration grid.
struct Scene {
    struct_Cfg Cfg;
    struct_GeneratedData GD;
    struct_C C = ModelConstants();
    // 141 frequencies from 3 GHz to 10 GHz in 50 MHz steps; the error bounds below use this count.
    XMat<double> freqs;

    // The oversampling goes into Cfg.FreqToTime, which setFreqToTimeParams reads with freqs to
    // choose Fs and Nfft.
    explicit Scene(double oversampling = 2)
    {
        const int Na = 6;
        GD.Ants_Locations = XMat<double>(Na, 3, 0.0);
        for (int a = 0; a < Na; ++a) {
            GD.Ants_Locations(a, 0) = 0.05 * std::cos(2 * kDasPi * a / Na);
            GD.Ants_Locations(a, 1) = 0.05 * std::sin(2 * kDasPi * a / Na);
        }
        GD.ants_array.locations = GD.Ants_Locations;
        int P = 0;
        // Six antennas give 6 * 7 / 2 = 21 pairs, since each antenna also pairs with itself.
        GD.Ants_Tx_Rx_Pairs = XMat<double>(Na * (Na + 1) / 2, 2);
        for (int t = 1; t <= Na; ++t)
            for (int r = t; r <= Na; ++r) {
                GD.Ants_Tx_Rx_Pairs(P, 0) = t;
                GD.Ants_Tx_Rx_Pairs(P, 1) = r;
                ++P;
            }
        struct_groups all;
        all.Tag = "All";
        // Pair indices count from 1, as does the group cell array.
        all.org_pairs_ind = XMat<double>(P, 1);
        for (int p = 0; p < P; ++p)
            all.org_pairs_ind(p, 0) = p + 1;
        GD.groups(1) = all;

        freqs = XMat<double>(1, 141);
        for (int k = 0; k < 141; ++k)
            freqs.data()[k] = 3e9 + k * 50e6;
        Cfg.ImagingEngine = 1;
        Cfg.Common.InnerMediumEpsR = 1;
        Cfg.FreqToTime.Oversampling = oversampling;
        Cfg.FreqToTime.TimeDomainMethod = 3;
        struct_BPMWinStrcut none;
        none.name = "none";
        Cfg.FreqToTime.Window = XMat<struct_BPMWinStrcut>(1, 1, none);
        Cfg.Arena.axis_type = 1;
        // Limits of 0.10 m on each axis at 0.01 m steps give 11 points an axis, so 11 * 11 * 11 =
        // 1331 voxels.
        Cfg.Arena.axis = rowOf({-0.05, 0.05, -0.05, 0.05, 0.10, 0.20});
        Cfg.Arena.xi_res = Cfg.Arena.yi_res = Cfg.Arena.zi_res = 0.01;
        // A single grid point at (0, 0, 0.15) makes the whole arena one calibration region.
        Cfg.Calib.SimAntsGain.grid = CellArray<XMat<double>>{XMat<double>(0.0), XMat<double>(0.0), XMat<double>(0.15)};
        Cfg.DAS.normalizeImage = true;
        Cfg.DAS.wiener_factor = 0;
        // A non-zero pulse length makes the reset skip the tables, as the first test checks.
        Cfg.DAS.pulse_samples = 0;

        // The tests' error bounds divide by this Nfft, so it must be set before any image is
        // taken.
        const auto [Fs, Nfft] = setFreqToTimeParams(freqs, Cfg, false);
        GD.FreqToTime.Fs = Fs;
        GD.FreqToTime.Nfft = Nfft;
    }

    // Returns the pair count (21) as a double for the budget arithmetic.
    double P() const { return static_cast<double>(GD.Ants_Tx_Rx_Pairs.rows()); }

    // Clearing isInit turns the next Model_AlgDAS call into a reset, which rebuilds arena, mask
    // and tables in GD within the given number of kilobytes.
    void reset(double budgetKB)
    {
        Cfg.Common.voxelPreCalculateMemoryKB = budgetKB;
        GD.DASArena.isInit = 0;
        GD = &std::get<7>(Model_AlgDAS(XMat<struct_avgMeasurements>(), XMat<double>(0.0), Cfg, GD, C, 0, ""));
    }

    // The buffer of one measurement of reflectors at the given points.
    XMat<struct_avgMeasurements> measure(std::initializer_list<std::array<double, 3>> points) const
    {
        // One row per pair and one column per frequency; each reflector adds its own response.
        XMat<Cx> S(GD.Ants_Tx_Rx_Pairs.rows(), freqs.size(), Cx(0, 0));
        for (const auto& x : points)
            S += ImagingTest::pointReflector(GD.Ants_Locations, GD.Ants_Tx_Rx_Pairs, freqs, x[0], x[1], x[2]);
        struct_avgMeasurements m;
        m.S_mat = S;
        m.Freqs = freqs;
        m.Pairs = GD.Ants_Tx_Rx_Pairs;
        m.Tag = "Measurement";
        // Method 3 matches Cfg.FreqToTime.TimeDomainMethod, so the time-domain signals are built
        // the way the model expects.
        m.S_mat_td = std::get<0>(TimeDomainFromS(S, freqs, Cfg.FreqToTime.Window(1), GD.FreqToTime.Nfft, 3));
        return XMat<struct_avgMeasurements>(1, 1, m);
    }

    // The first result holds one cube per measurement, counted from 1.
    cube3d<Cx> image(const XMat<struct_avgMeasurements>& buffer)
    {
        auto result = Model_AlgDAS(buffer, XMat<double>(1.0), Cfg, GD, C, 0, "");
        return std::get<0>(result)(1);
    }

    std::size_t voxelOf(double x, double y, double z) const
    {
        return ImagingTest::voxelOf(GD.DASArena, 0.01, x, y, z);
    }
};


TEST(DasModel, ResetBuildsArenaMaskAndTablesWithinTheBudget)
{
    Scene s;
    // Four bytes per pair and voxel: 1331 * 21 * 0.004 = 111.804 KB, the cost of 16-bit index and
    // weight tables.
    const double E = 11 * 11 * 11 * s.P() * 0.004;
    s.reset(E);
    EXPECT_EQ(s.GD.DASArena.isInit, 1);
    EXPECT_EQ(s.GD.DASArena.xi_arena_vec.size(), 1331);
    EXPECT_EQ(s.GD.ImgMask.size(), 1331u);
    EXPECT_FALSE(s.GD.PathEstimator.isInterpolatorPrecalculated) << "a budget equal to E builds no tables";

    // One kilobyte over E is enough for the tables, so the budget must strictly exceed them.
    s.reset(E + 1);
    const struct_PathEstimator& PE = s.GD.PathEstimator;
    EXPECT_TRUE(PE.isInterpolatorPrecalculated);
    EXPECT_EQ(PE.idx_16bit, 1);
    EXPECT_EQ(PE.idx_low.rows(), s.P());
    EXPECT_EQ(PE.idx_low.cols(), 1331);
    EXPECT_EQ(PE.pair_to_voxel_path.Ts_pair_to_voxel.size(), 1) << "the path record is slimmed";

    // With a pulse length the reset keeps the full 21 x 1331 path record and builds no tables,
    // however large the budget.
    s.Cfg.DAS.pulse_samples = 2;
    s.reset(E + 1);
    EXPECT_FALSE(s.GD.PathEstimator.isInterpolatorPrecalculated);
    EXPECT_EQ(s.GD.PathEstimator.pair_to_voxel_path.Ts_pair_to_voxel.cols(), 1331);
}

// Tables from hand-set delays: one pair per antenna at the origin, voxels on z.
TEST(DasModel, TablesHoldTheLowerSampleAndTheWeightOfTheNext)
{
    Scene s;
    // One antenna at the origin and one monostatic pair, so every delay is simply twice the depth.
    s.GD.Ants_Locations = XMat<double>(1, 3, 0.0);
    s.GD.Ants_Tx_Rx_Pairs = XMat<double>(1, 2, 1.0);
    s.Cfg.Arena.axis = rowOf({0, 0, 0, 0, 0, 0.02});
    // At Fs = c / 2 the round trip of depth z adds 2z / c * Fs = z samples to the 1-based
    // position.
    s.GD.FreqToTime.Fs = s.C.Vacuum_Velocity / 2; // a metre of range is one sample
    s.GD.FreqToTime.Nfft = 1.01;
    s.Cfg.Arena.zi_res = 0.01;
    s.reset(1e6);
    const struct_PathEstimator& PE = s.GD.PathEstimator;
    ASSERT_EQ(PE.idx_low.size(), 3);
    // Positions 1, 1.01 and 1.02, the last held at Nfft 1.01.
    EXPECT_EQ(PE.idx_low.data()[0], 1);
    EXPECT_EQ(PE.slope.data()[0], 0);
    // The 0.01 past sample 1 becomes trunc(0.01 * 65536) = 655.
    EXPECT_EQ(PE.slope.data()[1], static_cast<unsigned short>(std::trunc((1.01 - 1) * 65536)));
    EXPECT_EQ(PE.slope.data()[2], PE.slope.data()[1]);

    // Now the voxel at 0.02 lands at 1 + 0.99999 = 1.99999 and Nfft 4 does not cap it: the lower
    // sample stays 1 and trunc(0.99999 * 65536) = 65535.
    s.GD.FreqToTime.Fs = s.C.Vacuum_Velocity / 2 * 0.99999 / 0.02;
    s.GD.FreqToTime.Nfft = 4;
    s.reset(1e6);
    EXPECT_EQ(PE.idx_low.data()[2], 1);
    EXPECT_EQ(PE.slope.data()[2], 65535);
}

TEST(DasModel, IndicesOf16BitsAreRequired)
{
    Scene s;
    s.GD.Ants_Locations = XMat<double>(1, 3, 0.0);
    // 64 monostatic pairs and one voxel at z = 1 make the last pair's index the largest in the
    // table.
    s.GD.Ants_Tx_Rx_Pairs = XMat<double>(64, 2, 1.0);
    s.Cfg.Arena.axis = rowOf({0, 0, 0, 0, 1.0, 1.0});
    s.GD.FreqToTime.Nfft = 4096;
    // Position 1 + 1023.5 = 1024.5 has lower sample 1024, so pair 64 indexes 64 + 1023 * 64 =
    // 65536, one past what 16 bits hold.
    s.GD.FreqToTime.Fs = 1023.5 * s.C.Vacuum_Velocity / 2;
    EXPECT_EQ(ErrorOf([&] { s.reset(1e6); }), "All doubles in idx_low should be less then 2^16");
    // Position 1023.9 gives lower sample 1023 and index 65472, which fits.
    s.GD.FreqToTime.Fs = 1022.9 * s.C.Vacuum_Velocity / 2;
    s.reset(1e6);
    EXPECT_EQ(s.GD.PathEstimator.idx_low.data()[63], 64 + 1022 * 64);
}

TEST(DasModel, PointReflectorImagesAtItsVoxelWithTablesAndByChunks)
{
    Scene s;
    const double x0 = 0.02, y0 = -0.01, z0 = 0.15;
    const auto buffer = s.measure({{x0, y0, z0}});
    const double E = 1331 * s.P() * 0.004;

    s.reset(E + 1);
    ASSERT_TRUE(s.GD.PathEstimator.isInterpolatorPrecalculated);
    const cube3d<Cx> tables = s.image(buffer);
    // Far below E, so the model images the voxels chunk by chunk from the path record.
    s.reset(10); // 43 voxels a chunk
    ASSERT_FALSE(s.GD.PathEstimator.isInterpolatorPrecalculated);
    const cube3d<Cx> chunks = s.image(buffer);

    EXPECT_EQ(ImagingTest::largestVoxel(tables), s.voxelOf(x0, y0, z0));
    EXPECT_EQ(ImagingTest::largestVoxel(chunks), s.voxelOf(x0, y0, z0));
    // Equal up to the 1/65536 weights: each sample moves by less than a step of
    // the signal, which is at most twice its peak F/Nfft.
    const double bound = 2 * 141 / s.GD.FreqToTime.Nfft / 65536;
    for (std::size_t v = 0; v < tables.size(); ++v)
        ASSERT_LE(std::abs(tables[v] - chunks[v]), bound) << "voxel " << v;
}

TEST(DasModel, ReflectorOffTheAxisPeaksAtItsOwnVoxel)
{
    // Oversampling 8 samples the time signal more finely for reflectors away from the z axis.
    Scene s(8);
    s.reset(1e6);
    for (const auto& p : {std::array<double, 3>{-0.04, 0.03, 0.12}, std::array<double, 3>{0.03, 0.04, 0.18}}) {
        const cube3d<Cx> image = s.image(s.measure({p}));
        EXPECT_EQ(ImagingTest::largestVoxel(image), s.voxelOf(p[0], p[1], p[2]));
    }
}

// The tables reach Nfft; a signal cut shorter holds its last sample, as the
// chunked path does.
// Several calibration regions: each region's voxels are imaged from the
// measurement calibrated toward that region's point.
TEST(DasModel, EachRegionImagesFromItsOwnCalibration)
{
    Scene one, two;
    for (Scene* s : {&one, &two}) {
        const Eigen::Index Na = s->GD.Ants_Locations.rows();
        // Every antenna gets the unit x, y and z axes as its orientation vectors.
        s->GD.ants_array.xa_vecn = XMat<double>(Na, 3, 0.0);
        s->GD.ants_array.ya_vecn = XMat<double>(Na, 3, 0.0);
        s->GD.ants_array.za_vecn = XMat<double>(Na, 3, 0.0);
        s->GD.ants_array.xa_vecn.col(0).setOnes();
        s->GD.ants_array.ya_vecn.col(1).setOnes();
        s->GD.ants_array.za_vecn.col(2).setOnes();
    }
    // Two grid points, at z = 0.12 and 0.18 on the axis, split the arena into two regions.
    two.Cfg.Calib.SimAntsGain.grid(3) = rowOf({0.12, 0.18});
    two.Cfg.Calib.SimAntsGain.wienerfilter_snr_db = 20;
    // Several regions image chunk by chunk: the single region does so too here.
    one.reset(10);
    two.reset(10);
    ASSERT_EQ(two.GD.DASArena.region_loc.rows(), 2);
    // Both scenes share the same antennas and pairs, so one scene's measurement serves the other.
    const auto buffer = one.measure({{0.01, 0.0, 0.16}});

    // Patterns that cannot calibrate: every region sees the measurement as it is.
    const cube3d<Cx> plain = one.image(buffer);
    const cube3d<Cx> regions = two.image(buffer);
    for (std::size_t v = 0; v < plain.size(); ++v)
        ASSERT_NEAR(std::abs(plain[v] - regions[v]), 0, 1e-12 * std::abs(plain[v]) + 1e-15) << v;

    // Giving region 1 a gain pattern makes the calibration change the measurement, unlike the
    // patterns used for the plain image above.
    two.GD.Ant_sim_calib.ant_gain_sim_mat(1) = ImagingTest::pattern(rowOf({3e9, 10e9}));
    const cube3d<Cx> calibrated = two.image(buffer);
    // For each region the measurement is calibrated toward that region's point and imaged with the
    // single-region scene; the voxels of that region must match the several-region image.
    for (double r : {1.0, 2.0}) {
        const struct_avgMeasurements& m = buffer(1);
        auto toward = buffer;
        toward(1).S_mat = CalibrateAntForRegion(two.Cfg.Calib.SimAntsGain, m.S_mat, two.P(), two.GD.Ant_sim_calib,
                                                two.GD.DASArena.region_loc, r, m.Freqs, two.Cfg, two.GD, two.C);
        toward(1).S_mat_td = std::get<0>(
            TimeDomainFromS(toward(1).S_mat, m.Freqs, one.Cfg.FreqToTime.Window(1), one.GD.FreqToTime.Nfft, 3));
        const cube3d<Cx> want = one.image(toward);
        const XMat<double>& inds = two.GD.DASArena.calib_region_inds(static_cast<std::size_t>(r));
        ASSERT_GT(inds.size(), 0);
        bool differs = false;
        for (Eigen::Index k = 0; k < inds.size(); ++k) {
            // Region voxel indices count from 1.
            const auto v = static_cast<std::size_t>(inds.coeff(k)) - 1;
            ASSERT_NEAR(std::abs(calibrated[v] - want[v]), 0, 1e-12 * std::abs(want[v]) + 1e-15) << r << " " << v;
            differs = differs || std::abs(calibrated[v] - plain[v]) > 1e-6 * std::abs(plain[v]);
        }
        // Guards the match above: had the calibration left the region untouched, matching the
        // plain image would prove nothing.
        EXPECT_TRUE(differs) << "the calibration changes region " << r;
    }
}

TEST(DasModel, TablesOverAShorterSignalGiveTheChunkedImage)
{
    Scene s;
    auto buffer = s.measure({{0.0, 0.0, 0.2}});
    struct_avgMeasurements& m = buffer(1);
    // Keeps the first 40 time samples of each pair, fewer than Nfft.
    m.S_mat_td = XMat<Cx>(m.S_mat_td.leftCols(40));
    s.reset(1e6);
    const cube3d<Cx> tables = s.image(buffer);
    s.reset(10);
    const cube3d<Cx> chunks = s.image(buffer);
    for (std::size_t v = 0; v < tables.size(); ++v)
        ASSERT_LE(std::abs(tables[v] - chunks[v]), 2 * 141 / s.GD.FreqToTime.Nfft / 65536) << "voxel " << v;
}

// Validation rows and the gain normaliser ride along with the tables' blocks.
TEST(DasModel, TablesAndChunksAgreeWithValidationAndGainNormaliser)
{
    for (const bool gain : {false, true}) {
        SCOPED_TRACE(gain ? "gain normaliser" : "validation");
        Scene s;
        s.Cfg.Common.flag_inside_cup_validation = true;
        s.Cfg.DAS.pathLossComp_Mode = gain ? 1 : 0;
        s.Cfg.DAS.wiener_factor = 0.5;
        // Limits of 0.3 m at 0.01 m steps give 61 * 61 = 3721 voxels a layer, over 11 layers.
        s.Cfg.Arena.axis = rowOf({-0.3, 0.3, -0.3, 0.3, 0.10, 0.20}); // 3721 voxels a layer: two blocks
        const auto buffer = s.measure({{0.1, -0.2, 0.12}});
        s.reset(1e6);
        ASSERT_TRUE(s.GD.PathEstimator.isInterpolatorPrecalculated);
        const cube3d<Cx> tables = s.image(buffer);
        s.reset(10);
        const cube3d<Cx> chunks = s.image(buffer);
        EXPECT_EQ(ImagingTest::largestVoxel(tables), s.voxelOf(0.1, -0.2, 0.12));
        for (std::size_t v = 0; v < tables.size(); ++v)
            ASSERT_LE(std::abs(tables[v] - chunks[v]), 2 * 141 / s.GD.FreqToTime.Nfft / 65536) << "voxel " << v;
    }
}

TEST(DasModel, FrameModeRefusals)
{
    Scene s;
    s.reset(1e6);
    auto buffer = s.measure({{0.0, 0.0, 0.15}});
    // Set after the reset, so the frame call itself checks the budget.
    s.Cfg.Common.voxelPreCalculateMemoryKB = 0;
    EXPECT_EQ(ErrorOf([&] { s.image(buffer); }),
              "Model_AlgDAS: Cfg.Common.voxelPreCalculateMemoryKB must be a positive number of kilobytes");
    s.Cfg.Common.voxelPreCalculateMemoryKB = 1e6;
    buffer(1).S_mat_td = XMat<Cx>();
    EXPECT_EQ(ErrorOf([&] { s.image(buffer); }), "Model_AlgDAS: the measurement holds no time-domain signals");
    // Three rows against 21 pairs.
    buffer(1).S_mat_td = XMat<Cx>(3, 10, Cx(1, 0));
    EXPECT_EQ(ErrorOf([&] { s.image(buffer); }),
              "Model_AlgDAS: the time-domain signals need one row per antenna pair");
}

TEST(DasModel, AResetCallReturnsEmptyResultsAndMarksTheArenaReady)
{
    Scene s;
    s.Cfg.Common.voxelPreCalculateMemoryKB = 1e6;
    s.GD.DASArena.isInit = 0;
    // isInit is clear, so even with a real measurement this call only resets.
    auto result = Model_AlgDAS(s.measure({{0.0, 0.0, 0.15}}), XMat<double>(1.0), s.Cfg, s.GD, s.C, 0, "");
    EXPECT_TRUE(std::get<0>(result).empty());
    EXPECT_TRUE(std::get<1>(result).empty());
    EXPECT_EQ(std::get<2>(result).size(), 0);
    EXPECT_EQ(std::get<5>(result).size(), 0u);
    // The eighth result refers to the GD handed in, not to a copy.
    EXPECT_EQ(&std::get<7>(result), &s.GD);
    EXPECT_EQ(s.GD.DASArena.isInit, 1);
}

} // namespace

// An arena large enough that a frame's tables pass is spread over the engine's
// workers (21 pairs x 51 005 voxels): every block lands in its own voxels, as
// the chunked pass (one thread) images them.
TEST(DasModel, ALargeArenaSpreadOverTheWorkersImagesAsTheChunks)
{
    Scene s;
    s.Cfg.Common.flag_inside_cup_validation = true;
    s.Cfg.DAS.pathLossComp_Mode = 1;
    s.Cfg.DAS.wiener_factor = 0.5;
    // 101 * 101 voxels a layer over 5 layers gives 51005 voxels.
    s.Cfg.Arena.axis = rowOf({-0.5, 0.5, -0.5, 0.5, 0.10, 0.14});
    const auto buffer = s.measure({{0.3, -0.2, 0.12}, {-0.4, 0.1, 0.11}});
    s.reset(1e7);
    ASSERT_TRUE(s.GD.PathEstimator.isInterpolatorPrecalculated);
    // 21 * 51005 = 1071105, above 1 << 20 = 1048576.
    ASSERT_GE(s.P() * static_cast<double>(s.GD.DASArena.xi_arena_vec.size()), 1 << 20);
    const cube3d<Cx> tables = s.image(buffer);
    s.reset(10);
    const cube3d<Cx> chunks = s.image(buffer);
    ASSERT_EQ(tables.size(), chunks.size());
    EXPECT_EQ(ImagingTest::largestVoxel(tables), ImagingTest::largestVoxel(chunks));
    for (std::size_t v = 0; v < tables.size(); ++v)
        ASSERT_LE(std::abs(tables[v] - chunks[v]), 2 * 141 / s.GD.FreqToTime.Nfft / 65536) << "voxel " << v;
}
