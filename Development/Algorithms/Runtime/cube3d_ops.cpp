/*
 * Implements the element-wise cube operations, shape changes and per-dimension reductions declared
 * in cube3d.h. Binary operations go through zipChecked, which checks that all three extents agree
 * before building the result. Unary ones go through mapTo. Both take the first operand's extents
 * via shapedLike, so each result matches its input's shape. Reductions share reduceAlong, which
 * hands each line along the chosen dimension to a callback as a pointer, stride and length.
 * Argument and size errors are thrown as MatlabError with fixed messages.
 */
#include "Algorithms/Runtime/cube3d.h"

#include <cmath>
#include <limits>

namespace CubeDetail {

void throwSameSize()
{
    throw MatlabError("Cube3d should be same size");
}

void throwMaskSize()
{
    throw MatlabError("cubes must be of same dimentions");
}

void checkSameSize(std::uint64_t a1, std::uint64_t a2, std::uint64_t a3, std::uint64_t b1, std::uint64_t b2,
                   std::uint64_t b3)
{
    if (a1 != b1 || a2 != b2 || a3 != b3)
        throwSameSize();
}

} // namespace CubeDetail

namespace {

// Templated on both element types, so a complex cube can be checked against a real cube or a mask.
template <typename A, typename B> bool sameSize(const cube3d<A>& a, const cube3d<B>& b)
{
    return a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3;
}

// Elements are default-constructed here; every caller overwrites each one.
template <typename R, typename A> cube3d<R> shapedLike(const cube3d<A>& a)
{
    cube3d<R> out;
    out.d1 = a.d1;
    out.d2 = a.d2;
    out.d3 = a.d3;
    out.resize(a.size());
    return out;
}

template <typename R, typename A, typename B, typename F>
cube3d<R> zipChecked(const cube3d<A>& a, const cube3d<B>& b, const char* error, F f)
{
    // The check runs before any allocation. The passed-in message lets times report differently
    // from the other operations.
    if (!sameSize(a, b))
        throw MatlabError(error);
    cube3d<R> out = shapedLike<R>(a);
    for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = f(a[i], b[i]);
    return out;
}

template <typename R, typename A, typename F> cube3d<R> mapTo(const cube3d<A>& a, F f)
{
    cube3d<R> out = shapedLike<R>(a);
    for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = f(a[i]);
    return out;
}

// kTimesSize is raised by the four times overloads; kSameSize is raised by quotient, cwise_max, +
// and -.
const char* const kTimesSize = "times - Cube3d should be same size";
const char* const kSameSize = "Cube3d should be same size";
const char* const kDimension123 = "Dimension must be between 1, 2 or 3";
const char* const kNotVectors = "Error. input variables must be vectors!";

using C = std::complex<double>;

bool isVectorOrEmpty(const XMat<double>& m)
{
    // A vector has one extent equal to its element count. A 1x4 passes (4 == 4), a 2x3 fails (6 !=
    // 3), and a 0xN passes as empty.
    return m.size() == 0 || m.size() == std::max(m.rows(), m.cols());
}

} // namespace

cube3dD times(const cube3dD& a, const cube3dD& b)
{
    return zipChecked<double>(a, b, kTimesSize, [](double x, double y) { return x * y; });
}

cube3dC times(const cube3dC& a, const cube3dC& b)
{
    return zipChecked<C>(a, b, kTimesSize, [](const C& x, const C& y) { return x * y; });
}

cube3dC times(const cube3dC& a, const cube3dU8& mask)
{
    // Each mask value is multiplied in as a double.
    return zipChecked<C>(a, mask, kTimesSize, [](const C& x, unsigned char m) { return x * static_cast<double>(m); });
}

cube3dC times(const cube3dC& a, const cube3dD& b)
{
    return zipChecked<C>(a, b, kTimesSize, [](const C& x, double y) { return x * y; });
}

cube3dD quotient(const cube3dD& a, const cube3dD& b)
{
    return zipChecked<double>(a, b, kSameSize, [](double x, double y) { return x / y; });
}

cube3dD cwise_max(const cube3dD& a, const cube3dD& b)
{
    // Because the test is y > x, a NaN in b never wins and a's value is returned. A NaN in a fails
    // the test and is kept.
    return zipChecked<double>(a, b, kSameSize, [](double x, double y) { return y > x ? y : x; });
}

cube3dC operator+(const cube3dC& a, const cube3dD& b)
{
    // Only the real part receives y; the imaginary part passes through unchanged.
    return zipChecked<C>(a, b, kSameSize, [](const C& x, double y) { return C(x.real() + y, x.imag()); });
}

