/*
 * Turns a simulated antenna pattern into per-frequency calibration weights for transmit-receive
 * pairs. Geometry gives each antenna's angles and unit vectors toward a point. The field routine
 * reads that direction's pattern row, interpolated to the requested frequencies, and an optional
 * reflection bounces the transmit field off the point. A pair's gain is the dot product of both
 * fields, which the region routines invert with regularization and multiply into measured rows.
 */
#include "Core/Algo/Source/ImagingDatabase.h"

#include <cmath>

#include "Core/Algo/Source/Runtime.h"
#include "Core/Algo/Source/SignalChain.h"

namespace Xalgo {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerDeg = 0.017453292519943295;

using Vec3 = Eigen::RowVector3d;

Vec3 Row3(const XMat<double>& m, Eigen::Index row)
{
    // Rows are 0-based here; the message shows the 1-based antenna number.
    if (m.cols() < 3 || row < 0 || row >= m.rows())
        error("Antenna " + std::to_string(row + 1) + " is not in the antenna array (" + std::to_string(m.rows()) +
              " rows of three coordinates)");
    return m.row(row).head<3>();
}

Vec3 Point3(const XMat<double>& m)
{
    // More than three elements over several rows, including a column of four, is thrown as a
    // conversion error; a row, or a column of three, gives its first three values.
    if (m.size() > 3 && m.rows() > 1)
        throw static_cast<const char*>(Msg::kScalarConversion);
    if (m.size() < 3)
        error("A point needs three coordinates");
    return Vec3(m(0), m(1), m(2));
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a(1) * b(2) - a(2) * b(1), a(2) * b(0) - a(0) * b(2), a(0) * b(1) - a(1) * b(0));
}

XMat<double> AsMat(const Vec3& v)
{
    return XMat<double>(v);
}

Eigen::Index AntennaRow(double antenna)
{
    // Antenna numbers are 1-based and truncated, so 3.7 gives row 2; NaN or infinity gives -1,
    // which Row3 refuses.
    return static_cast<Eigen::Index>(std::isfinite(antenna) ? std::trunc(antenna) : 0.0) - 1;
}

}  // namespace

std::pair<double, XMat<double>> getAntennaSimMatIndex(double, const struct_ants_array&, const struct_sim_calib&)
{
    // Whatever the antenna, this returns index 1 and signs of 1 on every axis.
    return {1.0, AsMat(Vec3(1, 1, 1))};
}

std::tuple<double, double, XMat<double>, XMat<double>, XMat<double>> Func_CalcThetaPhiToTarget(
    const struct_ants_array& array, double antenna, const XMat<double>& point, const XMat<double>& signs)
{
    const Eigen::Index a = AntennaRow(antenna);
    const Vec3 xa = Row3(array.xa_vecn, a), ya = Row3(array.ya_vecn, a), za = Row3(array.za_vecn, a);
    const Vec3 L = Row3(array.locations, a);
    const Vec3 d = Point3(point) - L;
    const double R = std::sqrt(d(2) * d(2) + (d(1) * d(1) + d(0) * d(0)));
    // The unit direction is flipped per axis by the sign vector before any angle is taken.
    const Vec3 u = (d / R).cwiseProduct(Point3(signs));
    const double ct = u.dot(za);
    const double theta = kDegPerRad * std::acos(ct);
    const Vec3 v = u - ct * za;
    const double py = v.dot(ya), px = v.dot(xa);
    // Phi comes from the projection onto the antenna's x and y axes and starts in [-180, 180];
    // theta, from acos, lies in [0, 180].
    double phi = 180.0 * std::atan2(py, px) / kPi;
    const double sp = std::sin(kRadPerDeg * phi), cp = std::cos(kRadPerDeg * phi);
    const Vec3 phiHat = -sp * xa + cp * ya;
    const double st = std::sin(kRadPerDeg * theta);
    const Vec3 thetaHat = (cp * ct) * xa + (sp * ct) * ya - st * za;
    // For an orthonormal right-handed antenna frame this is the radial unit vector.
    const Vec3 rHat = Cross(thetaHat, phiHat);
    // Only the returned phi is wrapped into [0, 360), so -90 becomes 270; the unit vectors do not
    // depend on the wrap.
    phi = std::fmod(phi + 360.0, 360.0);
    return {theta, phi, AsMat(thetaHat), AsMat(phiHat), AsMat(rHat)};
}

