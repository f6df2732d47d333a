/*
 * MATLAB-style numeric helpers over the XMat and cube3d types: reductions, reshapes and
 * permutations, concatenation, ranges, grids, element-wise limits, search, rounding, cross
 * products, linear interpolation and index conversion. Invalid input is reported through Fail,
 * which throws the message text as a const char* pointer, or through error. Cubes are addressed
 * with the first index varying fastest, and permute and the grid builders read and fill them in
 * that order. None of the functions keeps state between calls.
 */
#include "Core/Algo/Source/Runtime.h"

#include "Core/Algo/Source/Bsxfun.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace Xalgo {

namespace {

// Never returns, which lets Extreme end on this call without a return statement.
[[noreturn]] void Fail(const char* text)
{
    throw text;
}

// Dim 0 picks the first dimension that is not a single row: 1×5 gives 2, while 5×1 and 3×4 give 1;
// other values pass through unchanged.
unsigned ResolveDim(Eigen::Index rows, unsigned dim)
{
    if (dim == 0)
        return rows == 1 ? 2 : 1;
    return dim;
}

// Dim 1 yields a 1×cols row of column sums, and every other dim yields a rows×1 column of row
// sums. Averaging divides by the summed count, which is 0 by 0 for an empty dimension.
template <typename T>
XMat<T> SumImpl(const XMat<T>& x, unsigned dim, bool average)
{
    dim = ResolveDim(x.rows(), dim);
    if (dim == 1) {
        XMat<T> r(1, static_cast<std::uint64_t>(x.cols()));
        for (Eigen::Index j = 0; j < x.cols(); ++j) {
            T s = x.col(j).sum();
            r(0, j) = average ? s / T(static_cast<double>(x.rows())) : s;
        }
        return r;
    }
    XMat<T> r(static_cast<std::uint64_t>(x.rows()), 1);
    for (Eigen::Index i = 0; i < x.rows(); ++i) {
        T s = x.row(i).sum();
        r(i, 0) = average ? s / T(static_cast<double>(x.cols())) : s;
    }
    return r;
}

// Keeps the storage order of the elements and only checks the count: 2×6 may become 3×4, but 3×5
// may not.
template <typename T>
XMat<T> ReshapeImpl(const XMat<T>& m, std::uint64_t rows, std::uint64_t cols)
{
    if (rows * cols != static_cast<std::uint64_t>(m.size()))
        Fail(Msg::kReshapeMat);
    XMat<T> r(rows, cols);
    std::copy(m.data(), m.data() + m.size(), r.data());
    return r;
}

// Same count check; the cube is filled from its first element in the matrix's storage order.
template <typename T>
cube3d<T> ReshapeToCube(const XMat<T>& m, std::uint64_t d1, std::uint64_t d2, std::uint64_t d3)
{
    if (d1 * d2 * d3 != static_cast<std::uint64_t>(m.size()))
        Fail(Msg::kReshapeCube);
    cube3d<T> c(d1, d2, d3);
    std::copy(m.data(), m.data() + m.size(), c.begin());
    return c;
}

template <typename T>
cube3d<T> PermuteImpl(const cube3d<T>& cube, const XMat<double>& order)
{
    if (std::max(order.rows(), order.cols()) != 3)
        error(Msg::kPermuteDims);
    std::uint64_t o[3];
    for (int k = 0; k < 3; ++k) {
        // Entries are truncated before the range check, so 2.7 counts as dimension 2.
        const double t = std::trunc(order(k));
        if (!(t >= 1.0 && t <= 3.0))
            error(Msg::kPermuteOrder);
        o[k] = static_cast<std::uint64_t>(t) - 1;
    }
    const std::uint64_t dims[3] = {cube.d1, cube.d2, cube.d3};
    cube3d<T> result(dims[o[0]], dims[o[1]], dims[o[2]], T(0));
    std::uint64_t idx[3];
    for (idx[0] = 0; idx[0] < cube.d1; ++idx[0])
        for (idx[1] = 0; idx[1] < cube.d2; ++idx[1])
            for (idx[2] = 0; idx[2] < cube.d3; ++idx[2]) {
                const std::uint64_t src = (idx[2] * cube.d2 + idx[1]) * cube.d1 + idx[0];
                // The source offset is first-index-fastest, and output dimension d takes input
                // index o[d]: order [2 1 3] moves element (i,j,k) of a 2×3×4 cube to (j,i,k) of a
                // 3×2×4 one.
                const std::uint64_t dst = (idx[o[2]] * result.d2 + idx[o[1]]) * result.d1 + idx[o[0]];
                result[dst] = cube[src];
            }
    return result;
}

// True when the size equals the larger dimension: 1×4, 4×1 and 0×0 pass, while 0×5 and 2×3 do not.
bool CountsAsVector(const XMat<double>& m)
{
    return m.size() == std::max(m.rows(), m.cols());
}

template <bool IsMax>
XMat<double> Extreme(const XMat<double>& m, int dim)
{
    if (dim == 0)
        dim = m.rows() == 1 ? 2 : 1;
    // The strict comparison keeps the first of equal values; a NaN never replaces the current
    // value, and a NaN in the first slot is never replaced.
    auto better = [](double candidate, double current) {
        return IsMax ? candidate > current : candidate < current;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (dim == 1) {
        XMat<double> r(1, static_cast<std::uint64_t>(m.cols()));
        for (Eigen::Index j = 0; j < m.cols(); ++j) {
            // An empty column gives NaN.
            double v = m.rows() > 0 ? m(0, j) : nan;
            for (Eigen::Index i = 1; i < m.rows(); ++i)
                if (better(m(i, j), v))
                    v = m(i, j);
            r(0, j) = v;
        }
        return r;
    }
    if (dim == 2) {
        XMat<double> r(static_cast<std::uint64_t>(m.rows()), 1);
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
            double v = m.cols() > 0 ? m(i, 0) : nan;
            for (Eigen::Index j = 1; j < m.cols(); ++j)
                if (better(m(i, j), v))
                    v = m(i, j);
            r(i, 0) = v;
        }
        return r;
    }
    // Only dims 1 and 2 are handled.
    Fail(Msg::kDimensionNotSupported);
}

}  // namespace

