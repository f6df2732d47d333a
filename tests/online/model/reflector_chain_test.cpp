// A point reflector through the engine's own chain: the reset's initial
// database, the real preprocessing (window "none", method 3, every other stage
// off) and the delay-and-sum model, with tables and chunk by chunk.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"
#include "Algorithms/Online/PostProcessing.h"
#include "online/model/PointReflector.h"
#include "online/support/RowOf.h"

namespace {

using Cx = std::complex<double>;
using OnlineTest::rowOf;
const double kPi = 3.141592653589793;

// Six antennas on a ring of 5 cm at z = 0 and 141 frequencies from 3 to 10 GHz.
struct Chain {
    struct_Cfg Cfg;
    struct_GeneratedData GD;
    struct_C C = ModelConstants();
    XMat<double> freqs = XMat<double>(1, 141);
    XMat<double> ants = XMat<double>(6, 3, 0.0);
    struct_prepState prep{EmptyMatrix()};
    struct_indices_list_struct lists{EmptyMatrix()};

    Chain()
    {
        for (int k = 0; k < 141; ++k)
            freqs.data()[k] = 3e9 + k * 50e6;
        for (int a = 0; a < 6; ++a) {
            ants(a, 0) = 0.05 * std::cos(2 * kPi * a / 6);
            ants(a, 1) = 0.05 * std::sin(2 * kPi * a / 6);
        }
        Cfg.ImagingEngine = 1;
        Cfg.Common.InnerMediumEpsR = 2.25;
        Cfg.FreqToTime.Oversampling = 2;
        Cfg.FreqToTime.TimeDomainMethod = 3;
        struct_BPMWinStrcut none;
        none.name = "none";
        Cfg.FreqToTime.Window = XMat<struct_BPMWinStrcut>(1, 1, none);
        Cfg.Calib.ReduceLeakage.alg_to_use = -1;
        Cfg.Grouping.flag_grouping_method = 0;
        Cfg.Arena.axis_type = 1;
        Cfg.Arena.xi_res = Cfg.Arena.yi_res = Cfg.Arena.zi_res = 0.01;
        Cfg.DAS.normalizeImage = true;
        Cfg.DAS.wiener_factor = 0;
        Cfg.DAS.pulse_samples = 0;
    }

    double Fs() const { return std::get<0>(setFreqToTimeParams(freqs, Cfg, false)); }
    double v() const { return C.Vacuum_Velocity / std::sqrt(Cfg.Common.InnerMediumEpsR); }

    // The reset of the engine's initial database, over the given pairs, an
    // arena of 1 cm voxels around `centre` and a one-point calibration grid.
    void reset(const XMat<double>& pairs, const std::array<double, 3>& centre, double budgetKB)
    {
        const auto [x, y, z] = centre;
        Cfg.Arena.axis = rowOf({x - 0.03, x + 0.03, y - 0.03, y + 0.03, z - 0.03, z + 0.03});
        Cfg.Calib.SimAntsGain.grid = CellArray<XMat<double>>{XMat<double>(x), XMat<double>(y), XMat<double>(z)};
        Cfg.Common.voxelPreCalculateMemoryKB = budgetKB;
        GD = struct_GeneratedData();
        GD.ants_array.locations = ants;
        GD = &prepareInitialDataBase(Cfg, C, pairs, freqs, false, GD);
        XMat<struct_avgMeasurements> empty;
        MeasurementsPreprocessing("Reset", empty, prep, struct_learningAccumulators(EmptyMatrix()), Cfg, GD, C,
                                  XMat<double>(), lists);
    }

    // The frame's image; the frame is prepared by the real chain first.
    cube3d<Cx> image(const XMat<Cx>& S)
    {
        struct_avgMeasurements m;
        m.S_mat = S;
        m.Freqs = freqs;
        m.Pairs = GD.Ants_Tx_Rx_Pairs;
        m.Tag = "Measurement";
        XMat<struct_avgMeasurements> buffer(1, 1, m);
        MeasurementsPreprocessing("Imaging", buffer, prep, struct_learningAccumulators(EmptyMatrix()), Cfg, GD, C,
                                  XMat<double>(1.0), lists);
        EXPECT_LT(buffer(1).S_mat_td.cols(), GD.FreqToTime.Nfft) << "cut after the arena's largest delay";
        auto result = Model_AlgDAS(buffer, XMat<double>(1.0), Cfg, GD, C, 0, "");
        return std::get<0>(result)(1);
    }

