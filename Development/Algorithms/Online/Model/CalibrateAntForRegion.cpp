/*
 * Applies per-pair antenna calibration toward a region point to the rows of S.
 * CalibrateAntForRegion walks the first nPairs rows of the pair table and selects a polarization
 * matrix for each pair. It multiplies that row of S by the weights from CalibAnt_Region; rows past
 * nPairs stay zero. CalibAnt_Region turns the simulated gain into a regularized inverse,
 * conj(G)/(|G|^2 + 1/snr^2), or returns ones when no valid simulated pattern exists.
 * Calib_GetAntsGainFromSim points each antenna at the target, optionally mixes the transmit field
 * by P and reflects it off the point. It then sums the transmit field's product with the receive
 * field and divides by 2jk.
 */
#include <cmath>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Cx = std::complex<double>;

// Returns a 1 x cols copy of row r.
XMat<double> rowOf(const XMat<double>& m, Eigen::Index r)
{
    return XMat<double>(m.row(r));
}

// The antenna number as a row of `m`, refused when the array has no such row.
Eigen::Index antennaRow(double a, const XMat<double>& m, const char* text)
{
    // Three columns are required because callers read x, y and z from the row; antenna 2 becomes
    // row index 1.
    if (!(a >= 1) || a != std::floor(a) || a > static_cast<double>(m.rows()) || m.cols() < 3)
        throw MatlabError(text);
    return static_cast<Eigen::Index>(a) - 1;
}

} // namespace

// Every antenna gets pattern 1 and signs [1 1 1], whatever its number.
std::tuple<double, XMat<double>> getAntennaSimMatIndex(double, const struct_ants_array&, const struct_Ant_sim_calib&)
{
    XMat<double> signs(1, 3, 1.0);
    return {1.0, signs};
}

XMat<double> Func_SelectPolarizationMatrix(const struct_SimAntsGain& SimAntsGain, const struct_ants_array& ants_array,
                                           const XMat<double>& pair)
{
    // Returns an empty matrix without Xpol_mode, which Calib_GetAntsGainFromSim reads as no mixing
    // because it only mixes when P is non-empty.
    if (!SimAntsGain.Xpol_mode)
        return XMat<double>();
    if (pair.size() < 2)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    const char* const noAxis =
        "Func_SelectPolarizationMatrix: a pair names an antenna without an x axis in ants_array.xa_vecn";
    const Eigen::Index tx = antennaRow(pair.coeff(0), ants_array.xa_vecn, noAxis);
    const Eigen::Index rx = antennaRow(pair.coeff(1), ants_array.xa_vecn, noAxis);
    // Dot product of the first three entries of the two antennas' x-axis rows.
    const double d = ants_array.xa_vecn.row(tx).head<3>().dot(ants_array.xa_vecn.row(rx).head<3>());
    // For unit axes, perpendicular ones give d = 0 and select Xpol_matrix, while parallel or
    // opposite ones give |d| = 1 and select Copol_matrix.
    return std::abs(d) < 0.5 ? SimAntsGain.Xpol_matrix : SimAntsGain.Copol_matrix;
}

XMat<Cx> Calib_GetAntsGainFromSim(const struct_Ant_sim_calib& Ant_sim_calib, const struct_ants_array& ants_array,
                                  const XMat<double>& pair, const XMat<double>& point, const XMat<double>& freqs,
                                  const XMat<double>& epsrChange, const XMat<double>& P)
{
    // A point counts only when it has both rows and columns; an empty point switches to direct
    // antenna-to-antenna coupling.
    const bool hasPoint = point.rows() > 0 && point.cols() > 0;
    // The reflection off a material has no defined field: the coupling sum would read nothing.
    if (hasPoint && epsrChange.rows() > 0 && epsrChange.cols() > 0)
        throw MatlabError("Calib_GetAntsGainFromSim: a reflecting material (polarization_material_epsr_change) "
                          "cannot be calibrated toward a region point");
    // Only the top-left 3 x 3 block of P is read below.
    if (P.size() != 0 && (P.rows() < 3 || P.cols() < 3))
        throw MatlabError("Calib_GetAntsGainFromSim: the polarisation matrix must be at least 3 x 3");
    if (pair.size() < 2)
        throw MatlabError("Calib_GetAntsGainFromSim: the pair needs a transmit and a receive antenna");
    const double tx = pair.coeff(0), rx = pair.coeff(1);
    const auto [txPattern, txSigns] = getAntennaSimMatIndex(tx, ants_array, Ant_sim_calib);
    const auto [rxPattern, rxSigns] = getAntennaSimMatIndex(rx, ants_array, Ant_sim_calib);

    const char* const noLocation = "Calib_GetAntsGainFromSim: a pair names an antenna without a location";
    const XMat<double> txLoc = rowOf(ants_array.locations, antennaRow(tx, ants_array.locations, noLocation));
    const XMat<double> rxLoc = rowOf(ants_array.locations, antennaRow(rx, ants_array.locations, noLocation));
    // Without a point each antenna looks toward the other: their direct coupling.
    const auto [thT, phT, thHatT, phHatT, rHatT] =
        Func_CalcThetaPhiToTarget(ants_array, tx, hasPoint ? point : rxLoc, txSigns);
    const auto [thR, phR, thHatR, phHatR, rHatR] =
        Func_CalcThetaPhiToTarget(ants_array, rx, hasPoint ? point : txLoc, rxSigns);
    auto [Tx, Ty, Tz] = Func_CalcEFieldVecForAnt(Ant_sim_calib.ant_gain_sim_mat(static_cast<std::size_t>(txPattern)),
                                                 freqs, thT, phT, thHatT, phHatT, rHatT, 1, txSigns);
    const auto [Rx, Ry, Rz] = Func_CalcEFieldVecForAnt(
        Ant_sim_calib.ant_gain_sim_mat(static_cast<std::size_t>(rxPattern)), freqs, thR, phR, thHatR, phHatR, rHatR,
        1, rxSigns);
    if (P.size() != 0) {
        // Applies P as a 3 x 3 matrix to the field vector at every entry; temporaries keep the new
        // Tx out of the y and z sums.
        const XMat<Cx> x = P(0, 0) * Tx + P(0, 1) * Ty + P(0, 2) * Tz;
        const XMat<Cx> y = P(1, 0) * Tx + P(1, 1) * Ty + P(1, 2) * Tz;
        const XMat<Cx> z = P(2, 0) * Tx + P(2, 1) * Ty + P(2, 2) * Tz;
        Tx = x;
        Ty = y;
        Tz = z;
    }
    XMat<Cx> G;
    if (hasPoint) {
        // The epsrChange check above guarantees non-empty reflected components here, since
        // Func_CalcReflEFieldVec returns empty ones for a material.
        const auto [Mx, My, Mz] = Func_CalcReflEFieldVec(Tx, Ty, Tz, txLoc, rxLoc, point, epsrChange);
        G = Mx.cwiseProduct(Rx) + My.cwiseProduct(Ry) + Mz.cwiseProduct(Rz);
    } else {
        G = Tx.cwiseProduct(Rx) + Ty.cwiseProduct(Ry) + Tz.cwiseProduct(Rz);
    }
    if (freqs.size() != G.cols())
        throw MatlabError("Calib_GetAntsGainFromSim: the gain needs one column per frequency");
    for (Eigen::Index j = 0; j < G.cols(); ++j) {
        // k = j*2*pi*f/c with c = 3e8: f = 3 GHz gives k of about j*62.83, so each column is
        // divided by about j*125.66.
        const Cx k = Cx(0, 2 * 3.141592653589793 * freqs.coeff(j) / 3e8);
        G.col(j) /= 2.0 * k;
    }
    return G;
}

