#pragma once

// Synthetic echoes of point reflectors for the imaging tests: the frequency
// response S(p, k) = exp(-i 2 pi f_k tau_p) of every antenna pair, tau_p being
// the pair's round trip through the point in the inner medium.

#include <cmath>
#include <complex>
#include <cstddef>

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

// 0-based voxel number of a point on an arena grid of `step` metres.
inline std::size_t voxelOf(const struct_Arena& A, double step, double x, double y, double z)
{
    const auto ix = std::lround((x - A.xi_region.data()[0]) / step);
    const auto iy = std::lround((y - A.yi_region.data()[0]) / step);
    const auto iz = std::lround((z - A.zi_region.data()[0]) / step);
    return static_cast<std::size_t>(ix + iy * A.xi_region.size() + iz * A.xi_region.size() * A.yi_region.size());
}

// The voxel of largest magnitude.
inline std::size_t largestVoxel(const cube3d<std::complex<double>>& image)
{
    std::size_t best = 0;
    for (std::size_t v = 0; v < image.size(); ++v)
        if (std::abs(image[v]) > std::abs(image[best]))
            best = v;
    return best;
}

} // namespace ImagingTest
