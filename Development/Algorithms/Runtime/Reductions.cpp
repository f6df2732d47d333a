/*
 * Implements MATLAB-style reductions and searches over double, complex and byte matrices: sums,
 * means, maxima and minima with their 1-based positions, all-of tests, running sums and
 * accumulation by subscript. Dimension arguments go through shared resolvers in which 0 picks 2
 * for a one-row input and 1 otherwise, and the searches refuse any dimension beyond 2 with
 * MatlabError. Column work reads raw storage through outerStride, so strided references give
 * correct results. The maximum searches use SSE2 pairs where available but keep the scalar
 * strict-greater rule. Empty searches return results shaped by emptySearchResult, except
 * max_index, which throws.
 */
#include "Algorithms/Runtime/Reductions.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Index = Eigen::Index;
using C = std::complex<double>;

const char* const kDimensionNotSupported = "Dimension not supported!";

// 1 = along columns, 2 = along rows.
int resolveDim(Index rows, std::uint64_t dim)
{
    // A 0 means the default. Any other value than 0 or 1, even 3, sums along rows here, whereas
    // resolveSearchDim throws for it.
    if (dim == 0)
        return rows == 1 ? 2 : 1;
    return dim == 1 ? 1 : 2;
}

int resolveSearchDim(Index rows, std::uint64_t dim)
{
    if (dim == 0)
        return rows == 1 ? 2 : 1;
    if (dim != 1 && dim != 2)
        throw MatlabError(kDimensionNotSupported);
    return static_cast<int>(dim);
}

template <typename T, typename Ref> XMat<T> sumImpl(const Ref& X, std::uint64_t dim)
{
    if (resolveDim(X.rows(), dim) == 1) {
        // Column by column over contiguous storage: Eigen's vectorised sum of one vector.
        XMat<T> out(1, X.cols());
        // Reading through outerStride lets a strided reference sum correctly. A 0-row input gives
        // one zero per column.
        for (Index c = 0; c < X.cols(); ++c)
            out.data()[c] = Eigen::Map<const Eigen::Matrix<T, Eigen::Dynamic, 1>>(X.data() + c * X.outerStride(),
                                                                                 X.rows())
                                .sum();
        return out;
    }
    return XMat<T>(X.rowwise().sum());
}

template <typename T, typename Ref> XMat<T> meanImpl(const Ref& X, std::uint64_t dim)
{
    // The sum divided by the count; no elements give 0 / 0.
    if (resolveDim(X.rows(), dim) == 1) {
        XMat<T> out = sumImpl<T>(X, 1);
        // With no rows this divides 0 by 0, giving NaN in every column.
        out /= static_cast<double>(X.rows());
        return out;
    }
    // Skips rowwise mean on zero columns; the explicit fill keeps the R x 1 shape with NaN
    // entries.
    if (X.cols() > 0)
        return XMat<T>(X.rowwise().mean());
    return XMat<T>(X.rows(), 1, T(0) / 0.0);
}

// Running maximum of n values starting at p[0]: an element replaces it only when
// strictly greater, so a NaN stays only from the first place. The later elements
// run in lanes that start at -inf; max_pd(x, lane) is exactly "x > lane ? x : lane",
// so a NaN never enters a lane and the lanes fold back in with the same rule.
double columnMax(const double* p, Index n)
{
    // Needs n >= 1; callers only pass columns of a non-empty matrix.
    double best = p[0];
    Index i = 1;
#if defined(__SSE2__)
    // Handles eight values per pass in four lanes. For example, n = 20 covers indexes 1 to 16 in
    // two passes, and the tail loop takes 17 to 19.
    if (n > 8) {
        const __m128d ninf = _mm_set1_pd(-std::numeric_limits<double>::infinity());
        __m128d a0 = ninf, a1 = ninf, a2 = ninf, a3 = ninf;
        for (; i + 7 < n; i += 8) {
            a0 = _mm_max_pd(_mm_loadu_pd(p + i), a0);
            a1 = _mm_max_pd(_mm_loadu_pd(p + i + 2), a1);
            a2 = _mm_max_pd(_mm_loadu_pd(p + i + 4), a2);
            a3 = _mm_max_pd(_mm_loadu_pd(p + i + 6), a3);
        }
        a0 = _mm_max_pd(_mm_max_pd(a0, a1), _mm_max_pd(a2, a3));
        double lanes[2];
        _mm_storeu_pd(lanes, a0);
        // A NaN best from p[0] fails both tests and survives, just as in the scalar loop.
        best = lanes[0] > best ? lanes[0] : best;
        best = lanes[1] > best ? lanes[1] : best;
    }
#endif
    for (; i < n; ++i)
        best = p[i] > best ? p[i] : best;
    return best;
}

// Shape of a search result along d when an extent is 0.
XMat<double> emptySearchResult(const RefMatD& X, int d)
{
    // Along columns, 0 x 3 gives 0 x 3 and 2 x 0 gives 1 x 0. Along rows, 3 x 0 gives 3 x 0 and 0
    // x 2 gives 0 x 1.
    return d == 1 ? XMat<double>(X.rows() == 0 ? 0 : 1, X.cols()) : XMat<double>(X.rows(), X.cols() == 0 ? 0 : 1);
}

} // namespace