XMat<std::complex<double>> Calib_GetAntsGainFromSim(const struct_sim_calib& sim, const struct_ants_array& array,
                                                    const XMat<double>& pair, const XMat<double>& point,
                                                    const XMat<double>& freqs, const XMat<double>& epsr,
                                                    const XMat<double>&)
{
    if (pair.size() < 2)
        error("An antenna pair needs a transmit and a receive antenna");
    const double tx = pair(0), rx = pair(1);
    const auto [ktx, signsTx] = getAntennaSimMatIndex(tx, array, sim);
    const XMat<double> signsRx = getAntennaSimMatIndex(rx, array, sim).second;
    const bool withPoint = point.rows() > 0 && point.cols() > 0;
    // Without a point the antennas face each other: transmit looks toward the receive antenna and
    // receive toward transmit.
    const XMat<double> towardsTx = withPoint ? point : AsMat(Row3(array.locations, AntennaRow(rx)));
    const XMat<double> towardsRx = withPoint ? point : AsMat(Row3(array.locations, AntennaRow(tx)));
    const auto [tht, pht, thtHat, phtHat, rtHat] = Func_CalcThetaPhiToTarget(array, tx, towardsTx, signsTx);
    const auto [thr, phr, thrHat, phrHat, rrHat] = Func_CalcThetaPhiToTarget(array, rx, towardsRx, signsRx);
    if (ktx > 1)
        error("More than one antenna sim is not fully supported in current Zevide2D implementation");
    FieldVector Et =
        Func_CalcEFieldVecForAnt(sim.ant_gain_sim_mat, freqs, tht, pht, thtHat, phtHat, rtHat, 1.0, signsTx);
    const FieldVector Er =
        Func_CalcEFieldVecForAnt(sim.ant_gain_sim_mat, freqs, thr, phr, thrHat, phrHat, rrHat, 1.0, signsRx);
    // With a point only the transmit field is replaced, by its reflection at the point between the
    // two antenna locations.
    if (withPoint)
        Et = Func_CalcReflEFieldVec(std::get<0>(Et), std::get<1>(Et), std::get<2>(Et),
                                    AsMat(Row3(array.locations, AntennaRow(tx))),
                                    AsMat(Row3(array.locations, AntennaRow(rx))), point, epsr);
    // The gain per frequency is the unconjugated dot product of the two Cartesian field vectors.
    XMat<std::complex<double>> G = (std::get<0>(Et).cwiseProduct(std::get<0>(Er)) +
                                    std::get<1>(Et).cwiseProduct(std::get<1>(Er))) +
                                   std::get<2>(Et).cwiseProduct(std::get<2>(Er));
    const std::complex<double> twoPiJ(0.0, 6.283185307179586);
    XMat<std::complex<double>> divisor(static_cast<std::uint64_t>(freqs.rows()),
                                       static_cast<std::uint64_t>(freqs.cols()));
    for (Eigen::Index k = 0; k < freqs.size(); ++k)
        divisor(k) = ((freqs(k) * twoPiJ) / 3e8) * 2.0;
    return bsxfun(bsx_divide, G, divisor);
}

XMat<std::complex<double>> CalibAnt_Region(const struct_sim_calib& sim, const struct_ants_array& array,
                                           const XMat<double>& freqs, const XMat<double>& epsr,
                                           const XMat<double>& point, double snr, const XMat<double>& pair,
                                           const XMat<double>& unused)
{
    // Without a valid pattern the weights are ones over the frequency columns.
    if (!sim.ant_gain_sim_mat.valid)
        return XMat<std::complex<double>>::Ones(1, freqs.cols());
    XMat<std::complex<double>> W = Calib_GetAntsGainFromSim(sim, array, pair, point, freqs, epsr, unused);
    const double reg = (1.0 / snr) * (1.0 / snr);
    for (Eigen::Index k = 0; k < W.size(); ++k) {
        const std::complex<double> g = W(k);
        // This is a regularized inverse, conj(g)/(|g|^2 + 1/snr^2), near 1/g for strong gains;
        // with snr 10, g = 0.1 gives 5 instead of 10.
        W(k) = std::conj(g) / (g.real() * g.real() + g.imag() * g.imag() + reg);
    }
    return W;
}

