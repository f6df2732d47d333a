#include <algorithm>
#include <cmath>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

XMat<std::complex<double>>& MexRadarInterp(const XMat<std::complex<double>>& S, const XMat<float>& Xq_floor,
                                           double stride, const XMat<unsigned short>& Slope,
                                           XMat<std::complex<double>>& out)
{
    // A fractional stride would size out below the entries written.
    if (!(stride >= 1) || stride != std::trunc(stride))
        throw MatlabError("MexRadarInterp: the stride must be a whole number of at least one pair");
    const auto np = static_cast<Eigen::Index>(stride);
    const Eigen::Index count = Xq_floor.rows() / np;
    // Eigen keeps the storage when only the shape changes.
    out.resize(np, count);
    const Eigen::Index n = np * count;
    if (n == 0)
        return out;
    if (Slope.size() < n)
        throw MatlabError("MexRadarInterp: the fraction table holds fewer entries than the index table");
    if (S.size() == 0)
        throw MatlabError("MexRadarInterp: the signal is empty");
    const double* s = reinterpret_cast<const double*>(S.data());
    const float* xq = Xq_floor.data();
    const unsigned short* w = Slope.data();
    double* o = reinterpret_cast<double*>(out.data());
    // The table builder keeps every index and its upper neighbour inside the
    // signal; holding both to S (NaN to the first sample) costs two conditional
    // moves and keeps any other table from reading outside it.
    const auto size = static_cast<double>(S.size());
    const Eigen::Index last = S.size() - 1;
    constexpr double scale = 1.0 / 65536.0;
    for (Eigen::Index k = 0; k < n; ++k) {
        const double l = std::min(std::max(1.0, static_cast<double>(xq[k])), size);
        const Eigen::Index ia = static_cast<Eigen::Index>(l) - 1;
        const Eigen::Index ib = std::min(ia + np, last);
        const double f = w[k] * scale;
        o[2 * k] = (s[2 * ib] - s[2 * ia]) * f + s[2 * ia];
        o[2 * k + 1] = (s[2 * ib + 1] - s[2 * ia + 1]) * f + s[2 * ia + 1];
    }
    return out;
}
