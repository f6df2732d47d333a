/*
 * Turns a simulated antenna pattern into Cartesian field components toward given directions, and
 * reflects such a field off a point. Func_CalcEFieldVecForAnt checks the Eth/Ephi tables against
 * theta_n*phi_n rows and the pattern frequencies, then looks up each direction's row through
 * get_theta_phi_ind. When the requested frequencies differ from the pattern's, it resamples those
 * rows with complex_interp. It then combines them with the theta and phi unit vectors and per-axis
 * signs. Func_CalcReflEFieldVec returns 2n(n.E) - E, keeping the field's part along a normal n and
 * flipping the rest.
 */
#include <cmath>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Cx = std::complex<double>;

// Number of entries of a vector in either orientation, 0 when empty.
Eigen::Index lengthOf(const XMat<double>& m)
{
    return m.size() == 0 ? 0 : std::max(m.rows(), m.cols());
}

// Exact equality with no tolerance; a row and a column of the same values count as equal.
bool sameFrequencies(const XMat<double>& a, const XMat<double>& b)
{
    if (lengthOf(a) != lengthOf(b))
        return false;
    for (Eigen::Index k = 0; k < a.size(); ++k)
        if (a.coeff(k) != b.coeff(k))
            return false;
    return true;
}

} // namespace

XMat<Cx> complex_interp(const XMat<double>& xs, const XMat<Cx>& Y, const XMat<double>& xq)
{
    // The query must be a non-empty row or column.
    if (xq.size() == 0 || (xq.rows() > 1 && xq.cols() > 1))
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    // Only the first step is read, so xs is assumed evenly spaced and ascending.
    const double step = xs.size() >= 2 ? xs.coeff(1) - xs.coeff(0) : 0.0;
    if (!(step > 0) || !std::isfinite(step) || Y.cols() == 0)
        throw MatlabError("complex_interp: the samples need at least two increasing, evenly spaced positions");
    const Eigen::Index n = xq.size(), last = Y.cols();
    XMat<Cx> out(Y.rows(), n);
    for (Eigen::Index q = 0; q < n; ++q) {
        // xs = 1,2,3 GHz and xq = 2.25 GHz give pos = 2.25, lo = 2, hi = 3, w = 0.25.
        const double pos = (xq.coeff(q) - xs.coeff(0)) / step + 1;
        if (std::isnan(pos))
            throw MatlabError("complex_interp: a query position is not a number");
        // Below the first sample the first column holds, beyond the last the last.
        if (pos <= 1) {
            out.col(q) = Y.col(0);
            continue;
        }
        // The upper clamp uses Y's column count, not the length of xs.
        if (pos >= static_cast<double>(last)) {
            out.col(q) = Y.col(last - 1);
            continue;
        }
        const auto lo = static_cast<Eigen::Index>(pos);
        const auto hi = static_cast<Eigen::Index>(std::ceil(pos));
        const double w = pos - static_cast<double>(lo);
        out.col(q) = Y.col(lo - 1) + (Y.col(hi - 1) - Y.col(lo - 1)) * w;
    }
    return out;
}

