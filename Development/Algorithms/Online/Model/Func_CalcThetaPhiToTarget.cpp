/*
 * Computes, for each target, the polar angle and azimuth in degrees as seen from one antenna's own
 * x, y and z axes, together with the unit vectors of increasing theta and phi and their cross
 * product. A second function maps angle pairs to 1-based linear indices of a table with theta_n
 * rows and one column per phi step, rounding each angle to the nearest step and wrapping phi
 * around its period.
 */
#include <cmath>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

Eigen::RowVector3d rowOf(const XMat<double>& m, Eigen::Index r)
{
    return Eigen::RowVector3d(m(r, 0), m(r, 1), m(r, 2));
}

// Remainder in [0, m), adding m while negative.
double wrap(double x, double m)
{
    double r = std::fmod(x, m);
    while (r < 0)
        r += m;
    return r;
}

} // namespace

std::tuple<XMat<double>, XMat<double>, XMat<double>, XMat<double>, XMat<double>>
Func_CalcThetaPhiToTarget(const struct_ants_array& ants_array, double ant, const XMat<double>& targets,
                          const XMat<double>& axis_signs)
{
    // ant is 1-based: row a - 1 is read below, so 0 or a row past any of the four matrices is
    // rejected.
    const auto a = static_cast<Eigen::Index>(static_cast<unsigned>(ant));
    for (const XMat<double>* m :
         {&ants_array.locations, &ants_array.xa_vecn, &ants_array.ya_vecn, &ants_array.za_vecn})
        if (a < 1 || a > m->rows() || m->cols() < 3)
            throw MatlabError("Func_CalcThetaPhiToTarget: the antenna has no location or axes in the array");
    if (targets.cols() != 3 || axis_signs.size() != 3)
        throw MatlabError("Func_CalcThetaPhiToTarget: targets need x, y and z per row and axis_signs three factors");
    const Eigen::RowVector3d xa = rowOf(ants_array.xa_vecn, a - 1), ya = rowOf(ants_array.ya_vecn, a - 1),
                             za = rowOf(ants_array.za_vecn, a - 1), loc = rowOf(ants_array.locations, a - 1);
    const Eigen::RowVector3d signs(axis_signs.coeff(0), axis_signs.coeff(1), axis_signs.coeff(2));
    const Eigen::Index N = targets.rows();
    XMat<double> theta(N, 1), phi(N, 1), tv(N, 3), pv(N, 3), rv(N, 3);
    for (Eigen::Index k = 0; k < N; ++k) {
        const Eigen::RowVector3d d = rowOf(targets, k) - loc;
        // The signs flip chosen target axes; unit length makes c below the cosine of the polar
        // angle.
        const Eigen::RowVector3d u = (d / d.norm()).cwiseProduct(signs);
        const double c = u.dot(za);
        theta(k, 0) = std::acos(c) * 57.29577951308232;
        const Eigen::RowVector3d p = u - c * za;
        // Azimuth in (-180, 180] degrees, measured from xa toward ya in the plane normal to za.
        const double phi0 = std::atan2(p.dot(ya), p.dot(xa)) * 180 / 3.141592653589793;
        const double cphi = std::cos(phi0 * 0.017453292519943295);
        const double sphi = std::sin(phi0 * 0.017453292519943295);
        const Eigen::RowVector3d f = -sphi * xa + cphi * ya;
        // Since c is cos(theta), t and f are the theta and phi unit vectors in the antenna's axes,
        // and rv below is t cross f.
        const Eigen::RowVector3d t =
            (cphi * c) * xa + (sphi * c) * ya - std::sin(theta(k, 0) * 0.017453292519943295) * za;
        tv.row(k) = t;
        pv.row(k) = f;
        rv.row(k) = Eigen::RowVector3d(t(1) * f(2) - t(2) * f(1), t(2) * f(0) - t(0) * f(2), t(0) * f(1) - t(1) * f(0));
        // Into [0, 360): -90 becomes 270 and 30 stays 30.
        phi(k, 0) = wrap(phi0 + 360, 360);
    }
    return {theta, phi, tv, pv, rv};
}

XMat<double> get_theta_phi_ind(const XMat<double>& theta, const XMat<double>& phi, const struct_index_prm& prm)
{
    if (theta.size() != phi.size())
        throw MatlabError("get_theta_phi_ind: theta and phi differ in size");
    XMat<double> ti(theta.rows(), theta.cols());
    for (Eigen::Index k = 0; k < theta.size(); ++k) {
        // Nearest 1-based theta step: theta_st 0, theta_df 2 and theta 5 give round(3.5) = 4.
        ti.coeffRef(k) = std::round((theta.coeff(k) - prm.theta_st) / prm.theta_df + 1);
        if (ti.coeff(k) < 0 || ti.coeff(k) > prm.theta_n)
            throw MatlabError("Error calculating field: theta could not be negative!");
    }
    XMat<double> out(phi.rows(), phi.cols());
    for (Eigen::Index k = 0; k < phi.size(); ++k) {
        // Index 0 lies half a step before the table: the first theta serves it.
        const double t = ti.coeff(k) == 0 ? 1.0 : ti.coeff(k);
        const double p0 = std::round((phi.coeff(k) - prm.phi_st) / prm.phi_df + 1);
        // Phi wraps over phi_n steps: with phi_n 360, a p0 of 361 gives pj 0, the first column.
        double pj = std::fmod(p0 - 1, prm.phi_n);
        while (pj < 0)
            pj += prm.phi_n;
        out.coeffRef(k) = pj * prm.theta_n + t;
    }
    return out;
}
