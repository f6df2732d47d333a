#include <algorithm>

#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/MatlabError.h"

XMat<std::complex<double>>& Mex_DASInterp(const XMat<std::complex<double>>& S, const XMat<unsigned short>& idx_low,
                                          double Np, const XMat<unsigned short>& slope,
                                          XMat<std::complex<double>>& out)
{
    const auto np = static_cast<Eigen::Index>(static_cast<unsigned>(Np));
    const Eigen::Index nc = idx_low.cols();
    out.resize(np, nc);
    if (np * nc == 0)
        return out;
    if (idx_low.size() < np * nc || slope.size() < np * nc)
        throw MatlabError("Mex_DASInterp: the index and weight tables hold fewer than pairs x voxels entries");
    return dasInterpColumns(S, idx_low.data(), slope.data(), np, nc, out);
}

XMat<std::complex<double>>& dasInterpColumns(const XMat<std::complex<double>>& S, const unsigned short* idx_low,
                                             const unsigned short* slope, Eigen::Index np, Eigen::Index cols,
                                             XMat<std::complex<double>>& out)
{
    // Eigen keeps the storage when only the shape changes.
    out.resize(np, cols);
    const Eigen::Index n = np * cols;
    if (n == 0)
        return out;
    if (S.size() == 0)
        throw MatlabError("Mex_DASInterp: the signal is empty");
    const double* s = reinterpret_cast<const double*>(S.data());
    const unsigned short* lo = idx_low;
    const unsigned short* w = slope;
    double* o = reinterpret_cast<double*>(out.data());
    // The upper sample of the last column is clamped to the last element, which
    // a weight of 0 there (the table builder's guarantee) leaves unused: a
    // conditional move, not a branch, so the loop keeps its speed.
    const Eigen::Index last = S.size() - 1;
    constexpr double scale = 1.0 / 65536.0;
    for (Eigen::Index k = 0; k < n; ++k) {
        const Eigen::Index ia = lo[k] - 1;
        const Eigen::Index ib = std::min<Eigen::Index>(ia + np, last);
        const double f = w[k] * scale;
        o[2 * k] = (s[2 * ib] - s[2 * ia]) * f + s[2 * ia];
        o[2 * k + 1] = (s[2 * ib + 1] - s[2 * ia + 1]) * f + s[2 * ia + 1];
    }
    return out;
}