XMat<Cx> CalibAnt_Region(const struct_Ant_sim_calib& Ant_sim_calib, const struct_ants_array& ants_array,
                         const XMat<double>& freqs, const XMat<double>& epsrChange, const XMat<double>& point,
                         const XMat<double>& pair, double snr, const XMat<double>& P)
{
    // Without a valid first pattern the weights are ones, one per column of freqs, and leave S
    // unchanged.
    if (Ant_sim_calib.ant_gain_sim_mat.empty() || !Ant_sim_calib.ant_gain_sim_mat(1).valid)
        return XMat<Cx>(1, freqs.cols(), Cx(1, 0));
    const XMat<Cx> G = Calib_GetAntsGainFromSim(Ant_sim_calib, ants_array, pair, point, freqs, epsrChange, P);
    // snr = 10 gives reg = 0.01, so a gain with |G| = 1 yields W = conj(G)/1.01; small gains are
    // damped instead of blown up.
    const double reg = 1 / (snr * snr);
    XMat<Cx> W(G.rows(), G.cols());
    for (Eigen::Index j = 0; j < G.size(); ++j)
        W.coeffRef(j) = std::conj(G.coeff(j)) / (std::norm(G.coeff(j)) + reg);
    return W;
}

XMat<Cx> CalibrateAntForRegion(const struct_SimAntsGain& SimAntsGain, const XMat<Cx>& S, double nPairs,
                               const struct_Ant_sim_calib& Ant_sim_calib, const XMat<double>& regionPoints,
                               double regionRow, const XMat<double>& Freqs, const struct_Cfg&,
                               const struct_GeneratedData& GeneratedData, const struct_C&)
{
    XMat<Cx> out(S.rows(), S.cols(), Cx(0, 0));
    // Converts decibels to an amplitude ratio: 20 dB gives 10.
    const double snr = std::pow(10.0, SimAntsGain.wienerfilter_snr_db / 20);
    const XMat<double>& pairs = GeneratedData.Ants_Tx_Rx_Pairs;
    // i counts in doubles, so a fractional nPairs such as 2.5 runs i = 1 and 2.
    for (double i = 1; i <= nPairs; ++i) {
        const auto row = static_cast<Eigen::Index>(i) - 1;
        if (row >= pairs.rows() || row >= S.rows() || pairs.cols() < 2)
            throw MatlabError("CalibrateAntForRegion: more pairs asked for than the pair table and S hold");
        const XMat<double> pair = rowOf(pairs, row);
        const XMat<double> P = Func_SelectPolarizationMatrix(SimAntsGain, GeneratedData.ants_array, pair);
        // With nPairs below 1 the loop never runs, so the region row is not checked and out stays
        // all zero.
        if (!(regionRow >= 1) || regionRow != std::floor(regionRow) ||
            regionRow > static_cast<double>(regionPoints.rows()))
            throw MatlabError("CalibrateAntForRegion: the region row is not a row of the region points");
        const XMat<double> point = rowOf(regionPoints, static_cast<Eigen::Index>(regionRow) - 1);
        const XMat<Cx> W = CalibAnt_Region(Ant_sim_calib, GeneratedData.ants_array, Freqs,
                                           SimAntsGain.polarization_material_epsr_change, point, pair, snr, P);
        // A single weight, from the all-ones fallback when freqs has one column, scales the whole
        // row.
        if (W.size() == 1)
            out.row(row) = S.row(row) * W.coeff(0);
        else if (W.rows() == 1 && W.cols() == S.cols())
            out.row(row) = S.row(row).cwiseProduct(W);
        else
            throw MatlabError("CalibrateAntForRegion: the calibration needs one value per frequency of S");
    }
    return out;
}
