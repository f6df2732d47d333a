/*
 * Builds a small in-memory imaging database that the pipeline tests run against. The Scene
 * constructor fills antenna positions, the antenna pairs, a 64-point band, unit calibration
 * factors, a Cartesian voxel arena with one calibration region and one pair group, and a seeded
 * random measurement S. Tests may change cfg or data and then call Prepare, which builds the path
 * and delay tables from what the constructor stored. TimeSignals and Image then run the calibrated
 * measurement through the time-domain transform and the DAS model, and MaxRelativeDifference
 * compares two images.
 */
#pragma once

// Small hand-built imaging databases for the pipelines' tests: a few
// antennas in z = 0, a Cartesian voxel list, one region and one group.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Core/Algo/Pipelines/PipelineSteps.h"
#include "Core/Algo/Source/ImagingDatabase.h"
#include "Core/Algo/Source/Pipelines.h"
#include "Core/Algo/Source/Runtime.h"
#include "Core/Algo/Source/SignalChain.h"
#include "algo/test_util.h"

namespace Xalgo::PipelineTest {

// Speed of light in m/s, stored as the vacuum velocity.
constexpr double kC = 299792458.0;

// Holds everything the algorithm calls take by reference, so a test can edit any field between
// construction, Prepare and the calls that read the tables.
struct Scene {
    struct_Cfg cfg;
    struct_GeneratedData data;
    struct_C constants;
    XMatC S;      // pairs x frequencies
    XMatD freqs;  // 1 x frequencies

    // nAnt antennas on a 5 cm line along x (and a second row when more than
    // four), every pair of distinct antennas, voxels d1 x d2 x d3 on a 1 cm
    // grid starting at (-2, -1, 8) cm, random measurement of the given seed.
    Scene(int nAnt, std::uint64_t d1, std::uint64_t d2, std::uint64_t d3, unsigned seed = 7)
    {
        constants.Vacuum_Velocity = kC;
        cfg.Common.InnerMediumEpsR = 1.0;
        cfg.FreqToTime.Window.name = "none";
        cfg.FreqToTime.TimeDomainMethod = 3;
        cfg.DAS.voxelThreshold = 1e6;
        data.Ants_Locations.resize(nAnt, 3);
        for (int a = 0; a < nAnt; ++a) {
            // Antenna a sits at x = 0.05*(a%4) - 0.075 and y = 0.05*(a/4). For a = 0..3 this gives
            // x = -0.075, -0.025, 0.025, 0.075, centred on 0, and a = 4 starts the second row at y
            // = 0.05.
            data.Ants_Locations(a, 0) = 0.05 * (a % 4) - 0.075;
            data.Ants_Locations(a, 1) = 0.05 * (a / 4);
            data.Ants_Locations(a, 2) = 0.0;
        }
        std::vector<std::pair<int, int>> pairs;
        // Pairs use 1-based antenna numbers with t < r, so each unordered pair appears once: nAnt
        // = 4 gives 6 pairs, (1,2) through (3,4).
        for (int t = 1; t <= nAnt; ++t)
            for (int r = t + 1; r <= nAnt; ++r)
                pairs.push_back({t, r});
        data.Ants_Tx_Rx_Pairs.resize(static_cast<Eigen::Index>(pairs.size()), 2);
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            data.Ants_Tx_Rx_Pairs(static_cast<Eigen::Index>(p), 0) = pairs[p].first;
            data.Ants_Tx_Rx_Pairs(static_cast<Eigen::Index>(p), 1) = pairs[p].second;
        }
        const auto nP = static_cast<Eigen::Index>(pairs.size());
        freqs.resize(1, 64);
        for (Eigen::Index k = 0; k < 64; ++k)
            freqs(k) = 3e9 + 0.1e9 * static_cast<double>(k);
        data.FreqToTime.Nfft = 256;
        // Fs is the 0.1 GHz spacing times Nfft, which is 25.6 GHz.
        data.FreqToTime.Fs = 0.1e9 * 256;
        // Unit factors, so the calibrated S used by TimeSignals equals S.
        data.Ant_sim_calib.CalibFactorPerRegion = XMatC::Ones(nP, 64);
        struct_DASArena& arena = data.DASArena;
        arena.xi = CubeD(d1, d2, d3);
        arena.yi = arena.xi;
        arena.zi = arena.xi;
        const auto n = static_cast<Eigen::Index>(d1 * d2 * d3);
        arena.xi_arena_vec.resize(1, n);
        arena.yi_arena_vec.resize(1, n);
        arena.zi_arena_vec.resize(1, n);
        XMatD inds(1, static_cast<std::uint64_t>(n));
        // The first cube index runs fastest: i = v % d1, j = (v/d1) % d2, k = v/(d1*d2). x follows
        // j and y follows i, so the first dimension lies along y. With d1 = 3 and d2 = 2, v = 4
        // gives i = 1, j = 1, k = 0, which is (x, y, z) = (-0.01, 0, 0.08).
        for (Eigen::Index v = 0; v < n; ++v) {
            const auto i = static_cast<double>(v % static_cast<Eigen::Index>(d1));
            const auto j = static_cast<double>((v / static_cast<Eigen::Index>(d1)) % static_cast<Eigen::Index>(d2));
            const auto k = static_cast<double>(v / static_cast<Eigen::Index>(d1 * d2));
            arena.xi[static_cast<std::size_t>(v)] = arena.xi_arena_vec(v) = -0.02 + 0.01 * j;
            arena.yi[static_cast<std::size_t>(v)] = arena.yi_arena_vec(v) = -0.01 + 0.01 * i;
            arena.zi[static_cast<std::size_t>(v)] = arena.zi_arena_vec(v) = 0.08 + 0.01 * k;
            // Region voxel indices are 1-based, so region 1 lists every voxel from 1 to n.
            inds(v) = static_cast<double>(v + 1);
        }
        arena.calib_region_inds(1) = inds;
        arena.region_loc = XMatD::Zero(1, 3);
        struct_groups g;
        g.org_pairs_ind.resize(1, nP);
        // Group 1 lists every pair by its 1-based row number.
        for (Eigen::Index p = 0; p < nP; ++p)
            g.org_pairs_ind(p) = static_cast<double>(p + 1);
        data.groups(1) = g;
        // A fixed seed gives the same S for the same seed. Each entry takes two successive
        // standard-normal draws, real then imaginary, because a braced list is evaluated left to
        // right.
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise;
        S.resize(nP, 64);
        for (Eigen::Index k = 0; k < S.size(); ++k)
            S(k) = {noise(rng), noise(rng)};
    }

