/*
 * Converts three equally sized coordinate cubes between three axis systems coded 1 (Cartesian), 2
 * (polar) and 3 (cylindrical). locationConvertAxisType returns the inputs unchanged when both
 * codes match and otherwise calls locationConvert_axis. That function checks the codes and the
 * cube sizes, brings the input to Cartesian form, then converts from there to the target. Every
 * conversion goes through Cartesian coordinates, so a polar to cylindrical request runs two
 * point-wise passes. Each pass goes through pointwise, which fills three output cubes voxel by
 * voxel.
 */
#include <cmath>
#include <complex>

#include "Algorithms/Online/PostProcessing.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

using Cube = cube3d<double>;
using Three = std::tuple<Cube, Cube, Cube>;

// Thrown by locationConvert_axis for a code other than 1, 2 or 3, and for two equal codes.
[[noreturn]] void unknownConversion()
{
    throw MatlabError("Unknown axis conversion type.");
}

// Applies f(a, b, c) -> (u, v, w) point by point.
template <typename F> Three pointwise(const Cube& a, const Cube& b, const Cube& c, F f)
{
    // The outputs start as copies of the inputs, so they keep the input dimensions; every element
    // is then overwritten.
    Three out{a, b, c};
    auto& [u, v, w] = out;
    // Walks the linear index of a, so b and c need at least a.size() elements;
    // locationConvert_axis checks this before any call.
    for (std::size_t k = 0; k < a.size(); ++k)
        f(a[k], b[k], c[k], u[k], v[k], w[k]);
    return out;
}

Three cartesianToCylindrical(const Cube& x, const Cube& y, const Cube& z)
{
    return pointwise(x, y, z, [](double px, double py, double pz, double& alpha, double& rho, double& oz) {
        // arg gives the angle of (x, y) in (-pi, pi] and abs the radius; for example (0, 1) gives
        // alpha = pi/2 and rho = 1.
        const std::complex<double> p(px, py);
        alpha = std::arg(p);
        rho = std::abs(p);
        oz = pz;
    });
}

Three cylindricalToCartesian(const Cube& alpha, const Cube& rho, const Cube& z)
{
    return pointwise(alpha, rho, z, [](double a, double r, double pz, double& x, double& y, double& oz) {
        // Inverse of the step above: alpha = pi/2 with rho = 2 gives x close to 0 and y = 2.
        x = r * std::cos(a);
        y = r * std::sin(a);
        oz = pz;
    });
}

} // namespace

std::tuple<cube3d<double>, cube3d<double>, cube3d<double>>
locationConvert_polar2cartesian(const cube3d<double>& theta, const cube3d<double>& phi, const cube3d<double>& r)
{
    // theta tilts out of the y-z plane toward x, and phi turns within that plane from z toward y;
    // theta = 0, phi = 0, r = 5 gives (0, 0, 5).
    return pointwise(theta, phi, r, [](double t, double p, double pr, double& x, double& y, double& z) {
        x = pr * std::sin(t);
        y = (pr * std::cos(t)) * std::sin(p);
        z = (pr * std::cos(t)) * std::cos(p);
    });
}

// The polar system covers the half-space z > 0: phi is the one-argument arctangent.
std::tuple<cube3d<double>, cube3d<double>, cube3d<double>>
locationConvert_cartesian2polar(const cube3d<double>& x, const cube3d<double>& y, const cube3d<double>& z)
{
    return pointwise(x, y, z, [](double px, double py, double pz, double& theta, double& phi, double& r) {
        // For (3, 0, 4) this gives r = 5, theta = asin(0.6) and phi = 0. At the origin r is 0, so
        // theta and phi both come out NaN.
        r = std::sqrt((px * px + py * py) + pz * pz);
        theta = std::asin(px / r);
        phi = std::atan(py / pz);
    });
}

std::tuple<cube3d<double>, cube3d<double>, cube3d<double>>
locationConvert_axis(double fromType, double toType, const cube3d<double>& c1, const cube3d<double>& c2,
                     const cube3d<double>& c3)
{
    const auto known = [](double t) { return t == 1 || t == 2 || t == 3; };
    // Equal codes are rejected here; locationConvertAxisType handles that case before it calls
    // this function.
    if (!known(fromType) || !known(toType) || fromType == toType)
        unknownConversion();
    // Checks both the dimensions and the element counts, because pointwise indexes all three cubes
    // with one linear index.
    if (c1.d1 != c2.d1 || c1.d2 != c2.d2 || c1.d3 != c2.d3 || c1.d1 != c3.d1 || c1.d2 != c3.d2 || c1.d3 != c3.d3 ||
        c1.size() != c2.size() || c1.size() != c3.size())
        throw MatlabError("locationConvertAxisType: the three coordinate cubes differ in size");

    Three cartesian = fromType == 1 ? Three{c1, c2, c3}
                      : fromType == 2 ? locationConvert_polar2cartesian(c1, c2, c3)
                                      : cylindricalToCartesian(c1, c2, c3);
    const auto& [x, y, z] = cartesian;
    // A Cartesian target needs no second pass, so the intermediate result is returned as it
    // stands.
    if (toType == 1)
        return cartesian;
    return toType == 2 ? locationConvert_cartesian2polar(x, y, z) : cartesianToCylindrical(x, y, z);
}

std::tuple<cube3d<double>, cube3d<double>, cube3d<double>> locationConvertAxisType(double fromType, double toType,
                                                                                   const cube3d<double>& c1,
                                                                                   const cube3d<double>& c2,
                                                                                   const cube3d<double>& c3)
{
    // Equal codes return copies without any check, so even an unknown code such as 7 to 7 raises
    // no error.
    if (fromType == toType)
        return {c1, c2, c3};
    return locationConvert_axis(fromType, toType, c1, c2, c3);
}
