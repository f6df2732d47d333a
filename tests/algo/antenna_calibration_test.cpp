/*
 * Checks the field-model helpers and the antenna calibration against small hand-built inputs: a
 * one-degree direction grid, two antennas 4 cm apart and the demo's antenna pattern. Each test
 * calls one helper and either compares its result with values worked out by hand or checks that
 * bad input fails with a given message.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Algo/Source/ImagingDatabase.h"
#include "algo/test_util.h"
#include "demo_settings/ImagingFiles.h"

namespace Xalgo {
namespace {

// theta runs from 0 to 180 in 181 steps and phi from 0 to 359 in 360 steps, both of one degree.
struct_index_prm OneDegreeGrid()
{
    struct_index_prm g;
    g.theta_st = 0;
    g.theta_df = 1;
    g.theta_n = 181;
    g.phi_st = 0;
    g.phi_df = 1;
    g.phi_n = 360;
    return g;
}

// Two antennas 4 cm apart on x, both facing +z.
struct_ants_array TwoAntennas()
{
    struct_ants_array a;
    a.locations.resize(2, 3);
    // Rows are antennas and columns are x, y and z, so antenna 1 sits at x = -0.02 and antenna 2
    // at x = 0.02.
    a.locations << -0.02, 0, 0, 0.02, 0, 0;
    a.xa_vecn.resize(2, 3);
    a.xa_vecn << 1, 0, 0, 1, 0, 0;
    a.ya_vecn.resize(2, 3);
    a.ya_vecn << 0, 1, 0, 0, 1, 0;
    a.za_vecn.resize(2, 3);
    a.za_vecn << 0, 0, 1, 0, 0, 1;
    return a;
}

struct_sim_calib Pattern()
{
    struct_sim_calib sim;
    sim.ant_gain_sim_mat = DemoSettings::DemoAntennaPattern();
    sim.ant_gain_sim_mat.valid = true;
    return sim;
}

TEST(FieldModels, DirectionIndexOfTheGrid)
{
    const struct_index_prm g = OneDegreeGrid();
    // The expected indices fit round(phi) x theta_n + round(theta) + 1: 45 x 181 + 90 + 1 = 8236,
    // and phi 359.6 rounds to 360, which wraps to 0, giving 10 + 1 = 11.
    EXPECT_EQ(get_theta_phi_ind(90, 45, g), 8236);
    EXPECT_EQ(get_theta_phi_ind(10, 359.6, g), 11);  // wraps to phi index 1
    EXPECT_EQ(get_theta_phi_ind(-0.4, 0, g), 1);
    EXPECT_TRUE(std::isnan(get_theta_phi_ind(std::nan(""), 0, g)));
    // Rounding takes -0.6 below 0 and 180.6 above 180, while -0.4 rounds to 0 and passes; both
    // out-of-range values fail with the same message.
    for (double theta : {-0.6, 180.6}) {
        SCOPED_TRACE(theta);
        EXPECT_XALGO_FAILS(get_theta_phi_ind(theta, 0, g), "Error calculating field: theta could not be negative!");
    }
}

TEST(FieldModels, ComplexInterpolationHoldsTheEnds)
{
    XMat<std::complex<double>> y(1, 3);
    y << 1.0, 3.0, 5.0;
    // Queries between samples are linear (1.5e9 lies halfway from 1 to 3, giving 2), and queries
    // outside 1e9..3e9 take the nearest end value instead of extrapolating.
    const XMat<std::complex<double>> r = complex_interp(RowOf({1e9, 2e9, 3e9}), y, RowOf({1.5e9, 2e9, 3.5e9, 4e9, 0.5e9}));
    const double want[] = {2, 3, 5, 5, 1};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(r(k), std::complex<double>(want[k], 0)) << k;
}

TEST(FieldModels, DirectionsInTheAntennaFrame)
{
    const struct_ants_array a = TwoAntennas();
    struct Case {
        XMat<double> point;
        double theta, phi;
    };
    // Antenna 1 sits at (-0.02, 0, 0) facing +z: a point straight above it has theta 0, a point on
    // +x has theta 90 and phi 0, and a point on -y has phi 270.
    for (const Case& c : {Case{RowOf({-0.02, 0, 1}), 0, 0}, Case{RowOf({1, 0, 0}), 90, 0}, Case{RowOf({-0.02, -1, 0}), 90, 270}}) {
        const auto [theta, phi, thetaHat, phiHat, rHat] = Func_CalcThetaPhiToTarget(a, 1, c.point, RowOf({1, 1, 1}));
        EXPECT_NEAR(theta, c.theta, 1e-9);
        EXPECT_NEAR(phi, c.phi, 1e-9);
        // rHat must be the unit vector from antenna 1's location to the point.
        EXPECT_NEAR((rHat - (c.point - a.locations.row(0)).normalized()).norm(), 0, 1e-9);
    }
    // Along the antenna's own z axis the unit vectors are its x and y axes.
    const auto [t, p, thetaHat, phiHat, rHat] = Func_CalcThetaPhiToTarget(a, 1, RowOf({-0.02, 0, 1}), RowOf({1, 1, 1}));
    EXPECT_NEAR((thetaHat - RowOf({1, 0, 0})).norm(), 0, 1e-12);
    EXPECT_NEAR((phiHat - RowOf({0, 1, 0})).norm(), 0, 1e-12);
}

TEST(FieldModels, Reflections)
{
    XMat<std::complex<double>> Ex(1, 1), Ey(1, 1), Ez(1, 1);
    Ex << 1.0;
    Ey << 2.0;
    Ez << 0.0;
    // Antennas straight above the point: the mirror lies in x-y, the field
    // along it is negated.
    const auto [x, y, z] = Func_CalcReflEFieldVec(Ex, Ey, Ez, RowOf({0, 0, 1}), RowOf({0, 0, 1}), RowOf({0, 0, 0}),
                                                  XMat<double>());
    // Checked by magnitude since the results are complex; x(0) + 1 vanishing means Ex became -1.
    EXPECT_NEAR(std::abs(x(0) + 1.0), 0, 1e-12);
    EXPECT_NEAR(std::abs(y(0) + 2.0), 0, 1e-12);
    // Equal media reflect nothing.
    const auto [a, b, c] = Func_CalcReflEFieldVec(Ex, Ey, Ez, RowOf({-1, 0, 1}), RowOf({1, 0, 1}), RowOf({0, 0, 0}),
                                                  RowOf({1, 1}));
    EXPECT_NEAR(std::abs(a(0)) + std::abs(b(0)) + std::abs(c(0)), 0, 1e-12);
    EXPECT_XALGO_FAILS(Func_CalcReflEFieldVec(Ex, Ey, Ez, RowOf({-1, 0, 1}), RowOf({1, 0, 1}), RowOf({0, 0, 0}), RowOf({1})),
                       "Calib.SimAntsGain.polarization_material_epsr_change needs two permittivities");
}

TEST(FieldModels, RadialComponentsAreRefused)
{
    struct_sim_calib sim = Pattern();
    sim.ant_gain_sim_mat.Er_flag = true;
    // With Er_flag set the call fails even for an ordinary frequency and direction.
    EXPECT_XALGO_FAILS(Func_CalcEFieldVecForAnt(sim.ant_gain_sim_mat, RowOf({6e9}), 10, 10, RowOf({1, 0, 0}),
                                                RowOf({0, 1, 0}), RowOf({0, 0, 1}), 1, RowOf({1, 1, 1})),
                       "Not implemented yet");
}

TEST(AntennaCalibration, RegularisedInverseOfTheSimulatedGain)
{
    struct_GeneratedData data;
    data.ants_array = TwoAntennas();
    data.Ants_Tx_Rx_Pairs = RowOf({1, 2});
    const struct_sim_calib sim = Pattern();
    struct_SimAntsGain settings;
    settings.wienerfilter_snr_db = 20;
    const XMat<double> freqs = RowOf({6e9, 7e9});
    const XMat<double> point = RowOf({0, 0, 0.1});
    // G holds one simulated gain per frequency for the single pair 1-2, at a point 10 cm above the
    // midpoint between the antennas.
    const XMat<std::complex<double>> G =
        Calib_GetAntsGainFromSim(sim, data.ants_array, data.Ants_Tx_Rx_Pairs, point, freqs, XMat<double>(), XMat<double>());
    const XMat<std::complex<double>> W = CalibrateAntForRegion(settings, XMat<std::complex<double>>::Ones(1, 2), 1, sim,
                                                               point, 1, freqs, struct_Cfg(), data, struct_C());
    for (int k = 0; k < 2; ++k) {
        EXPECT_GT(std::abs(G(k)), 0.0);
        // A 20 dB SNR gives a regularising term of 10^(-20/10) = 0.01, so each factor is the
        // Wiener inverse conj(G) / (|G|^2 + 0.01) of the gain at that frequency.
        EXPECT_NEAR(std::abs(W(k) - std::conj(G(k)) / (std::norm(G(k)) + 0.01)), 0, 1e-12);
    }
    // Without a loaded pattern every factor is the input row; no pairs, zeros.
    struct_sim_calib none;
    EXPECT_TRUE(MatEq(CalibrateAntForRegion(settings, XMat<std::complex<double>>::Constant(1, 2, 3.0), 1, none, point,
                                            1, freqs, struct_Cfg(), data, struct_C()),
                      XMat<std::complex<double>>::Constant(1, 2, 3.0)));
    EXPECT_TRUE(MatEq(CalibrateAntForRegion(settings, XMat<std::complex<double>>::Ones(1, 2), 0, sim, point, 1, freqs,
                                            struct_Cfg(), data, struct_C()),
                      XMat<std::complex<double>>::Zero(1, 2)));
}

}  // namespace
}  // namespace Xalgo