// Explicit instantiations emit the real and complex bsxfun bodies in this unit so that callers
// elsewhere can link to them.
template XMat<double> bsxfun(bsxfuns_handler, const Eigen::MatrixBase<Eigen::MatrixXd>&,
                             const Eigen::MatrixBase<Eigen::MatrixXd>&);
template XMat<std::complex<double>> bsxfun(bsxfuns_handler, const Eigen::MatrixBase<Eigen::MatrixXcd>&,
                                           const Eigen::MatrixBase<Eigen::MatrixXcd>&);

XMat<double> zeros(std::uint64_t rows, std::uint64_t cols)
{
    XMat<double> r(rows, cols);
    r.setZero();
    return r;
}

XMat<double> ones(std::uint64_t rows, std::uint64_t cols)
{
    XMat<double> r(rows, cols);
    r.setOnes();
    return r;
}

XMat<double> ones(std::uint64_t rows, int cols)
{
    return ones(rows, static_cast<std::uint64_t>(cols));
}

XMat<double> ones(std::uint64_t rows, double cols)
{
    // Fractional column counts are truncated: 2.9 gives 2 columns.
    return ones(rows, static_cast<std::uint64_t>(std::trunc(cols)));
}

XMat<double> sum(const XMat<double>& x, unsigned dim) { return SumImpl(x, dim, false); }
XMat<std::complex<double>> sum(const XMat<std::complex<double>>& x, unsigned dim) { return SumImpl(x, dim, false); }
XMat<double> mean(const XMat<double>& x, unsigned dim) { return SumImpl(x, dim, true); }
XMat<std::complex<double>> mean(const XMat<std::complex<double>>& x, unsigned dim) { return SumImpl(x, dim, true); }

