// Antenna field vectors from simulated patterns and the antenna-gain
// calibration of pairs toward a region point.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

#include "Algorithms/Online/ImagingModel.h"
#include "online/model/AntennaPattern.h"
#include "online/support/RowOf.h"
#include "support/ErrorOf.h"

namespace {

using Cx = std::complex<double>;
using TestSupport::ErrorOf;
using ImagingTest::pattern;
const double kPi = 3.141592653589793;

using OnlineTest::rowOf;

// Largest magnitude, or 0 for an empty matrix, so an empty result reads as zero.
double maxAbs(const XMat<Cx>& m)
{
    return m.size() == 0 ? 0 : m.cwiseAbs().maxCoeff();
}

// Three antennas on z = 0 looking along +z: antenna 2 turned by 90 degrees
// about z, antenna 3 by 60.
struct_ants_array threeAntennas()
{
    struct_ants_array a;
    a.locations = XMat<double>(3, 3, 0.0);
    a.locations(1, 0) = 0.04;
    a.locations(2, 1) = 0.04;
    a.xa_vecn = XMat<double>(3, 3, 0.0);
    a.ya_vecn = XMat<double>(3, 3, 0.0);
    a.za_vecn = XMat<double>(3, 3, 0.0);
    // Turns in degrees about z: each x axis is (cos, sin, 0) and each y axis (-sin, cos, 0), with
    // z along +z for all three.
    const double turn[3] = {0, 90, 60};
    for (int k = 0; k < 3; ++k) {
        const double c = std::cos(turn[k] * kPi / 180), s = std::sin(turn[k] * kPi / 180);
        a.xa_vecn(k, 0) = c;
        a.xa_vecn(k, 1) = s;
        a.ya_vecn(k, 0) = -s;
        a.ya_vecn(k, 1) = c;
        a.za_vecn(k, 2) = 1;
    }
    // Exactly orthogonal and exactly at 60 degrees, as the polarisation test needs.
    a.xa_vecn(1, 0) = 0;
    a.xa_vecn(2, 0) = 0.5;
    return a;
}

TEST(ComplexInterp, HoldsTheEndColumnsAndInterpolatesBetween)
{
    // Samples at 10, 20 and 30: a query of 15 gives the mean of the first two, (1+2i + 3-2i) / 2 =
    // 2, and 25 gives (3-2i + 5) / 2 = 4-1i.
    XMat<Cx> Y(1, 3);
    Y << Cx(1, 2), Cx(3, -2), Cx(5, 0);
    const XMat<Cx> out = complex_interp(rowOf({10, 20, 30}), Y, rowOf({15, 20, 31, 5, 25}));
    EXPECT_EQ(out(0, 0), Cx(2, 0));
    EXPECT_EQ(out(0, 1), Y(0, 1));
    EXPECT_EQ(out(0, 2), Y(0, 2)) << "beyond the last: the last column";
    EXPECT_EQ(out(0, 3), Y(0, 0)) << "below the first: the first column, nothing before it read";
    EXPECT_EQ(out(0, 4), Cx(4, -1));
    // An empty set of query positions throws, and so does a sample set of one position.
    EXPECT_EQ(ErrorOf([&] { complex_interp(rowOf({10, 20, 30}), Y, XMat<double>()); }),
              "Converting matrix to scalar that is not 1x1");
    EXPECT_EQ(ErrorOf([&] { complex_interp(rowOf({10}), Y.leftCols(1), rowOf({10})); }),
              "complex_interp: the samples need at least two increasing, evenly spaced positions");
}

TEST(AntennaField, GathersTheDirectionsRowAndInterpolatesFrequencies)
{
    const XMat<double> pf = rowOf({5e9, 6e9, 7e9});
    const struct_ant_gain_sim_mat p = pattern(pf);
    // theta 90, phi 0 in the standard frame: theta-hat (0, 0, -1), phi-hat (0, 1, 0).
    XMat<double> thHat(1, 3), phHat(1, 3), rHat(1, 3);
    thHat << 0, 0, -1;
    phHat << 0, 1, 0;
    rHat << 1, 0, 0;
    // Theta 90 is theta row 45 and phi 0 is column 0, so the pattern row is 45.
    const Eigen::Index row = 0 * 91 + 45;
    const auto [Ex, Ey, Ez] = Func_CalcEFieldVecForAnt(p, pf, XMat<double>(90.0), XMat<double>(0.0), thHat, phHat,
                                                       rHat, 1, rowOf({1, 1, 1}));
    // Theta-hat is -z and phi-hat +y, so Ey carries Ephi and Ez carries -Eth.
    EXPECT_EQ(maxAbs(Ex), 0) << "the radial component adds nothing";
    for (Eigen::Index f = 0; f < 3; ++f) {
        EXPECT_EQ(Ey(0, f), p.Ephi(row, f));
        EXPECT_EQ(Ez(0, f), -p.Eth(row, f));
    }
    // Halfway between pattern frequencies and beyond the last; x negated by the signs.
    const auto [Fx, Fy, Fz] = Func_CalcEFieldVecForAnt(p, rowOf({5.5e9, 8e9}), XMat<double>(90.0), XMat<double>(0.0),
                                                       thHat, phHat, rHat, 1, rowOf({-1, 1, -1}));
    // The z sign -1 turns -Eth back into Eth; 5.5e9 takes the mean of the first two pattern
    // columns, and 8e9 holds the last column.
    EXPECT_NEAR(std::abs(Fz(0, 0) - (p.Eth(row, 0) + p.Eth(row, 1)) / 2.0), 0, 1e-15);
    EXPECT_EQ(Fz(0, 1), p.Eth(row, 2));
    EXPECT_NEAR(std::abs(Fy(0, 0) - (p.Ephi(row, 0) + p.Ephi(row, 1)) / 2.0), 0, 1e-15);

    // With theta-hat along +x, Eth goes into x, where the x sign -1 negates it; nothing is left
    // for z.
    XMat<double> swapped(1, 3);
    swapped << 1, 0, 0;
    const auto [Gx, Gy, Gz] = Func_CalcEFieldVecForAnt(p, pf, XMat<double>(90.0), XMat<double>(0.0), swapped, phHat,
                                                       rHat, 1, rowOf({-1, 1, 1}));
    EXPECT_EQ(Gx(0, 1), -p.Eth(row, 1)) << "sign -1 negates only x";
    EXPECT_EQ(Gy(0, 1), p.Ephi(row, 1));
    EXPECT_EQ(maxAbs(Gz), 0);
}

TEST(AntennaField, RefusesPatternsAndDirectionsItCannotRead)
{
    const XMat<double> pf = rowOf({5e9, 6e9});
    struct_ant_gain_sim_mat p = pattern(pf);
    const XMat<double> hat(1, 3, 0.0);
    const auto field = [&](double theta) {
        Func_CalcEFieldVecForAnt(p, pf, XMat<double>(theta), XMat<double>(0.0), hat, hat, hat, 1, rowOf({1, 1, 1}));
    };
    EXPECT_EQ(ErrorOf([&] { field(std::nan("")); }), "thetaphi_ind is nan");
    EXPECT_EQ(ErrorOf([&] { field(181); }), "Error calculating field: theta could not be negative!");
    const std::string shape =
        "Func_CalcEFieldVecForAnt: Eth and Ephi need theta_n x phi_n rows and one column per pattern frequency";
    // One phi column short: 91 * 179 rows where 91 * 180 are needed.
    p.Eth.conservativeResize(91 * 179, 2);
    EXPECT_EQ(ErrorOf([&] { field(10); }), shape);
    p = pattern(pf);
    // Three pattern frequencies against two columns of Eth and Ephi.
    p.freqs = rowOf({5e9, 6e9, 7e9});
    EXPECT_EQ(ErrorOf([&] { field(10); }), shape);
}

TEST(AntennaField, MirrorKeepsTheNormalPartAndReversesTheRest)
{
    // Antennas at (+-0.1, 0, 0) and the point at (0, 0, 1): the normal is -z.
    const XMat<double> tx = rowOf({-0.1, 0, 0}), rx = rowOf({0.1, 0, 0}), at = rowOf({0, 0, 1});
    // The part of the field along the normal keeps its sign, the tangential parts are reversed: a
    // z field stays as a, while x and y fields become -a.
    const XMat<Cx> a(1, 2, Cx(2, 1)), zero(1, 2, Cx(0, 0));
    const auto [Nx, Ny, Nz] = Func_CalcReflEFieldVec(zero, zero, a, tx, rx, at, XMat<double>());
    EXPECT_NEAR(maxAbs(Nz - a), 0, 1e-15);
    EXPECT_NEAR(maxAbs(Nx) + maxAbs(Ny), 0, 1e-15);
    const auto [Px, Py, Pz] = Func_CalcReflEFieldVec(a, a, zero, tx, rx, at, XMat<double>());
    EXPECT_NEAR(maxAbs(Px + a) + maxAbs(Py + a) + maxAbs(Pz), 0, 1e-15);
    // Two coordinates: the normal's third part is 0, so a z field is tangential.
    const auto [Tx, Ty, Tz] =
        Func_CalcReflEFieldVec(zero, zero, a, rowOf({-0.1, 0}), rowOf({0.1, 0}), rowOf({0, 1}), XMat<double>());
    EXPECT_NEAR(maxAbs(Tz + a), 0, 1e-15);
    // A non-empty last argument gives empty components.
    const auto [Mx, My, Mz] = Func_CalcReflEFieldVec(a, a, a, tx, rx, at, XMat<double>(4.0));
    EXPECT_EQ(Mx.size() + My.size() + Mz.size(), 0);
}

TEST(AntennaGain, PolarisationMatrixFollowsTheAnglesBetweenXAxes)
{
    const struct_ants_array array = threeAntennas();
    struct_SimAntsGain g;
    g.Copol_matrix = XMat<double>(3, 3, 1.0);
    g.Xpol_matrix = XMat<double>(3, 3, 2.0);
    // With Xpol_mode off, the selection is empty whatever the matrices hold.
    EXPECT_EQ(Func_SelectPolarizationMatrix(g, array, rowOf({1, 2})).size(), 0) << "Xpol_mode off";
    g.Xpol_mode = true;
    struct Case {
        double tx, rx, want;
    } cases[] = {{1, 2, 2}, {1, 1, 1}, {1, 3, 1}, {2, 2, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(Func_SelectPolarizationMatrix(g, array, rowOf({c.tx, c.rx}))(0, 0), c.want) << c.tx << c.rx;
    // Antenna 4 has no row in xa_vecn, so the call throws.
    EXPECT_EQ(ErrorOf([&] { Func_SelectPolarizationMatrix(g, array, rowOf({1, 4})); }),
              "Func_SelectPolarizationMatrix: a pair names an antenna without an x axis in ants_array.xa_vecn");
}

// Three pairs over the three antennas, S of all ones, one region point.
struct GainCalibration : ::testing::Test
{
    // Pairs (1, 2), (2, 3) and (3, 3) over the three antennas; the pattern holds 5 and 6 GHz only,
    // so the 5.5 GHz calibration frequency is interpolated.
    struct_GeneratedData GD;
    struct_SimAntsGain g;
    struct_Ant_sim_calib sims;
    XMat<double> freqs = rowOf({5e9, 5.5e9, 6e9});
    XMat<double> point = rowOf({0.01, 0.02, 0.3});
    XMat<Cx> S = XMat<Cx>(3, 3, Cx(1, 0));

    void SetUp() override
    {
        GD.ants_array = threeAntennas();
        GD.Ants_Tx_Rx_Pairs = XMat<double>(3, 2);
        GD.Ants_Tx_Rx_Pairs << 1, 2, 2, 3, 3, 3;
        g.wienerfilter_snr_db = 20;
        sims.ant_gain_sim_mat(1) = pattern(rowOf({5e9, 6e9}));
    }
    XMat<Cx> calibrate(const XMat<Cx>& s, double nPairs, const XMat<double>& points)
    {
        return CalibrateAntForRegion(g, s, nPairs, sims, points, 1, freqs, struct_Cfg(), GD, struct_C());
    }
};

TEST_F(GainCalibration, WienerInversionUndoesTheGainWithinTheRegularisation)
{
    // At 20 dB the regularisation term is 10^(-20/10) = 0.01, so each W(i, f) G stays a little
    // below 1.
    const XMat<Cx> W = calibrate(S, 3, point);
    for (Eigen::Index i = 0; i < 3; ++i) {
        const XMat<Cx> G = Calib_GetAntsGainFromSim(sims, GD.ants_array, XMat<double>(GD.Ants_Tx_Rx_Pairs.row(i)),
                                                    point, freqs, XMat<double>(), XMat<double>());
        for (Eigen::Index f = 0; f < 3; ++f) {
            // W G = |G|^2 / (|G|^2 + 0.01): real, below 1.
            const Cx wg = W(i, f) * G(0, f);
            const double g2 = std::norm(G(0, f));
            EXPECT_GT(g2, 0);
            EXPECT_NEAR(std::abs(wg - g2 / (g2 + 0.01)), 0, 1e-12) << i << " " << f;
        }
    }
    // At 300 dB the term is 1e-30, so W G is 1 within 1e-12.
    g.wienerfilter_snr_db = 300;
    const XMat<Cx> inverse = calibrate(S, 3, point);
    const XMat<Cx> G = Calib_GetAntsGainFromSim(sims, GD.ants_array, rowOf({2, 3}), point, freqs, XMat<double>(),
                                                XMat<double>());
    for (Eigen::Index f = 0; f < 3; ++f)
        EXPECT_NEAR(std::abs(inverse(1, f) * G(0, f) - 1.0), 0, 1e-12) << "a large SNR inverts G";
}

TEST_F(GainCalibration, PairsAreIndependentAndRowsBeyondTheCountStayZero)
{
    XMat<Cx> s(3, 3);
    for (Eigen::Index k = 0; k < 9; ++k)
        s.coeffRef(k) = Cx(static_cast<double>(k) + 1, 0.5);
    // Each output row depends only on its own pair and S row: two pairs give the same first rows
    // as three.
    const XMat<Cx> all = calibrate(s, 3, point);
    const XMat<Cx> two = calibrate(s, 2, point);
    EXPECT_TRUE(two.topRows(2) == all.topRows(2));
    // The row past the asked count stays zero.
    EXPECT_EQ(maxAbs(two.bottomRows(1)), 0);

    // Swapping pair 1 and 2 together with their S rows swaps the two output rows.
    GD.Ants_Tx_Rx_Pairs.row(0).swap(GD.Ants_Tx_Rx_Pairs.row(1));
    s.row(0).swap(s.row(1));
    const XMat<Cx> swapped = calibrate(s, 3, point);
    EXPECT_TRUE(swapped.row(0) == all.row(1));
    EXPECT_TRUE(swapped.row(1) == all.row(0));
}

TEST_F(GainCalibration, PatternsThatCannotCalibrateLeaveTheMeasurementAsItIs)
{
    struct_Ant_sim_calib none;
    XMat<Cx> s = XMat<Cx>(3, 3, Cx(2, -1));
    // The pattern is marked invalid in both rounds; with no patterns, or with an invalid one, the
    // output equals s.
    for (struct_Ant_sim_calib* patterns : {&none, &sims}) {
        sims.ant_gain_sim_mat(1).valid = false;
        const XMat<Cx> out = CalibrateAntForRegion(g, s, 3, *patterns, point, 1, freqs, struct_Cfg(), GD, struct_C());
        EXPECT_TRUE(out == s);
    }
    // A zero pattern: G = 0 gives W = 0, not a division by zero.
    sims.ant_gain_sim_mat(1) = pattern(rowOf({5e9, 6e9}));
    sims.ant_gain_sim_mat(1).Eth.setZero();
    sims.ant_gain_sim_mat(1).Ephi.setZero();
    // A zero pattern gives G = 0 and W = 0 everywhere, with no division by zero.
    EXPECT_EQ(maxAbs(calibrate(s, 3, point)), 0);
}

TEST_F(GainCalibration, WithoutAPointThePairsCoupleDirectly)
{
    // Pair (1, 2) only: a monostatic pair has no direction toward itself.
    const XMat<Cx> direct = calibrate(S, 1, XMat<double>(1, 0));
    const XMat<Cx> G = Calib_GetAntsGainFromSim(sims, GD.ants_array, rowOf({1, 2}), XMat<double>(), freqs,
                                                XMat<double>(), XMat<double>());
    // Antenna 1 sees antenna 2 along +x, at theta 90, phi 0 (theta-hat -z,
    // phi-hat +y); antenna 2, turned by 90 degrees, sees antenna 1 along -x, at
    // phi 90 of its own frame (theta-hat -z, phi-hat -y).
    const struct_ant_gain_sim_mat& p = sims.ant_gain_sim_mat(1);
    // Antenna 1 reads theta row 45 in phi column 0; antenna 2 reads theta row 45 in phi column 45
    // (phi 90).
    const Eigen::Index r1 = 0 * 91 + 45, r2 = 45 * 91 + 45;
    // Wave number at 5 GHz with c = 3e8.
    const Cx k = Cx(0, 2 * kPi * 5e9 / 3e8);
    // Both theta-hats are -z but the phi-hats are opposite (+y and -y), so the phi product enters
    // with a minus sign.
    const Cx want = (p.Eth(r1, 0) * p.Eth(r2, 0) - p.Ephi(r1, 0) * p.Ephi(r2, 0)) / (2.0 * k);
    EXPECT_NEAR(std::abs(G(0, 0) - want), 0, 1e-15);
    EXPECT_NEAR(std::abs(direct(0, 0) * G(0, 0) - std::norm(G(0, 0)) / (std::norm(G(0, 0)) + 0.01)), 0, 1e-12);
}

TEST_F(GainCalibration, RefusesWhatItCannotCalibrate)
{
    // A non-empty epsr change throws before any calibration.
    g.polarization_material_epsr_change = XMat<double>(4.0);
    EXPECT_EQ(ErrorOf([&] { calibrate(S, 3, point); }),
              "Calib_GetAntsGainFromSim: a reflecting material (polarization_material_epsr_change) cannot be "
              "calibrated toward a region point");
    g.polarization_material_epsr_change = XMat<double>();
    EXPECT_EQ(ErrorOf([&] {
                  // Region row 2 asked for while the point set holds one row.
                  CalibrateAntForRegion(g, S, 3, sims, point, 2, freqs, struct_Cfg(), GD, struct_C());
              }),
              "CalibrateAntForRegion: the region row is not a row of the region points");
    // Four pairs asked for against three rows of pairs and of S.
    EXPECT_EQ(ErrorOf([&] { calibrate(S, 4, point); }),
              "CalibrateAntForRegion: more pairs asked for than the pair table and S hold");
    // A point at antenna 1 itself has no direction, so the angle index is NaN and the call throws.
    EXPECT_EQ(ErrorOf([&] { calibrate(S, 3, rowOf({0, 0, 0})); }), "thetaphi_ind is nan");
}

} // namespace