    std::size_t voxelOf(double x, double y, double z) const
    {
        return ImagingTest::voxelOf(GD.DASArena, 0.01, x, y, z);
    }

    // Voxels imaged (the budget E of the tables is 0.004 kB a pair-voxel).
    double tableBudget(const XMat<double>& pairs) const { return 7 * 7 * 7 * pairs.rows() * 0.004; }
};

XMat<double> pairsOf(int Na, bool monostaticOnly)
{
    XMat<double> pairs(monostaticOnly ? Na : Na * (Na + 1) / 2, 2);
    Eigen::Index p = 0;
    for (int t = 1; t <= Na; ++t)
        for (int r = t; r <= (monostaticOnly ? t : Na); ++r, ++p) {
            pairs(p, 0) = t;
            pairs(p, 1) = r;
        }
    return pairs;
}


TEST(ReflectorChain, ImagesAtItsVoxelWithTablesAndByChunksAlike)
{
    Chain c;
    const XMat<double> pairs = pairsOf(6, false);
    for (const std::array<double, 3>& x0 : {std::array<double, 3>{0.0, 0.0, 0.15},
                                            std::array<double, 3>{0.02, -0.03, 0.12}}) {
        SCOPED_TRACE(x0[0]);
        const XMat<Cx> S = ImagingTest::pointReflector(c.ants, pairs, c.freqs, x0[0], x0[1], x0[2],
                                                       c.Cfg.Common.InnerMediumEpsR);
        // The arena is centred off the reflector, so that its voxel is not the middle one.
        const std::array<double, 3> centre{x0[0] + 0.01, x0[1] - 0.01, x0[2] + 0.02};
        c.reset(pairs, centre, c.tableBudget(pairs) + 1);
        ASSERT_TRUE(c.GD.PathEstimator.isInterpolatorPrecalculated);
        ASSERT_EQ(c.GD.groups.size(), 1u);
        const cube3d<Cx> tables = c.image(S);
        c.reset(pairs, centre, 5); // 22 voxels a chunk
        ASSERT_FALSE(c.GD.PathEstimator.isInterpolatorPrecalculated);
        const cube3d<Cx> chunks = c.image(S);

        EXPECT_EQ(ImagingTest::largestVoxel(tables), c.voxelOf(x0[0], x0[1], x0[2]));
        EXPECT_EQ(ImagingTest::largestVoxel(chunks), c.voxelOf(x0[0], x0[1], x0[2]));
        // Each sample of the tables moves by at most 1/65536 of a step of the
        // signal, which is at most twice its peak F / Nfft.
        const double bound = 2 * 141 / c.GD.FreqToTime.Nfft / 65536;
        for (std::size_t v = 0; v < tables.size(); ++v)
            ASSERT_LE(std::abs(tables[v] - chunks[v]), bound) << "voxel " << v;
    }
}

// Monostatic pairs all at one distance from the reflector, its delay a whole
// number of samples: every pair's signal peaks there with F / Nfft.
TEST(ReflectorChain, MonostaticPairsAtOneDistanceGiveFOverNfft)
{
    Chain c;
    const XMat<double> pairs = pairsOf(6, true);
    const double samples = 90;
    const double d = samples * c.v() / (2 * c.Fs());
    const double z0 = std::sqrt(d * d - 0.05 * 0.05);
    const XMat<Cx> S =
        ImagingTest::pointReflector(c.ants, pairs, c.freqs, 0, 0, z0, c.Cfg.Common.InnerMediumEpsR);
    for (const double budget : {c.tableBudget(pairs) + 1, 1.0}) {
        SCOPED_TRACE(budget);
        c.reset(pairs, {0, 0, z0}, budget);
        const cube3d<Cx> image = c.image(S);
        const std::size_t v0 = c.voxelOf(0, 0, z0);
        ASSERT_EQ(ImagingTest::largestVoxel(image), v0);
        const double peak = 141 / c.GD.FreqToTime.Nfft;
        EXPECT_NEAR(image[v0].real(), peak, 2 * peak / 65536);
        EXPECT_NEAR(image[v0].imag(), 0, 2 * peak / 65536);
    }
}

} // namespace