// Rows come from the first non-empty part, but every part's columns count, so parts of 2×3, 0×2
// and 2×1 build a 2×6 result.
XMat<double> horzcat(const std::vector<XMat<double>>& parts)
{
    Eigen::Index rows = 0;
    Eigen::Index cols = 0;
    bool haveRows = false;
    for (const XMat<double>& p : parts) {
        cols += p.cols();
        if (!haveRows && p.size() > 0) {
            rows = p.rows();
            haveRows = true;
        }
    }
    for (const XMat<double>& p : parts)
        if (p.size() > 0 && p.rows() != rows)
            Fail(Msg::kHorzcatRows);
    // Columns of parts without rows receive nothing: they stay zero.
    XMat<double> r = zeros(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(cols));
    Eigen::Index next = 0;
    for (const XMat<double>& p : parts) {
        if (p.size() > 0)
            r.middleCols(next, p.cols()) = p;
        next += p.cols();
    }
    return r;
}

// Rows are taken from a, so a non-empty b must have a.rows() rows even when a is empty.
XMat<std::complex<double>> horzcatc(const XMat<std::complex<double>>& a, const XMat<std::complex<double>>& b)
{
    const Eigen::Index rows = a.rows();
    if ((a.size() > 0 && a.rows() != rows) || (b.size() > 0 && b.rows() != rows))
        Fail(Msg::kHorzcatRows);
    XMat<std::complex<double>> r(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(a.cols() + b.cols()));
    r.setZero();
    if (a.size() > 0)
        r.leftCols(a.cols()) = a;
    if (b.size() > 0)
        r.rightCols(b.cols()) = b;
    return r;
}

// Columns come from the last part that has both rows and columns. Parts with zero columns skip the
// check but still add their rows as zeros: 2×3, 1×0 and 1×3 give 4×3 with row 3 zero.
XMat<double> vertcat(const std::vector<XMat<double>>& parts)
{
    Eigen::Index rows = 0;
    Eigen::Index cols = 0;
    for (const XMat<double>& p : parts) {
        rows += p.rows();
        if (p.rows() > 0 && p.cols() > 0)
            cols = p.cols();
    }
    for (const XMat<double>& p : parts)
        if (p.cols() != 0 && p.cols() != cols)
            Fail(Msg::kVertcatColumns);
    XMat<double> r = zeros(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(cols));
    Eigen::Index next = 0;
    for (const XMat<double>& p : parts) {
        if (p.size() > 0)
            r.middleRows(next, p.rows()) = p;
        next += p.rows();
    }
    return r;
}

cube3d<double> permute(const cube3d<double>& cube, const XMat<double>& order) { return PermuteImpl(cube, order); }
cube3d<std::complex<double>> permute(const cube3d<std::complex<double>>& cube, const XMat<double>& order)
{
    return PermuteImpl(cube, order);
}

XMat<double> reshape(const XMat<double>& m, std::uint64_t rows, std::uint64_t cols)
{
    return ReshapeImpl(m, rows, cols);
}

XMat<std::complex<double>> reshape(const XMat<std::complex<double>>& m, std::uint64_t rows, std::uint64_t cols)
{
    return ReshapeImpl(m, rows, cols);
}