    // The prepared single-chunk tables, as the database preparation makes
    // them.
    void Prepare()
    {
        const struct_DASArena& arena = data.DASArena;
        // The path table is stored in data first, and then CalcDelayInterpolationTables receives
        // that same cfg and data.
        data.DASArena.pair_to_voxel_path =
            PathEstimator(static_cast<double>(data.Ants_Locations.rows()), static_cast<double>(arena.xi_arena_vec.size()),
                          arena.xi_arena_vec, arena.yi_arena_vec, arena.zi_arena_vec, cfg, data, constants);
        CalcDelayInterpolationTables(cfg, data);
    }

    XMatC TimeSignals() const
    {
        // Applies the calibration factors elementwise before the transform and keeps the second
        // member of the returned pair.
        return TimeDomainFromS(S.cwiseProduct(data.Ant_sim_calib.CalibFactorPerRegion), freqs, cfg.FreqToTime.Window,
                               data.FreqToTime.Nfft, cfg.FreqToTime.TimeDomainMethod, false)
            .second;
    }

    // Returns the first cube of the first element of the DAS model's result tuple.
    CubeC Image() const { return std::get<0>(Model_AlgDAS(S, freqs, cfg, data, constants, 0.0))[0]; }
};

// Divides the largest absolute difference by the largest magnitude in a. b is read at a's indices.
// If a is all zero, scale stays 0 and the result is NaN or infinity.
inline double MaxRelativeDifference(const CubeC& a, const CubeC& b)
{
    double scale = 0, diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        scale = std::max(scale, std::abs(a[i]));
        diff = std::max(diff, std::abs(a[i] - b[i]));
    }
    return diff / scale;
}

}  // namespace Xalgo::PipelineTest