cube3dC operator+(const cube3dC& a, const cube3dC& b)
{
    return zipChecked<C>(a, b, kSameSize, [](const C& x, const C& y) { return x + y; });
}

cube3dD operator+(const cube3dD& a, const cube3dD& b)
{
    return zipChecked<double>(a, b, kSameSize, [](double x, double y) { return x + y; });
}

cube3dD operator-(const cube3dD& a, const cube3dD& b)
{
    return zipChecked<double>(a, b, kSameSize, [](double x, double y) { return x - y; });
}

cube3dC operator-(const cube3dC& a, const cube3dC& b)
{
    return zipChecked<C>(a, b, kSameSize, [](const C& x, const C& y) { return x - y; });
}

cube3dD operator/(double s, const cube3dD& c)
{
    return mapTo<double>(c, [s](double x) { return s / x; });
}

cube3dD operator+(double s, const cube3dD& c)
{
    return mapTo<double>(c, [s](double x) { return s + x; });
}

cube3dD operator*(double s, const cube3dD& c)
{
    return mapTo<double>(c, [s](double x) { return s * x; });
}

cube3dC operator*(double s, const cube3dC& c)
{
    return mapTo<C>(c, [s](const C& x) { return C(s * x.real(), s * x.imag()); });
}

cube3dC operator*(const C& s, const cube3dD& c)
{
    // Each real value scales both parts of s: s = 2+3i and x = 4 give 8+12i.
    return mapTo<C>(c, [s](double x) { return C(s.real() * x, x * s.imag()); });
}

cube3dD max(const cube3dD& c, double s)
{
    // A NaN x fails s > x and is returned unchanged, so NaN survives the clamp; min below behaves
    // the same way.
    return mapTo<double>(c, [s](double x) { return s > x ? s : x; });
}

cube3dD min(const cube3dD& c, double s)
{
    return mapTo<double>(c, [s](double x) { return s < x ? s : x; });
}

cube3dD abs(const cube3dD& c)
{
    return mapTo<double>(c, [](double x) { return std::fabs(x); });
}

cube3dD abs(const cube3dC& c)
{
    // Takes the magnitude of each complex element, so the result is a real cube.
    return mapTo<double>(c, [](const C& x) { return std::abs(x); });
}

cube3dD sqrt(const cube3dD& c)
{
    return mapTo<double>(c, [](double x) { return std::sqrt(x); });
}

cube3dC sqrt(const cube3dC& c)
{
    return mapTo<C>(c, [](const C& x) { return std::sqrt(x); });
}

cube3dD pow(const cube3dD& c, double p)
{
    return mapTo<double>(c, [p](double x) { return std::pow(x, p); });
}

cube3dC pow(const cube3dC& c, double p)
{
    return mapTo<C>(c, [p](const C& z) {
        // A positive real element uses the real pow, giving exactly zero imaginary part. All other
        // elements use polar form |z|^p at angle p*arg(z). Example: z = -4, p = 0.5 gives
        // magnitude exp(0.5*log 4) = 2 at angle pi/2, close to 2i.
        if (z.imag() == 0 && z.real() > 0)
            return C(std::pow(z.real(), p), 0.0);
        // At z = 0 the log is minus infinity, so p > 0 gives magnitude 0 and p < 0 gives an
        // infinite magnitude.
        return std::polar(std::exp(p * std::log(std::abs(z))), p * std::arg(z));
    });
}

cube3dD cos(const cube3dD& c)
{
    return mapTo<double>(c, [](double x) { return std::cos(x); });
}

cube3dD sin(const cube3dD& c)
{
    return mapTo<double>(c, [](double x) { return std::sin(x); });
}

cube3dC exp(const cube3dC& c)
{
    return mapTo<C>(c, [](const C& x) { return std::exp(x); });
}

cube3dC conj(const cube3dC& c)
{
    return mapTo<C>(c, [](const C& x) { return std::conj(x); });
}

cube3dD real(const cube3dC& c)
{
    return mapTo<double>(c, [](const C& x) { return x.real(); });
}

cube3dD imag(const cube3dC& c)
{
    return mapTo<double>(c, [](const C& x) { return x.imag(); });
}

cube3dD angle(const cube3dC& c)
{
    // atan2 returns angles between -pi and pi, and 0 for a zero element.
    return mapTo<double>(c, [](const C& x) { return std::atan2(x.imag(), x.real()); });
}

cube3dC sign(const cube3dC& c)
{
    return mapTo<C>(c, [](const C& z) {
        // Zero maps to zero instead of 0/0; other elements are scaled to unit magnitude, so 3+4i
        // gives 0.6+0.8i.
        if (z.real() == 0 && z.imag() == 0)
            return C(0.0, 0.0);
        return z / std::abs(z);
    });
}