XMat<double> reshape(const cube3d<double>& c, std::uint64_t rows, std::uint64_t cols)
{
    if (rows * cols != c.size())
        Fail(Msg::kReshapeCubeToMat);
    XMat<double> r(rows, cols);
    for (std::uint64_t i = 0; i < rows; ++i)
        for (std::uint64_t j = 0; j < cols; ++j)
            r(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = c[i * cols + j];
    return r;
}

cube3d<double> reshape(const XMat<double>& m, std::uint64_t d1, std::uint64_t d2, std::uint64_t d3)
{
    return ReshapeToCube(m, d1, d2, d3);
}

cube3d<std::complex<double>> reshape(const XMat<std::complex<double>>& m, std::uint64_t d1, std::uint64_t d2,
                                     std::uint64_t d3)
{
    return ReshapeToCube(m, d1, d2, d3);
}

ColonExpr colon(double start, double step, double stop)
{
    // The small constant keeps ranges such as 0:0.1:0.7 from losing their
    // last value to rounding. It takes the step's sign, so that a descending
    // range such as 5:-1:1 keeps its last value as well.
    const double slack = step < 0 ? -2.220446049250313e-15 : 2.220446049250313e-15;
    // Count of values before truncation: 1:2:6 gives 7/2 = 3.5, so n is 3 and the range is 1 3 5;
    // 5:1:1 gives a negative count and an empty range.
    const double count = (stop - start + step + slack) / step;
    int n = 0;
    // Counts below 1, above the int32 maximum, or NaN leave n at 0.
    if (count >= 1.0 && count <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        n = static_cast<int>(count);
    ColonFunctor f;
    f.start = start;
    if (n > 1) {
        const double last = start + step * (n - 1);
        // The spacing is recomputed from the last element, and it is set only when there are at
        // least two values.
        f.spacing = (last - start) / (n - 1);
    }
    return ColonExpr(1, n, f);
}

// a repeats x down each column and b repeats y along each row: x = [1 2] and y = [5 6 7] give a =
// [1 1 1; 2 2 2] and b = [5 6 7; 5 6 7].
std::pair<XMat<double>, XMat<double>> ndgrid(const XMat<double>& x, const XMat<double>& y)
{
    if (!CountsAsVector(x) || !CountsAsVector(y))
        Fail(Msg::kNotVectors);
    const Eigen::Index nx = x.size(), ny = y.size();
    XMat<double> a(static_cast<std::uint64_t>(nx), static_cast<std::uint64_t>(ny));
    XMat<double> b(static_cast<std::uint64_t>(nx), static_cast<std::uint64_t>(ny));
    for (Eigen::Index j = 0; j < ny; ++j)
        for (Eigen::Index i = 0; i < nx; ++i) {
            a(i, j) = x(i);
            b(i, j) = y(j);
        }
    return {std::move(a), std::move(b)};
}

std::tuple<cube3d<double>, cube3d<double>, cube3d<double>> ndgrid(const XMat<double>& x, const XMat<double>& y,
                                                                   const XMat<double>& z)
{
    if (!CountsAsVector(x) || !CountsAsVector(y) || !CountsAsVector(z))
        Fail(Msg::kNotVectors);
    const std::uint64_t nx = static_cast<std::uint64_t>(x.size());
    const std::uint64_t ny = static_cast<std::uint64_t>(y.size());
    const std::uint64_t nz = static_cast<std::uint64_t>(z.size());
    cube3d<double> a(nx, ny, nz), b(nx, ny, nz), c(nx, ny, nz);
    // p walks the cubes in storage order, so the innermost loop must stay on the first dimension.
    std::size_t p = 0;
    for (std::uint64_t k = 0; k < nz; ++k)
        for (std::uint64_t j = 0; j < ny; ++j)
            for (std::uint64_t i = 0; i < nx; ++i, ++p) {
                a[p] = x(static_cast<Eigen::Index>(i));
                b[p] = y(static_cast<Eigen::Index>(j));
                c[p] = z(static_cast<Eigen::Index>(k));
            }
    return {std::move(a), std::move(b), std::move(c)};
}

std::tuple<cube3d<double>, cube3d<double>, cube3d<double>> meshgrid(const XMat<double>& x, const XMat<double>& y,
                                                                     const XMat<double>& z)
{
    // Swapping x and y makes the cubes numel(y)×numel(x)×numel(z), with x varying along the second
    // dimension.
    auto [yy, xx, zz] = ndgrid(y, x, z);
    return {std::move(xx), std::move(yy), std::move(zz)};
}

XMat<double> min(const XMat<double>& m, double s)
{
    XMat<double> r(m);
    for (Eigen::Index k = 0; k < r.size(); ++k)
        r(k) = (s < m(k)) ? s : m(k);
    return r;
}

XMat<double> max(const XMat<double>& m, double s)
{
    XMat<double> r(m);
    for (Eigen::Index k = 0; k < r.size(); ++k)
        r(k) = (s > m(k)) ? s : m(k);
    return r;
}

XMat<double> min_imp(const XMat<double>& m, int dim) { return Extreme<false>(m, dim); }
XMat<double> max_imp(const XMat<double>& m, int dim) { return Extreme<true>(m, dim); }

// Returns the 1-based linear positions of true entries and stops after limit hits: e = [0 1 1 0 1]
// with limit 2 gives [2 3], and limit 0 gives an empty result.
XMat<double> find(const XMat<bool>& e, std::uint64_t limit)
{
    std::vector<double> found;
    if (limit > 0) {
        for (Eigen::Index k = 0; k < e.size(); ++k) {
            if (e(k)) {
                found.push_back(static_cast<double>(k + 1));
                if (found.size() >= limit)
                    break;
            }
        }
    }
    const std::uint64_t n = found.size();
    XMat<double> r = e.rows() == 1 ? XMat<double>(1, n) : XMat<double>(n, 1);
    std::copy(found.begin(), found.end(), r.data());
    return r;
}

XMat<double> round(const XMat<double>& m)
{
    XMat<double> r(m);
    for (Eigen::Index k = 0; k < r.size(); ++k)
        r(k) = std::round(m(k));
    return r;
}

XMat<double> fix(const XMat<double>& m)
{
    XMat<double> r(m);
    for (Eigen::Index k = 0; k < r.size(); ++k) {
        // Truncation toward zero: -3.7 gives -3, while 3e9 lies outside int32 and becomes
        // -2147483648.
        const double t = std::trunc(m(k));
        // Out-of-range values and NaN take the integer conversion's
        // indefinite value, as the engine always produced.
        const bool fits = t >= -2147483648.0 && t <= 2147483647.0;
        r(k) = fits ? t : -2147483648.0;
    }
    return r;
}

XMat<double> cross(const XMat<double>& a, const XMat<double>& b, int dim)
{
    // With dim 0, three rows take precedence over three columns, so a 3×3 input is crossed column
    // by column.
    if (dim == 0) {
        if (a.rows() == 3)
            dim = 1;
        else if (a.cols() == 3)
            dim = 2;
        else
            Fail(Msg::kCrossNoDim3);
    }
    if (dim == 1) {
        if (a.rows() != 3 || b.rows() != 3)
            Fail(Msg::kCrossDim);
    } else if (dim == 2) {
        if (a.cols() != 3 || b.cols() != 3)
            Fail(Msg::kCrossDim);
    } else {
        Fail(Msg::kIndexing);
    }
    if (a.rows() != b.rows() || a.cols() != b.cols())
        Fail(Msg::kCrossDim);
    XMat<double> r(static_cast<std::uint64_t>(a.rows()), static_cast<std::uint64_t>(a.cols()));
    const Eigen::Index count = dim == 1 ? a.cols() : a.rows();
    for (Eigen::Index v = 0; v < count; ++v) {
        // These accessors pick the element for either orientation, so the three formulas below
        // serve both: [1 0 0] crossed with [0 1 0] gives [0 0 1].
        auto A = [&](int c) { return dim == 1 ? a(c, v) : a(v, c); };
        auto B = [&](int c) { return dim == 1 ? b(c, v) : b(v, c); };
        auto R = [&](int c) -> double& { return dim == 1 ? r(c, v) : r(v, c); };
        R(0) = A(1) * B(2) - A(2) * B(1);
        R(1) = A(2) * B(0) - A(0) * B(2);
        R(2) = A(0) * B(1) - A(1) * B(0);
    }
    return r;
}

// Linearly interpolates y over x at each xi and extrapolates from the end segments. The result is
// always 1×n, with n the larger dimension of xi, and x needs at least two points.
XMat<double> interp1(const XMat<double>& x, const XMat<double>& y, const XMat<double>& xi)
{
    const Eigen::Index n = std::max(xi.rows(), xi.cols());
    const Eigen::Index N = std::max(x.rows(), x.cols());
    if (N < 2 || x.size() < N || y.size() < N)
        Fail(Msg::kInterpPoints);
    XMat<double> r = zeros(1, static_cast<std::uint64_t>(n));
    // An xi with one zero dimension and a nonzero other, such as 0×5, returns zeros of width 5.
    if (xi.size() < n)
        return r;
    // 1-based accessors keep the formulas readable.
    auto X = [&](Eigen::Index i) { return x(i - 1); };
    auto Y = [&](Eigen::Index i) { return y(i - 1); };
    // i persists across queries and only moves forward, so the segment search expects both x and
    // xi in ascending order.
    Eigen::Index i = 2;
    for (Eigen::Index j = 0; j < n; ++j) {
        const double q = xi(j);
        if (q <= X(1))
            r(j) = (q - X(1)) * ((Y(2) - Y(1)) / (X(2) - X(1))) + Y(1);
        if (q > X(N))
            r(j) = (q - X(N)) * ((Y(N) - Y(N - 1)) / (X(N) - X(N - 1))) + Y(N);
        while (q > X(i) && i < N)
            ++i;
        // Interior case: x = [0 1 2], y = [0 10 40] and q = 1.5 stop at i = 3 and give 40 - 0.5*30
        // = 25. Above X(N) this test fails and the extrapolated value stays.
        if (X(i - 1) <= q && q <= X(i))
            r(j) = Y(i) - (X(i) - q) * ((Y(i) - Y(i - 1)) / (X(i) - X(i - 1)));
    }
    return r;
}

// Converts a 1-based linear index into 1-based subscripts for the sizes in siz, with the first
// subscript varying fastest.
XMat<unsigned long> ind2sub(const XMat<unsigned long>& siz, std::uint64_t ind)
{
    const Eigen::Index k = std::max(siz.rows(), siz.cols());
    std::vector<std::int64_t> c(static_cast<std::size_t>(k), 1);
    for (Eigen::Index m = 1; m < k; ++m)
        c[m] = c[m - 1] * static_cast<std::int64_t>(siz(m - 1));
    XMat<unsigned long> r(1, static_cast<std::uint64_t>(k));
    std::int64_t index = static_cast<std::int64_t>(ind);
    for (Eigen::Index m = k - 1; m >= 0; --m) {
        // A zero size earlier makes this stride zero; the subscript is then set to 0 instead of
        // dividing.
        if (c[m] == 0) {
            r(m) = 0;
            continue;
        }
        // Works from the last dimension down: ind 8 with siz [3 4] gives subscript 3 for dimension
        // 2 with 2 left over, then 2 for dimension 1, so the result is (2,3).
        const std::int64_t rem = (index - 1) % c[m];
        r(m) = static_cast<unsigned long>((index - (rem + 1)) / c[m] + 1);
        index = rem + 1;
    }
    return r;
}

// Case-insensitive equality, byte by byte, under the current C locale; strings of different length
// never match.
bool strcmpi(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// Expands 1-based column numbers into the 1-based linear indices of every row of those columns in
// a matrix with n rows: refs [2 4] with n 3 give 4 5 6 10 11 12.
void GetIndicesRows(const XMat<double>& refs, std::vector<std::uint64_t>& indices, std::uint64_t n)
{
    // refs must be a row or column vector; a 0×0 matrix fails too.
    if (refs.rows() != 1 && refs.cols() != 1)
        Fail(Msg::kColumnRefVector);
    indices.resize(static_cast<std::size_t>(refs.size()) * n);
    for (Eigen::Index j = 0; j < refs.size(); ++j)
        for (std::uint64_t i = 0; i < n; ++i)
            indices[static_cast<std::size_t>(i + static_cast<std::uint64_t>(j) * n)] = static_cast<std::uint64_t>(
                static_cast<std::int64_t>(std::trunc((refs(j) - 1.0) * static_cast<double>(n) + static_cast<double>(i))) +
                1);
}

}  // namespace Xalgo
