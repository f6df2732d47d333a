#pragma once

// Synthetic echoes of point reflectors for the imaging tests: the frequency
// response S(p, k) = exp(-i 2 pi f_k tau_p) of every antenna pair, tau_p being
// the pair's round trip through the point in the inner medium.

#include <cmath>
#include <complex>

#include "Algorithms/Records/structs.h"

namespace ImagingTest {

// Antennas are rows of x, y, z; pairs rows of 1-based tx, rx.
inline XMat<std::complex<double>> pointReflector(const XMat<double>& antennas, const XMat<double>& pairs,
                                                 const XMat<double>& freqs, double x, double y, double z,
                                                 double epsR = 1.0, double amplitude = 1.0)
{
    const double v = 299792458.0 / std::sqrt(epsR);
    const auto dist = [&](double a) {
        const auto r = static_cast<Eigen::Index>(a) - 1;
        const double dx = antennas(r, 0) - x;
        const double dy = antennas(r, 1) - y;
        const double dz = antennas(r, 2) - z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    XMat<std::complex<double>> S(pairs.rows(), freqs.size());
    for (Eigen::Index p = 0; p < pairs.rows(); ++p) {
        const double tau = (dist(pairs(p, 0)) + dist(pairs(p, 1))) / v;
        for (Eigen::Index k = 0; k < freqs.size(); ++k)
            S(p, k) = std::polar(amplitude, -2 * 3.141592653589793 * freqs.data()[k] * tau);
    }
    return S;
}

} // namespace ImagingTest