std::tuple<XMat<Cx>, XMat<Cx>, XMat<Cx>>
Func_CalcEFieldVecForAnt(const struct_ant_gain_sim_mat& pattern, const XMat<double>& freqs, const XMat<double>& theta,
                         const XMat<double>& phi, const XMat<double>& thetaHat, const XMat<double>& phiHat,
                         const XMat<double>&, double, const XMat<double>& signs)
{
    const struct_index_prm& prm = pattern.index_prm;
    // The tables come from a simulation file: their shape is checked before any row is read.
    const double directions = prm.theta_n * prm.phi_n;
    const Eigen::Index F = lengthOf(pattern.freqs);
    if (static_cast<double>(pattern.Eth.rows()) != directions || pattern.Ephi.rows() != pattern.Eth.rows() ||
        pattern.Eth.cols() != F || pattern.Ephi.cols() != F)
        throw MatlabError("Func_CalcEFieldVecForAnt: Eth and Ephi need theta_n x phi_n rows and one column per "
                          "pattern frequency");
    if (signs.size() < 3)
        throw MatlabError("Func_CalcEFieldVecForAnt: the axis signs need three values");
    // ind holds one 1-based table row per direction.
    const XMat<double> ind = get_theta_phi_ind(theta, phi, prm);
    const Eigen::Index N = ind.size();
    for (Eigen::Index j = 0; j < N; ++j) {
        const double r = ind.coeff(j);
        if (std::isnan(r))
            throw MatlabError("thetaphi_ind is nan");
        if (r < 1 || r > static_cast<double>(pattern.Eth.rows()) || r != std::floor(r))
            throw MatlabError("Func_CalcEFieldVecForAnt: a direction falls outside the pattern table");
    }
    // Row j of thetaHat and phiHat belongs to direction j.
    if (thetaHat.rows() < N || phiHat.rows() < N || thetaHat.cols() < 3 || phiHat.cols() < 3)
        throw MatlabError("Func_CalcEFieldVecForAnt: the unit vectors need x, y and z for every direction");

    XMat<Cx> Ath(N, F), Aph(N, F);
    for (Eigen::Index j = 0; j < N; ++j) {
        const auto r = static_cast<Eigen::Index>(ind.coeff(j)) - 1;
        Ath.row(j) = pattern.Eth.row(r);
        Aph.row(j) = pattern.Ephi.row(r);
    }
    if (!sameFrequencies(pattern.freqs, freqs)) {
        Ath = complex_interp(pattern.freqs, Ath, freqs);
        Aph = complex_interp(pattern.freqs, Aph, freqs);
    }
    // The radial component is taken as zero, so r-hat adds nothing.
    XMat<Cx> E[3];
    for (int c = 0; c < 3; ++c) {
        E[c] = XMat<Cx>(N, Ath.cols());
        for (Eigen::Index j = 0; j < N; ++j)
            E[c].row(j) = (Ath.row(j) * thetaHat(j, c) + Aph.row(j) * phiHat(j, c)) * signs.coeff(c);
    }
    return {E[0], E[1], E[2]};
}

std::tuple<XMat<Cx>, XMat<Cx>, XMat<Cx>> Func_CalcReflEFieldVec(const XMat<Cx>& Ex, const XMat<Cx>& Ey,
                                                                const XMat<Cx>& Ez, const XMat<double>& txPos,
                                                                const XMat<double>& rxPos, const XMat<double>& target,
                                                                const XMat<double>& epsrChange)
{
    // A reflecting material yields three empty components.
    if (epsrChange.rows() > 0 && epsrChange.cols() > 0)
        return {XMat<Cx>(), XMat<Cx>(), XMat<Cx>()};
    const Eigen::Index D = target.size();
    // Two or three coordinates are accepted; a missing z stays zero in the arrays below.
    if (D > 3 || txPos.size() != D || rxPos.size() != D)
        throw MatlabError("Func_CalcReflEFieldVec: the positions need the same two or three coordinates");
    double utx[3] = {0, 0, 0}, urx[3] = {0, 0, 0};
    double ltx = 0, lrx = 0;
    for (Eigen::Index k = 0; k < D; ++k) {
        utx[k] = target.coeff(k) - txPos.coeff(k);
        urx[k] = target.coeff(k) - rxPos.coeff(k);
        ltx += utx[k] * utx[k];
        lrx += urx[k] * urx[k];
    }
    double n[3], ln = 0;
    for (int k = 0; k < 3; ++k) {
        // Averages the unit vectors from each antenna to the target, giving their bisector.
        n[k] = (utx[k] / std::sqrt(ltx) + urx[k] / std::sqrt(lrx)) * 0.5;
        ln += n[k] * n[k];
    }
    for (double& v : n)
        v = -v / std::sqrt(ln);
    // A point on an antenna or between the two gives NaN here, unreported.
    const XMat<Cx> d = Ex * n[0] + Ey * n[1] + Ez * n[2];
    return {XMat<Cx>(2.0 * n[0] * d - Ex), XMat<Cx>(2.0 * n[1] * d - Ey), XMat<Cx>(2.0 * n[2] * d - Ez)};
}