XMat<std::complex<double>> CalibrateAntForRegion(const struct_SimAntsGain& settings,
                                                 const XMat<std::complex<double>>& X, double pairCount,
                                                 const struct_sim_calib& sim, const XMat<double>& regions,
                                                 double region, const XMat<double>& freqs, const struct_Cfg&,
                                                 const struct_GeneratedData& data, const struct_C&)
{
    XMat<std::complex<double>> out = XMat<std::complex<double>>::Zero(X.rows(), X.cols());
    // The dB value is read as an amplitude ratio, so 20 dB gives 10.
    const double snr = std::pow(10.0, settings.wienerfilter_snr_db / 20.0);
    // A count below one, or NaN, returns all zeros.
    if (!(pairCount >= 1))
        return out;
    // The 1-based region number picks the point shared by every pair.
    const Eigen::Index r = AntennaRow(region);
    if (r < 0 || r >= regions.rows())
        error("Calibration region " + std::to_string(region) + " is not among the " +
              std::to_string(regions.rows()) + " region points");
    const XMat<double> point = regions.row(r);
    const XMat<double>& pairs = data.Ants_Tx_Rx_Pairs;
    // The count is truncated and capped at 1e9 before the cast, so a count of 2.7 processes two
    // rows; later rows stay zero.
    const auto N = static_cast<Eigen::Index>(std::min(pairCount, 1e9));
    if (N > X.rows() || N > pairs.rows())
        error("More antenna pairs than calibration rows");
    for (Eigen::Index t = 0; t < N; ++t) {
        const XMat<double> pair = pairs.row(t);
        const XMat<std::complex<double>> W = CalibAnt_Region(sim, data.ants_array, freqs,
                                                             settings.polarization_material_epsr_change, point, snr,
                                                             pair, XMat<double>());
        // Data row t is scaled element-wise by pair t's weights.
        out.row(t) = bsxfun(bsx_times, XMat<std::complex<double>>(X.row(t)), W);
    }
    return out;
}

double get_theta_phi_ind(double theta, double phi, const struct_index_prm& grid)
{
    // This is the nearest 1-based node; a theta index outside 1..theta_n is an error on either
    // side.
    const double t = std::round((theta - grid.theta_st) / grid.theta_df + 1.0);
    if (t > grid.theta_n || t < 1)
        error("Error calculating field: theta could not be negative!");
    const double p = std::round((phi - grid.phi_st) / grid.phi_df + 1.0);
    // Phi wraps modulo phi_n, so one step below phi_st lands on the last phi node.
    double q = std::fmod(p - 1.0, grid.phi_n);
    if (q < 0)
        q += grid.phi_n;
    // Theta runs fastest: theta_n 181, t 11 and wrapped q 2 give 2*181 + 11 = 373.
    return q * grid.theta_n + t;
}

XMat<std::complex<double>> complex_interp(const XMat<double>& x, const XMat<std::complex<double>>& y,
                                          const XMat<double>& xi)
{
    return my_interp_complex(x, y, xi);
}

