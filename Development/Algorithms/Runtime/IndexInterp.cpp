/*
 * Converts between 1-based linear positions and subscripts, interpolates piecewise-linearly with
 * extrapolation past both ends, takes a thin SVD, and draws reproducible pseudo-random matrices.
 * Positions follow column-major order, so the first subscript varies fastest. The random functions
 * share no state: each takes a seed and returns the next one, and mXIT_rand is mXIT_integer_rand
 * with range 2^32, scaled into [0, 1).
 */
#include "Algorithms/Runtime/IndexInterp.h"

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

namespace {
using Index = Eigen::Index;
// 2^32, the modulus of the generator and the divisor that maps a raw draw into [0, 1).
const double kTwo32 = 4294967296.0;
} // namespace

XMat<unsigned long> ind2sub(const XMat<unsigned long>& siz, std::uint64_t ndx)
{
    const Index n = siz.size();
    std::vector<unsigned long> k(static_cast<std::size_t>(n));
    // Stride j is the product of the sizes before it, so the last size never enters a stride. For
    // siz = [3 4] the strides are [1 3].
    for (Index j = 0; j < n; ++j)
        k[static_cast<std::size_t>(j)] = j == 0 ? 1 : k[static_cast<std::size_t>(j - 1)] * siz.data()[j - 1];
    // A zero size would divide by a zero stride; position 0 does not exist.
    if (ndx == 0 || std::find(k.begin(), k.end(), 0UL) != k.end())
        throw MatlabError("ind2sub needs a position of at least 1 and non-zero sizes");
    XMat<unsigned long> out(1, n);
    // The remainder is peeled from the last subscript down. For siz = [3 4] and ndx = 8, stride 3
    // gives v = 2 and subscript 3, then stride 1 gives subscript 2, so the result is (2, 3).
    for (Index i = n - 1; i >= 0; --i) {
        const unsigned long stride = k[static_cast<std::size_t>(i)];
        const unsigned long v = ((ndx - 1) % stride) + 1;
        out.data()[i] = (ndx - v) / stride + 1;
        ndx = v;
    }
    return out;
}

XMat<double> sub2ind(const XMat<double>& siz, const XMat<double>& rows, const XMat<double>& cols)
{
    const Index n = rows.size();
    XMat<double> out(1, n);
    for (Index i = 0; i < n; ++i)
        out.data()[i] = (cols.data()[i] - 1) * siz.data()[0] + rows.data()[i];
    return out;
}

XMat<double> sub2ind_fast(const XMat<double>& subs, const XMat<double>& strides)
{
    const Eigen::Map<const Eigen::VectorXd> s(strides.data(), strides.size());
    // subs has one point per row and one subscript per column, so strides needs one entry per
    // column of subs. Subscripts (2, 3) with strides [1 3] give 1 + 2 * 3 + 1 = 8.
    return XMat<double>(((subs.array() - 1.0).matrix() * s).array() + 1.0);
}

XMat<double> interp1(const XMat<double>& x, const XMat<double>& y, const XMat<double>& xi)
{
    const Index c = x.size(), n = xi.size();
    if (c < 2 || y.size() != c)
        throw MatlabError("interp1 needs at least two sample points and one value per point");
    const double* X = x.data();
    const double* Y = y.data();
    XMat<double> out(1, n, 0.0);
    // The cursor never moves back, so one pass covers all queries only when they ascend.
    Index i = 1; // 0-based cursor, the 1-based 2
    for (Index j = 0; j < n; ++j) {
        const double q = xi.data()[j];
        // A query at or left of X[0] takes the line of the first segment. A query exactly at X[0]
        // is then overwritten by the interval branch with the same value, Y[0].
        if (X[0] >= q)
            out.data()[j] = (Y[1] - Y[0]) / (X[1] - X[0]) * (q - X[0]) + Y[0];
        if (q > X[c - 1])
            out.data()[j] = (Y[c - 1] - Y[c - 2]) / (X[c - 1] - X[c - 2]) * (q - X[c - 1]) + Y[c - 1];
        // The loop stops at the last segment, so queries past X[c - 1] keep the right-hand
        // extrapolation.
        while (q > X[i] && i < c - 1)
            ++i;
        // For X = [0 1 2], Y = [0 10 40] and q = 1.5, the cursor stops at i = 2 and gives 40 - 30
        // * 0.5 = 25.
        if (X[i - 1] <= q && q <= X[i])
            out.data()[j] = Y[i] - (Y[i] - Y[i - 1]) / (X[i] - X[i - 1]) * (X[i] - q);
    }
    return out;
}

std::tuple<XMat<double>, XMat<double>, XMat<double>> svd(const Eigen::Ref<const Eigen::MatrixXd>& M,
                                                         const std::string& mode)
{
    if (mode != "econ")
        throw MatlabError("svd with mode works only with econ mode");
    const Eigen::MatrixXd copy = M;
    Eigen::JacobiSVD<Eigen::MatrixXd, Eigen::ColPivHouseholderQRPreconditioner> dec(
        copy, Eigen::ComputeThinU | Eigen::ComputeThinV);
    // The singular values become a square diagonal matrix whose side is min(rows, cols), matching
    // the thin U and V.
    const Eigen::MatrixXd diagonal = dec.singularValues().asDiagonal();
    XMat<double> S(diagonal);
    return {XMat<double>(dec.matrixU()), std::move(S), XMat<double>(dec.matrixV())};
}

std::tuple<XMat<double>, double> mXIT_integer_rand(const XMat<double>& siz, double seed, double range)
{
    // Three sizes are admitted by the message but a matrix has two dimensions.
    if (siz.size() < 1 || siz.size() > 2)
        throw MatlabError("Currently we support random generation of 1, 2 or 3D matrix only!!!");
    // Sizes truncate toward zero; one that is negative, not finite or beyond
    // the index range makes no matrix.
    auto size = [](double s) {
        // The negated comparison also rejects NaN. The bound is 2^63, so the cast to Index cannot
        // overflow.
        if (!(s >= 0.0 && s < 9.2233720368547758e18))
            throw MatlabError("Random matrix sizes must be finite and not negative");
        return static_cast<Index>(s);
    };
    const Index r = size(siz.data()[0]);
    const Index c = siz.size() == 2 ? size(siz.data()[1]) : 1;
    XMat<double> out(r, c);
    for (Index k = 0; k < r * c; ++k) {
        // For a seed in [0, 2^32), seed * 1664525 stays below 2^53, so the double arithmetic is
        // exact. A seed of 0 becomes 1013904223.
        seed = std::fmod(seed * 1664525.0 + 1013904223.0, kTwo32);
        // fmod keeps the sign of its first argument, so a negative seed is lifted into [0, 2^32).
        if (seed < 0)
            seed += kTwo32;
        // Draws fill the matrix in storage order. With range 10, the state 1013904223 draws 3.
        double v = std::fmod(seed, range);
        if (v < 0)
            v += range;
        out.data()[k] = v;
    }
    return {std::move(out), seed};
}

std::tuple<XMat<double>, double> mXIT_rand(const XMat<double>& siz, double seed)
{
    auto [m, next] = mXIT_integer_rand(siz, seed, kTwo32);
    m /= kTwo32;
    return {std::move(m), next};
}