XMat<double> sum(const RefMatD& X, std::uint64_t dim)
{
    return sumImpl<double>(X, dim);
}

XMat<C> sum(const RefMatC& X, std::uint64_t dim)
{
    return sumImpl<C>(X, dim);
}

XMat<unsigned char> sum(const RefMatU8& X, std::uint64_t dim)
{
    return sumImpl<unsigned char>(X, dim);
}

XMat<double> mean(const RefMatD& X, std::uint64_t dim)
{
    return meanImpl<double>(X, dim);
}

XMat<C> mean(const RefMatC& X, std::uint64_t dim)
{
    return meanImpl<C>(X, dim);
}

XMat<double> max_imp(const RefMatD& X, std::uint64_t dim)
{
    const int d = resolveSearchDim(X.rows(), dim);
    const Index R = X.rows(), K = X.cols();
    if (R == 0 || K == 0)
        return emptySearchResult(X, d);
    if (d == 1) {
        XMat<double> out(1, K);
        for (Index c = 0; c < K; ++c)
            out.data()[c] = columnMax(X.data() + c * X.outerStride(), R);
        return out;
    }
    // Row mode starts from column 0 and folds the later columns in, so a NaN in the first column
    // stays in that row's result.
    XMat<double> out(X.col(0));
    double* __restrict b = out.data();
    for (Index c = 1; c < K; ++c) {
        const double* __restrict p = X.data() + c * X.outerStride();
        Index r = 0;
#if defined(__SSE2__)
        // max_pd(x, b) is "x > b ? x : b", the strict rule, two rows at a time.
        for (; r + 1 < R; r += 2)
            _mm_storeu_pd(b + r, _mm_max_pd(_mm_loadu_pd(p + r), _mm_loadu_pd(b + r)));
#endif
        for (; r < R; ++r)
            b[r] = p[r] > b[r] ? p[r] : b[r];
    }
    return out;
}

XMat<double> max(const RefMatD& X)
{
    return max_imp(X, 0);
}

std::tuple<XMat<double>, XMat<double>> min_imp(const RefMatD& X, std::uint64_t dim)
{
    const int d = resolveSearchDim(X.rows(), dim);
    const Index R = X.rows(), K = X.cols();
    if (R == 0 || K == 0)
        return {emptySearchResult(X, d), emptySearchResult(X, d)};
    if (d == 1) {
        XMat<double> v(1, K), pos(1, K);
        for (Index c = 0; c < K; ++c) {
            double best = X(0, c);
            Index at = 0;
            for (Index r = 1; r < R; ++r)
                if (X(r, c) < best) {
                    best = X(r, c);
                    at = r;
                }
            v.data()[c] = best;
            // Along columns the position is the 1-based row number within the column, and strict <
            // keeps the first of equal minima.
            pos.data()[c] = static_cast<double>(at + 1);
        }
        return {std::move(v), std::move(pos)};
    }
    XMat<double> v(X.col(0)), pos(R, 1);
    // Column 0 is the starting candidate for every row, so each position starts at 0.
    std::vector<Index> at(static_cast<std::size_t>(R), 0);
    for (Index c = 1; c < K; ++c)
        for (Index r = 0; r < R; ++r)
            if (X(r, c) < v.data()[r]) {
                v.data()[r] = X(r, c);
                at[static_cast<std::size_t>(r)] = c;
            }
    for (Index r = 0; r < R; ++r)
        pos.data()[r] = static_cast<double>(at[static_cast<std::size_t>(r)] * R + r + 1);
    return {std::move(v), std::move(pos)};
}

XMat<double> min(const RefMatD& X)
{
    return std::get<0>(min_imp(X, 0));
}

XMat<double> max(const RefMatD& X, double s)
{
    XMat<double> out(X.rows(), X.cols());
    for (Index c = 0; c < X.cols(); ++c)
        for (Index r = 0; r < X.rows(); ++r)
            out(r, c) = s > X(r, c) ? s : X(r, c);
    return out;
}

XMat<double> min(const RefMatD& X, double s)
{
    XMat<double> out(X.rows(), X.cols());
    for (Index c = 0; c < X.cols(); ++c)
        for (Index r = 0; r < X.rows(); ++r)
            out(r, c) = s < X(r, c) ? s : X(r, c);
    return out;
}

std::tuple<double, std::uint64_t> max_index(const RefMatD& X)
{
    if (X.size() == 0)
        throw MatlabError("max_index of an empty matrix");
    double best = X(0, 0);
    // at and k are linear column-major positions, with at 1-based. Strict > keeps the first of
    // equal maxima.
    std::uint64_t at = 1, k = 0;
    for (Index c = 0; c < X.cols(); ++c)
        for (Index r = 0; r < X.rows(); ++r, ++k)
            if (X(r, c) > best) {
                best = X(r, c);
                at = k + 1;
            }
    return {best, at};
}