cube3dU8 operator!(const cube3dU8& mask)
{
    return mapTo<unsigned char>(mask, [](unsigned char m) { return static_cast<unsigned char>(m == 0 ? 1 : 0); });
}

cube3dU8 x_isnan(const cube3dD& c)
{
    // x != x holds only for NaN.
    return mapTo<unsigned char>(c, [](double x) { return static_cast<unsigned char>(x != x ? 1 : 0); });
}

cube3dD permute(const XMat<double>& m, const XMat<double>& order)
{
    // Only the first three entries of order are read, as doubles.
    const double p[3] = {order.data()[0], order.data()[1], order.data()[2]};
    for (double v : p)
        if (v > 3 || v < 1)
            throw MatlabError("Permute on 3d matrix requires the parameters to be between 1 to 3.");
    if (p[0] == p[1] || p[0] == p[2] || p[1] == p[2])
        throw MatlabError("Permute on 3d matrix requires 3 different parameters.");
    const std::uint64_t R = static_cast<std::uint64_t>(m.rows()), K = static_cast<std::uint64_t>(m.cols());
    int q[3];
    std::uint64_t dims[3];
    for (int t = 2; t >= 0; --t) {
        // NaN passes both tests above and names no dimension.
        if (!(p[t] >= 1 && p[t] < 4))
            throw MatlabError("Matrix Indexing error");
        q[t] = static_cast<int>(p[t]);
        // The source supplies dimension 1 (R rows) and dimension 2 (K columns); dimension 3 of a
        // matrix has extent 1. So order [2 1 3] on a 2x3 matrix gives a 3x2x1 cube.
        dims[t] = q[t] == 1 ? R : (q[t] == 2 ? K : 1);
    }
    cube3dD out(dims[0], dims[1], dims[2]);
    for (std::uint64_t i = 1; i <= R; ++i)
        for (std::uint64_t j = 1; j <= K; ++j) {
            const std::uint64_t s[3] = {i, j, 1};
            // s is the source position, and output coordinate t takes s[q[t]-1]. With order [3 1
            // 2], m(i, j) lands at out(1, i, j). m is read column-major.
            out(s[q[0] - 1], s[q[1] - 1], s[q[2] - 1]) = m.data()[(j - 1) * R + (i - 1)];
        }
    return out;
}

cube3dD reshape(const Eigen::Ref<const Eigen::MatrixXd>& m, std::uint64_t n1, std::uint64_t n2, std::uint64_t n3)
{
    // Only the element count must match, so a 2x6 matrix can become 3x2x2.
    if (static_cast<std::uint64_t>(m.size()) != n1 * n2 * n3)
        throw MatlabError("Error. reshape must preserve number of elements!");
    cube3dD out(n1, n2, n3);
    std::size_t k = 0;
    // The copy is column-major, so m(r, c) goes to linear position c*rows + r, the same order m
    // stores it.
    for (Eigen::Index c = 0; c < m.cols(); ++c)
        for (Eigen::Index r = 0; r < m.rows(); ++r)
            out[k++] = m(r, c);
    return out;
}