FieldVector Func_CalcEFieldVecForAnt(const struct_ant_gain_sim_mat& pattern, const XMat<double>& freqs, double theta,
                                     double phi, const XMat<double>& thetaHat, const XMat<double>& phiHat,
                                     const XMat<double>& rHat, double, const XMat<double>& signs)
{
    // The direction's index picks one row of the theta and phi field tables, with one column per
    // simulated frequency.
    const double k = get_theta_phi_ind(theta, phi, pattern.index_prm);
    if (std::isnan(k))
        error("thetaphi_ind is nan");
    const auto row = static_cast<Eigen::Index>(std::trunc(k)) - 1;
    if (row < 0 || row >= pattern.Eth.rows() || row >= pattern.Ephi.rows())
        error("Direction " + std::to_string(row + 1) + " is outside the simulated pattern (" +
              std::to_string(pattern.Eth.rows()) + " directions)");
    XMat<std::complex<double>> Eth = pattern.Eth.row(row);
    XMat<std::complex<double>> Eph = pattern.Ephi.row(row);
    if (pattern.Er_flag)
        error("Not implemented yet");
    XMat<std::complex<double>> Er = XMat<std::complex<double>>::Zero(1, Eth.cols());
    // Frequencies match only with equal counts, equal lengths and identical values in storage
    // order; otherwise all three components are interpolated onto the requested frequencies.
    const bool same = freqs.size() == pattern.freqs.size() &&
                      std::max(freqs.rows(), freqs.cols()) == std::max(pattern.freqs.rows(), pattern.freqs.cols()) &&
                      std::equal(freqs.data(), freqs.data() + freqs.size(), pattern.freqs.data());
    if (!same) {
        Eth = complex_interp(pattern.freqs, Eth, freqs);
        Eph = complex_interp(pattern.freqs, Eph, freqs);
        Er = complex_interp(pattern.freqs, Er, freqs);
    }
    const Vec3 th = Point3(thetaHat), ph = Point3(phiHat), rh = Point3(rHat), sg = Point3(signs);
    XMat<std::complex<double>> c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = ((Eth * th(i) + Eph * ph(i)) + Er * rh(i)) * sg(i);
    return {c[0], c[1], c[2]};
}

FieldVector Func_CalcReflEFieldVec(const XMat<std::complex<double>>& Ex, const XMat<std::complex<double>>& Ey,
                                   const XMat<std::complex<double>>& Ez, const XMat<double>& A, const XMat<double>& B,
                                   const XMat<double>& P, const XMat<double>& epsr)
{
    const Vec3 dA = Point3(P) - Point3(A), dB = Point3(P) - Point3(B);
    const Vec3 uA = dA / dA.norm(), uB = dB / dB.norm();
    // The mean of the unit vectors from each antenna toward the point, normalized, serves as the
    // surface normal.
    const Vec3 n = (uA + uB) * 0.5;
    const Vec3 nHat = n / n.norm();
    const Vec3 m = -nHat;
    auto along = [&](const Vec3& v) { return XMat<std::complex<double>>((Ex * v(0) + Ey * v(1)) + Ez * v(2)); };
    if (epsr.rows() == 0 || epsr.cols() == 0) {
        const XMat<std::complex<double>> d = along(m);
        // Without permittivities the surface is a perfect mirror: E' = 2(E·m)m - E keeps the
        // normal part and negates the tangential ones.
        return {(2.0 * d) * m(0) - Ex, (2.0 * d) * m(1) - Ey, (2.0 * d) * m(2) - Ez};
    }
    if (epsr.size() < 2)
        error("Calib.SimAntsGain.polarization_material_epsr_change needs two permittivities");
    // s0 is normal to the plane of incidence; for collinear paths it is zero, and dA crossed with
    // the x, y, then z axis stands in for it.
    Vec3 s0 = Cross(dA, -dB);
    if ((s0.array() == 0).all()) {
        for (int k = 0; k < 3; ++k) {
            s0 = Cross(dA, Vec3::Unit(k));
            if (!(s0.array() == 0).all())
                break;
        }
    }
    const Vec3 sHat = s0 / s0.norm();
    const Vec3 sxn = Cross(sHat, n);
    const Vec3 pHat = sxn / sxn.norm();
    const XMat<std::complex<double>> Ep = along(pHat), Es = along(sHat), En = along(m);
    const double eta1 = std::sqrt(epsr(0)), eta2 = std::sqrt(epsr(1));
    const double rho = eta2 / eta1;
    const double c = uA.dot(nHat);
    // This applies Snell's law with indices sqrt(epsr): c is the incidence cosine and sinT the
    // transmitted sine.
    const double sinI = std::sqrt(1 - c * c);
    const double sinT = sinI * eta1 / eta2;
    const double cosT = std::sqrt(1 - sinT * sinT);
    const double q = cosT / c;
    const double a = (q - rho) / (q + rho);
    const double b = (1 - rho * q) / (1 + rho * q);
    // At normal incidence with epsr 1 and 4, q is 1 and rho is 2, so a and b are -1/3 and g is
    // 1/3.
    const double g = -(q - rho) / (q + rho);
    XMat<std::complex<double>> out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = (a * Ep * pHat(i) + b * Es * sHat(i)) + g * En * m(i);
    return {out[0], out[1], out[2]};
}

}  // namespace Xalgo
