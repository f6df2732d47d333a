/*
 * These tests drive an ImagingBlock through the BlockTest fixture and check what ProcessDirtyState
 * builds in generatedData: the antenna, frequency-to-time, pair, calibration and delay tables from
 * the demo folder, the radar tables from sensor profiles, and how rebuilds restart the warm-up
 * counter. The last test calls CalcDelayInterpolationTables directly on a hand-filled
 * struct_GeneratedData.
 */
#include "algo/block_fixture.h"

#include <cmath>

#include "Core/Algo/Source/ImagingDatabase.h"
#include "Core/Algo/Source/SignalChain.h"

namespace Xalgo {
namespace {

using PipelineStandIns::TheLog;

using SetupTest = BlockTest;

TEST_F(SetupTest, DemoFolderBuildsTheImagingDatabase)
{
    SetUpBlock();
    block->ProcessDirtyState();
    const struct_GeneratedData& g = block->generatedData;

    ASSERT_EQ(g.Ants_Locations.rows(), 23);
    for (int a = 1; a <= 23; ++a) {
        const DemoSettings::Point p = DemoSettings::AntennaPosition(a);
        EXPECT_EQ(g.Ants_Locations(a - 1, 0), p.x) << a;
        EXPECT_EQ(g.Ants_Locations(a - 1, 1), p.y) << a;
        EXPECT_EQ(g.Ants_Locations(a - 1, 2), 0.0) << a;
    }
    XMat<double> freqRow(1, freqs.size());
    for (std::size_t k = 0; k < freqs.size(); ++k)
        freqRow(static_cast<Eigen::Index>(k)) = freqs[k];
    // Expected Fs and Nfft are recomputed from the fixture's own frequency list with the same
    // function, so the test only checks that the block stored them.
    const auto [Fs, Nfft] = setFreqToTimeParams(freqRow, block->cfg, false);
    EXPECT_TRUE(g.FreqToTime.valid);
    EXPECT_EQ(g.FreqToTime.Nfft, Nfft);
    EXPECT_EQ(g.FreqToTime.Fs, Fs);

    ASSERT_EQ(g.groups.size(), 1u);
    XMat<double> rows(3, 2);
    // The comma initializer fills row by row, giving the pairs (1,2), (1,3) and (2,3).
    rows << 1, 2, 1, 3, 2, 3;
    EXPECT_TRUE(MatEq(g.groups[0].pairs, rows));
    EXPECT_TRUE(MatEq(g.Ants_Tx_Rx_Pairs, rows));

    // The demo pattern gives every pair and frequency one common phase.
    const XMat<std::complex<double>>& c = g.Ant_sim_calib.CalibFactorPerRegion;
    ASSERT_EQ(c.rows(), 3);
    ASSERT_EQ(c.cols(), 41);
    const double phase = std::arg(c(0));
    for (Eigen::Index k = 0; k < c.size(); ++k) {
        EXPECT_GT(std::abs(c(k)), 0.0);
        // std::remainder wraps each phase difference into [-pi, pi], so phases that differ by a
        // whole turn still count as equal.
        EXPECT_NEAR(std::remainder(std::arg(c(k)) - phase, 2 * M_PI), 0.0, 1e-9) << k;
    }

    // The calibration region holds every voxel; its delay tables address
    // the pairs x Nfft samples.
    const struct_DASArena& arena = g.DASArena;
    // 7 * 7 * 6 = 294 voxels, one column per voxel in each pair's row.
    EXPECT_EQ(arena.calib_region_inds[0].cols(), 7 * 7 * 6);
    EXPECT_EQ(arena.idx_low.rows(), 3);
    EXPECT_EQ(arena.idx_low.cols(), 7 * 7 * 6);
    EXPECT_GE(arena.idx_low.minCoeff(), 1.0);
    // Indices are 1-based into a pairs x Nfft buffer, so they lie in 1 .. 3 * Nfft.
    EXPECT_LE(arena.idx_hi.maxCoeff(), 3 * g.FreqToTime.Nfft);
    // No shorted-calibration file: ones from 12.5 MHz to 12 GHz.
    ASSERT_EQ(g.Ports_Calibration.S_shorted.cols(), 960);
    EXPECT_TRUE(g.Ports_Calibration.S_shorted.isOnes());
    EXPECT_DOUBLE_EQ(g.Ports_Calibration.freqs_shorted(0), 1.25e7);
    EXPECT_DOUBLE_EQ(g.Ports_Calibration.freqs_shorted(1), 2.5e7);
    EXPECT_DOUBLE_EQ(g.Ports_Calibration.freqs_shorted(959), 1.2e10);
    EXPECT_EQ(TheLog().calls["SingleTargetEstimator.rebuild"], 1);
    // Only sensor profiles call the radar combiner's init, as the next test shows.
    EXPECT_EQ(TheLog().calls["ImagingCombiner_Radar.init"], 0);
}

TEST_F(SetupTest, SensorProfilesFillTheRadarTables)
{
    SetUpBlock("Sensor");
    block->ProcessDirtyState();
    EXPECT_EQ(TheLog().calls["ImagingCombiner_Radar.init"], 1);
    EXPECT_EQ(block->generatedData.Radar.win.rows(), 3);
    EXPECT_EQ(block->generatedData.Ant_sim_calib.CalibFactorPerRegion.rows(), 3);
}

TEST_F(SetupTest, WarmUpAfterEveryRebuild)
{
    SetUpBlock();
    auto resets = [] { return TheLog().calls["ImagePostProcess.init"]; };
    block->ProcessDirtyState();
    EXPECT_EQ(resets(), 1);
    // The first rebuild resets post-processing and leaves 19 calls of warm-up. Call 21 resets
    // again and leaves the counter idle.
    EXPECT_EQ(block->warmUpCounter, 19);
    for (int call = 2; call <= 20; ++call)
        block->ProcessDirtyState();
    EXPECT_EQ(resets(), 1);
    block->ProcessDirtyState();  // call 21
    EXPECT_EQ(resets(), 2);
    EXPECT_EQ(block->warmUpCounter, ImagingBlock::kWarmUpIdle);
    block->ProcessDirtyState();
    // Changing the threshold neither rebuilds nor restarts the warm-up.
    block->setThreshold(0.3);
    block->ProcessDirtyState();
    EXPECT_EQ(resets(), 2);
    EXPECT_EQ(TheLog().calls["SingleTargetEstimator.rebuild"], 1);

    // A setter in the middle of a warm-up starts it again.
    block->SetDirtyFlag();
    block->ProcessDirtyState();
    for (int call = 0; call < 5; ++call)
        block->ProcessDirtyState();
    block->SetDynamicImageFilter(ImagingBlock::eMTIFilter);
    block->ProcessDirtyState();
    EXPECT_EQ(block->warmUpCounter, 19);
    // Both the explicit dirty flag and the filter change each caused a rebuild.
    EXPECT_EQ(TheLog().calls["SingleTargetEstimator.rebuild"], 3);

    // A failed rebuild stays due and keeps the counter.
    block->cfg.Grouping.flag_grouping_method = 1;
    block->SetDirtyFlag();
    EXPECT_XALGO_FAILS(block->ProcessDirtyState(), "Not supported");
    EXPECT_TRUE(block->dirty);
    EXPECT_EQ(block->warmUpCounter, 19);
}

TEST_F(SetupTest, DelayTablesPointInvalidDelaysAtTheFirstSample)
{
    struct_GeneratedData g;
    g.FreqToTime.Nfft = 8;
    g.Ants_Tx_Rx_Pairs = XMat<double>::Ones(2, 2);
    XMat<double> T(2, 4);
    // Delays of pair 1 and 2 (columns: voxels).
    T << 0.5, 2.5, 7.0, 7.5,  //
        8.0, 9.0, std::nan(""), 1.0;
    g.DASArena.pair_to_voxel_path.Ts_pair_to_voxel = T;
    CalcDelayInterpolationTables(struct_Cfg(), g);
    XMat<double> low(2, 4), hi(2, 4), slope(2, 4);
    // 0.5 is raised to 1 and valid; 7.5 lies above N - 1 and 8, 9 at or
    // beyond N: sample 1 with weight 0.
    low << 1 + 2 * 1, 1 + 2 * 2, 1 + 2 * 7, 1,  //
        2, 2, 2, 2 + 2 * 1;
    hi << 1 + 2 * 1, 1 + 2 * 3, 1 + 2 * 7, 1,  //
        2, 2, 2, 2 + 2 * 1;
    slope << 0, 0.5, 0, 0,  //
        0, 0, 0, 0;
    EXPECT_TRUE(MatEq(g.DASArena.idx_low, low));
    EXPECT_TRUE(MatEq(g.DASArena.idx_hi, hi));
    EXPECT_TRUE(MatEq(g.DASArena.slope, slope));
    // 2 pairs x Nfft 8 bounds every index.
    EXPECT_LE(g.DASArena.idx_hi.maxCoeff(), 2 * 8);

    // Outside the cup, when that is checked, likewise.
    struct_Cfg cup;
    cup.Common.flag_inside_cup_validation = 1;
    g.DASArena.pair_to_voxel_path.inside_cup_validation_mat = XMat<double>::Ones(1, 4);
    // Voxel 2 is marked outside the cup, so pair 1's valid 2.5 delay drops to sample 1 with slope
    // 0.
    g.DASArena.pair_to_voxel_path.inside_cup_validation_mat(1) = 0;
    CalcDelayInterpolationTables(cup, g);
    EXPECT_EQ(g.DASArena.idx_low(0, 1), 1);
    EXPECT_EQ(g.DASArena.slope(0, 1), 0);
}

}  // namespace
}  // namespace Xalgo