std::tuple<XMat<double>, XMat<double>> max_index_mat(const RefMatD& X)
{
    // Always searches down columns, whatever the shape, and reports row numbers within each
    // column.
    const Index R = X.rows(), K = X.cols();
    if (R == 0 || K == 0)
        return {emptySearchResult(X, 1), emptySearchResult(X, 1)};
    XMat<double> v(1, K), pos(1, K);
    for (Index c = 0; c < K; ++c) {
        double best = X(0, c);
        Index at = 0;
        for (Index r = 1; r < R; ++r)
            if (X(r, c) > best) {
                best = X(r, c);
                at = r;
            }
        v.data()[c] = best;
        pos.data()[c] = static_cast<double>(at + 1);
    }
    return {std::move(v), std::move(pos)};
}

std::tuple<XMat<double>, XMat<double>> min_max_c(const RefMatD& X, const std::string& mode, double dim)
{
    if (dim != 1 && dim != 2)
        throw MatlabError("Expecting dimesion 1 or 2!!!");
    // For min, negating every element turns the smallest into the largest, so one strict > search
    // serves both modes and the stored value is negated back. For example, column [3 1 1] in min
    // mode becomes [-3 -1 -1]; best is -1, first at t = 1, so the value is 1 and the position 2.
    const double sign = mode == "max" ? 1.0 : -1.0;
    const int d = static_cast<int>(dim);
    const Index R = X.rows(), K = X.cols();
    if (R == 0 || K == 0)
        return {emptySearchResult(X, d), emptySearchResult(X, d)};
    // lines counts the columns searched along dimension 1, or the rows along dimension 2; len is
    // the extent of each.
    const Index lines = d == 1 ? K : R, len = d == 1 ? R : K;
    XMat<double> v = d == 1 ? XMat<double>(1, K) : XMat<double>(R, 1);
    XMat<double> pos = d == 1 ? XMat<double>(1, K) : XMat<double>(R, 1);
    for (Index l = 0; l < lines; ++l) {
        auto at = [&](Index t) { return sign * (d == 1 ? X(t, l) : X(l, t)); };
        double best = at(0);
        Index where = 0;
        for (Index t = 1; t < len; ++t)
            if (at(t) > best) {
                best = at(t);
                where = t;
            }
        v.data()[l] = mode == "min" ? -best : best;
        pos.data()[l] = static_cast<double>(where + 1);
    }
    return {std::move(v), std::move(pos)};
}

XMat<bool> allOf(const XMat<bool>& E, int dim)
{
    // dim 0 tests along rows for a one-row E, giving 1 x 1, and along columns otherwise, giving 1
    // x K.
    if (dim == 2 || (dim == 0 && E.rows() == 1))
        return XMat<bool>(E.rowwise().all());
    if (dim == 1 || dim == 0)
        return XMat<bool>(E.colwise().all());
    throw MatlabError(kDimensionNotSupported);
}

XMat<double> cumsum(const XMat<double>& X)
{
    // Only vectors or empty inputs pass. A 1 x 5 has size 5, equal to its larger extent; a 2 x 3
    // has size 6 against 3 and throws.
    if (X.size() != 0 && X.size() != std::max(X.rows(), X.cols()))
        throw MatlabError("Not supported currently");
    XMat<double> out(X.rows(), X.cols());
    double s = 0;
    for (Index i = 0; i < X.size(); ++i) {
        s += X.data()[i];
        out.data()[i] = s;
    }
    return out;
}

XMat<C> accumarray(const XMat<double>& subs, const RefMatC& vals, const XMat<double>& sz)
{
    // Sizes and subscripts are truncated toward zero through uint64, so 2.7 counts as 2.
    const Index R = static_cast<Index>(static_cast<std::uint64_t>(sz.data()[0]));
    const Index K = static_cast<Index>(static_cast<std::uint64_t>(sz.data()[1]));
    XMat<C> out(R, K, C(0, 0));
    const char* const kOutside = "accumarray: subscript outside the result";
    // vals is read in column-major linear order whatever its shape, with element i paired with
    // subscript row i.
    auto val = [&](Index i) { return vals(i % vals.rows(), i / vals.rows()); };
    // A single column holds linear subscripts; otherwise the first two columns are row and column,
    // both 1-based.
    if (subs.cols() == 1) {
        for (Index i = 0; i < subs.rows(); ++i) {
            const Index k = static_cast<Index>(static_cast<std::uint64_t>(subs.data()[i]));
            // One past the end of a one-row result grows it; anything else must lie inside.
            if (k < 1 || (k > out.size() && !(k == out.cols() + 1 && out.rows() <= 1)))
                throw MatlabError(kOutside);
            out(k) += val(i);
        }
        return out;
    }
    for (Index i = 0; i < subs.rows(); ++i) {
        const Index r = static_cast<Index>(static_cast<std::uint64_t>(subs(i, 0)));
        const Index c = static_cast<Index>(static_cast<std::uint64_t>(subs(i, 1)));
        if (r < 1 || r > R || c < 1 || c > K)
            throw MatlabError(kOutside);
        // Repeated subscripts accumulate. For example, subs [1 1; 1 1; 2 1] with vals a, b, c
        // gives out(0,0) = a + b and out(1,0) = c.
        out(r - 1, c - 1) += val(i);
    }
    return out;
}
