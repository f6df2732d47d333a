/*
 * Linearly interpolates each pair's complex time signal at fractional 1-based sample positions,
 * giving one row per pair and one column per column of positions; complex values are read and
 * written as interleaved real and imaginary doubles.
 */
#include <algorithm>
#include <cmath>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

XMat<std::complex<double>> Mex_CalcSignalValueInTime_AllPairs(const XMat<std::complex<double>>& S,
                                                              const XMat<double>& positions)
{
    const Eigen::Index np = S.rows();
    const Eigen::Index T = S.cols();
    const Eigen::Index m = positions.cols();
    XMat<std::complex<double>> out(np, m);
    if (np == 0 || m == 0)
        return out;
    if (positions.rows() != np || T == 0)
        throw MatlabError(
            "Mex_CalcSignalValueInTime_AllPairs: the positions need one row per pair of a non-empty signal");
    const double* s = reinterpret_cast<const double*>(S.data());
    double* o = reinterpret_cast<double*>(out.data());
    for (Eigen::Index j = 0; j < m; ++j) {
        for (Eigen::Index p = 0; p < np; ++p) {
            const double d = positions.data()[p + j * np];
            const double f = std::floor(d);
            // Positions are 1-based: 3.25 mixes columns 3 and 4 with 0.25 on the upper one;
            // positions must lie in [1, T], as the DAS caller holds them.
            const auto t = static_cast<Eigen::Index>(f) - 1;
            // At the last sample the upper one is the sample itself.
            const Eigen::Index ia = p + t * np;
            const Eigen::Index ib = p + std::min(t + 1, T - 1) * np;
            const double frac = d - f;
            const Eigen::Index k = p + j * np;
            o[2 * k] = (s[2 * ib] - s[2 * ia]) * frac + s[2 * ia];
            o[2 * k + 1] = (s[2 * ib + 1] - s[2 * ia + 1]) * frac + s[2 * ia + 1];
        }
    }
    return out;
}
