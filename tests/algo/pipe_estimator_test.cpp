/*
 * Tests SingleTargetEstimator's pipe search. A call with the last argument true builds the delay
 * table ts_mat, with one row per pair and one column per hypothesis from PipeSearchRegion, and the
 * weights priority_vect. Later calls with false score a signal matrix against that table and
 * return the best hypothesis. PipeScene sets up the search and synthesises signals whose pulses
 * sit at one hypothesis's delays, so the estimate can be checked against that hypothesis.
 */
#include <cmath>

#include "algo/pipeline_fixture.h"

namespace Xalgo {
namespace {

using PipelineTest::Scene;

// A pipe search over heights, distances and angles in the plane.
struct PipeScene : Scene {
    PipeScene(int antennas) : Scene(antennas, 1, 1, 1)
    {
        cfg.SingleTargetEst.Enable = true;
        cfg.SingleTargetEst.TargetTypes = 1;
        // Each row is a start, step and end triple: heights 0.05:0.05:0.2, distances 0:0.03:0.09
        // and angles 0:pi/4:3pi/4. That gives four values each and 64 hypotheses.
        cfg.SingleTargetEst.PipeSearchRegion.resize(3, 3);
        cfg.SingleTargetEst.PipeSearchRegion << 0.05, 0.05, 0.2,  //
            0, 0.03, 0.09,                                        //
            0, M_PI / 4, 3 * M_PI / 4;
    }
    // Every pair's signal: a short pulse at its delay for hypothesis h.
    XMatC PulsesAt(Eigen::Index h) const
    {
        // Each pair's signal is a Gaussian 0.7 samples wide peaking at sample T(p, h), with
        // samples numbered from 1, so the delay stored in ts_mat lands on the matching sample.
        const XMatD& T = data.SingleTargetEst.ts_mat;
        XMatC s(static_cast<std::uint64_t>(T.rows()), static_cast<std::uint64_t>(data.FreqToTime.Nfft));
        for (Eigen::Index p = 0; p < s.rows(); ++p)
            for (Eigen::Index n = 0; n < s.cols(); ++n)
                s(p, n) = std::exp(-std::pow((static_cast<double>(n + 1) - T(p, h)) / 0.7, 2));
        return s;
    }
};

TEST(PipeEstimator, FindsThePipeOfASynthesisedHypothesis)
{
    PipeScene scene(4);
    SingleTargetEstimator(XMatC(), scene.freqs, scene.cfg, scene.data, scene.constants, true);
    ASSERT_EQ(scene.data.SingleTargetEst.ts_mat.rows(), 6);
    ASSERT_EQ(scene.data.SingleTargetEst.ts_mat.cols(), 4 * 4 * 4);
    // Distance 0.06 (i = 3), height 0.15 (j = 3), angle pi / 2 (k = 3).
    const Eigen::Index h = 2 + 4 * 2 + 16 * 2;
    const auto est = SingleTargetEstimator(scene.PulsesAt(h), scene.freqs, scene.cfg, scene.data, scene.constants,
                                           false);
    EXPECT_EQ(est.Type, "Pipe");
    EXPECT_NEAR(est.XY_DistFromCenter, 0.06, 1e-12);
    EXPECT_NEAR(est.Z, 0.15, 1e-12);
    EXPECT_NEAR(est.XY_Angle, M_PI / 2, 1e-12);
    // Without an XY search region the centre stays at the origin.
    EXPECT_TRUE(MatEq(est.XY_Center, RowOf({0, 0})));
    EXPECT_GT(est.CoherentFactor, 0.9);
    EXPECT_LE(est.CoherentFactor, 1.0 + 1e-12);
}

TEST(PipeEstimator, SinglePairIsFullyCoherentAndDelaysOutsideTheSignalSampleNothing)
{
    // With two antennas the table has one row, so any hypothesis scores as fully coherent.
    PipeScene scene(2);
    SingleTargetEstimator(XMatC(), scene.freqs, scene.cfg, scene.data, scene.constants, true);
    XMatC s = scene.PulsesAt(5);
    auto est = SingleTargetEstimator(s, scene.freqs, scene.cfg, scene.data, scene.constants, false);
    EXPECT_NEAR(est.CoherentFactor, 1.0, 1e-12);
    // A table whose delays all lie past the signals scores zeros: the first
    // hypothesis wins with nothing.
    scene.data.SingleTargetEst.ts_mat.array() += 1e4;
    est = SingleTargetEstimator(s, scene.freqs, scene.cfg, scene.data, scene.constants, false);
    EXPECT_EQ(est.Amplitude, Cplx(0, 0));
    // The winner is the first hypothesis, whose height 0.05 is the start of the height range.
    EXPECT_NEAR(est.Z, 0.05, 1e-15);
}

TEST(PipeEstimator, OffWrongTypeAndEmptyGrid)
{
    PipeScene scene(2);
    scene.cfg.SingleTargetEst.Enable = false;
    // Disabled estimation returns a one-character marker as Type, an empty centre and zero
    // amplitude, and it builds no table.
    auto est = SingleTargetEstimator(XMatC(), scene.freqs, scene.cfg, scene.data, scene.constants, true);
    EXPECT_EQ(est.Type, std::string(1, '\xFF'));
    EXPECT_EQ(est.XY_Center.size(), 0);
    EXPECT_EQ(est.Amplitude, Cplx(0, 0));
    EXPECT_EQ(scene.data.SingleTargetEst.ts_mat.size(), 0);

    scene.cfg.SingleTargetEst.Enable = true;
    scene.cfg.SingleTargetEst.TargetTypes = 2;
    EXPECT_XALGO_FAILS(SingleTargetEstimator(XMatC(), scene.freqs, scene.cfg, scene.data, scene.constants, true),
                       "Currently supporting only pipes - Cfg.SingleTargetEst.TargetTypes = [1]");

    scene.cfg.SingleTargetEst.TargetTypes = 1;
    scene.cfg.SingleTargetEst.PipeSearchRegion(0, 2) = 0.0;  // heights 0.05:0.05:0 are none
    est = SingleTargetEstimator(XMatC(), scene.freqs, scene.cfg, scene.data, scene.constants, true);
    // An empty height range gives a 1x0 table, after which scoring returns an empty Type.
    EXPECT_EQ(scene.data.SingleTargetEst.ts_mat.rows(), 1);
    EXPECT_EQ(scene.data.SingleTargetEst.ts_mat.cols(), 0);
    est = SingleTargetEstimator(XMatC::Ones(1, 256), scene.freqs, scene.cfg, scene.data, scene.constants, false);
    EXPECT_EQ(est.Type, "");
}

TEST(PipeEstimator, XyRegionWeightsTheHypotheses)
{
    PipeScene scene(3);
    // The region spans 0.02 to 0.06 in x and -0.02 to 0.02 in y, centred at (0.04, 0). Some
    // hypotheses fall outside, so the weights sum strictly between 0 and 64, and the estimate's
    // XY_Center moves to that centre.
    scene.cfg.SingleTargetEst.PipeXYSearchRegion = RowOf({0.02, 0.06, -0.02, 0.02});
    SingleTargetEstimator(XMatC(), scene.freqs, scene.cfg, scene.data, scene.constants, true);
    const XMatD& w = scene.data.SingleTargetEst.priority_vect;
    ASSERT_EQ(w.cols(), 64);
    // Distance 0 sits at the region's centre (0.04, 0): always inside.
    EXPECT_EQ(w(0), 1);
    EXPECT_GT(w.sum(), 0);
    EXPECT_LT(w.sum(), 64);
    const auto est =
        SingleTargetEstimator(scene.PulsesAt(0), scene.freqs, scene.cfg, scene.data, scene.constants, false);
    EXPECT_TRUE(MatEq(est.XY_Center, RowOf({0.04, 0})));
}

}  // namespace
}  // namespace Xalgo