XMat<double> reshape(const cube3dD& c, std::uint64_t rows, std::uint64_t cols)
{
    if (rows * cols != c.size())
        throw MatlabError("reshape can't change the number of elements");
    XMat<double> out(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
    // Unlike the reshape above, this fills row by row. Storage [a b c d] with rows 2 and cols 2
    // gives a first row a b and a second row c d.
    for (std::uint64_t i = 0; i < rows; ++i)
        for (std::uint64_t j = 0; j < cols; ++j)
            out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = c[i * cols + j];
    return out;
}

CellArray<cube3dC> convertRealCube3dArrayToComplexCube3dArray(const CellArray<cube3dD>& cubes)
{
    CellArray<cube3dC> out;
    out.resize(cubes.size());
    for (std::size_t i = 0; i < cubes.size(); ++i)
        out[i] = cubes[i];
    // The result is always a 1 x n row of cells, whatever shape the input cell array had.
    out.rows = 1;
    out.cols = cubes.size();
    return out;
}

XMat<double> xmsize(const cube3dD& c)
{
    XMat<double> out(1, 3);
    // The extents are written as doubles into a 1x3 row, in the order d1, d2, d3.
    out << static_cast<double>(c.d1), static_cast<double>(c.d2), static_cast<double>(c.d3);
    return out;
}

XMat<double> xmsize(const cube3dC& c)
{
    XMat<double> out(1, 3);
    out << static_cast<double>(c.d1), static_cast<double>(c.d2), static_cast<double>(c.d3);
    return out;
}

std::tuple<cube3dD, cube3dD, cube3dD> ndgrid(const XMat<double>& x, const XMat<double>& y, const XMat<double>& z)
{
    if (!isVectorOrEmpty(x) || !isVectorOrEmpty(y) || !isVectorOrEmpty(z))
        throw MatlabError(kNotVectors);
    const std::uint64_t nx = static_cast<std::uint64_t>(x.size()), ny = static_cast<std::uint64_t>(y.size()),
                        nz = static_cast<std::uint64_t>(z.size());
    cube3dD X(nx, ny, nz), Y(nx, ny, nz), Z(nx, ny, nz);
    std::size_t k = 0;
    for (std::uint64_t l = 0; l < nz; ++l)
        for (std::uint64_t j = 0; j < ny; ++j)
            for (std::uint64_t i = 0; i < nx; ++i, ++k) {
                X[k] = x.data()[i];
                Y[k] = y.data()[j];
                Z[k] = z.data()[l];
            }
    return {std::move(X), std::move(Y), std::move(Z)};
}

namespace {

// Walks every line of the cube along dimension dim (1-based); for each line
// calls f(outIndex, firstElementPointer, stride, length).
template <typename F> cube3dD reduceAlong(const cube3dD& c, int dim, bool emptyWhenZero, F f)
{
    const std::uint64_t d[3] = {c.d1, c.d2, c.d3};
    const std::uint64_t len = d[dim - 1];
    std::uint64_t od[3] = {d[0], d[1], d[2]};
    // The reduced dimension becomes 1, or 0 when it was empty and emptyWhenZero is set. A 4x0x2
    // cube reduced along dim 2 gives 4x0x2 for max and 4x1x2 for mean.
    od[dim - 1] = (len == 0 && emptyWhenZero) ? 0 : 1;
    cube3dD out(od[0], od[1], od[2]);
    // Nothing is computed when any extent of the result is zero. For max this ensures len is at
    // least 1 whenever f runs.
    if (out.empty())
        return out;
    // The stride is the storage distance between neighbours along dim: 1, d1 or d1*d2.
    const std::uint64_t stride = dim == 1 ? 1 : (dim == 2 ? d[0] : d[0] * d[1]);
    for (std::uint64_t k = 0; k < od[2]; ++k)
        for (std::uint64_t j = 0; j < od[1]; ++j)
            for (std::uint64_t i = 0; i < od[0]; ++i) {
                // start is the line's first element, with the reduced index at 0. Example: for a
                // 2x3x4 cube and dim 2 the stride is 2, and line i = 1, k = 2 starts at 1 + 2*(0 +
                // 3*2) = 13, reading 13, 15 and 17.
                const std::uint64_t start = i + d[0] * (j + d[1] * k);
                out[i + od[0] * (j + od[1] * k)] = f(c.data() + start, stride, len);
            }
    return out;
}

} // namespace

cube3dD max(const cube3dD& c, const XMat<double>& E, int dim)
{
    // E must be empty, and a nonempty E throws before dim is checked.
    if (E.size() != 0)
        throw MatlabError("You must use an empty matrix in this function");
    if (dim < 1 || dim > 3)
        throw MatlabError(kDimension123);
    return reduceAlong(c, dim, true, [](const double* p, std::uint64_t stride, std::uint64_t len) {
        // Seeded with the first element, so a NaN there is kept; later NaNs never pass the > test
        // and are skipped.
        double best = p[0];
        for (std::uint64_t t = 1; t < len; ++t)
            if (p[t * stride] > best)
                best = p[t * stride];
        return best;
    });
}

cube3dD mean(const cube3dD& c, int dim)
{
    if (dim < 1 || dim > 3)
        throw MatlabError(kDimension123);
    return reduceAlong(c, dim, false, [](const double* p, std::uint64_t stride, std::uint64_t len) {
        double s = 0;
        for (std::uint64_t t = 0; t < len; ++t)
            s += p[t * stride];
        // An empty line gives NaN instead of dividing by zero.
        return len == 0 ? std::numeric_limits<double>::quiet_NaN() : s / static_cast<double>(len);
    });
}

XMat<double> sum(const cube3dD& c, int dim)
{
    // Only dimension 3 is handled; any other dim throws.
    if (dim != 3)
        throw MatlabError("Dimension not supported!");
    const Eigen::Index plane = static_cast<Eigen::Index>(c.d1 * c.d2);
    XMat<double> out(static_cast<Eigen::Index>(c.d1), static_cast<Eigen::Index>(c.d2));
    out.setZero();
    for (std::uint64_t k = 0; k < c.d3; ++k)
        out += Eigen::Map<const Eigen::MatrixXd>(c.data() + k * plane, out.rows(), out.cols());
    return out;
}
