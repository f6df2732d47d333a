/*
 * Builds MATLAB-style matrices (filled, ranges, grids, diagonals, reshapes) and small element-wise
 * and string helpers over XMat. Size arguments arrive as doubles and pass through count.
 * Element-wise functions walk data() linearly, so their results keep the input's shape. Invalid
 * shapes or operands throw MatlabError.
 */
#include "Algorithms/Runtime/Construction.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// 5 * 2^-51: keeps counts such as 0:0.01:0.06 from losing their last element.
const double kColonSlack = 2.220446049250313e-15;

// Truncates toward zero by going through an unsigned 64-bit integer, so 2.9 gives 2.
Eigen::Index count(double v)
{
    return static_cast<Eigen::Index>(static_cast<std::uint64_t>(v));
}

double quietNaN()
{
    const std::uint64_t bits = 0x7FF8000000000000ULL;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// True when at most one dimension exceeds 1: a 3x1 has size 3, which equals the larger dimension,
// while a 2x3 has size 6, which does not equal 3. Any zero-size matrix also passes.
bool isVectorOrEmpty(const XMat<double>& m)
{
    return m.size() == 0 || m.size() == std::max(m.rows(), m.cols());
}

// Only the element count must match. Elements keep their storage order, so a 2x3 becomes a 3x2
// with the same linear sequence. Reshaping 6 elements to 4x2 throws.
template <typename T> XMat<T> reshapeImpl(const XMat<T>& m, double rows, double cols)
{
    const Eigen::Index r = count(rows), c = count(cols);
    if (m.size() != r * c)
        throw MatlabError("reshape must preserve number of element!");
    XMat<T> out(r, c);
    std::copy(m.data(), m.data() + m.size(), out.data());
    return out;
}

} // namespace

XMat<double> zeros(double rows, double cols)
{
    return XMat<double>(count(rows), count(cols), 0.0);
}

XMat<double> ones(double rows, double cols)
{
    return XMat<double>(count(rows), count(cols), 1.0);
}

XMat<double> nan_mat(double rows, double cols)
{
    return XMat<double>(count(rows), count(cols), quietNaN());
}

XMat<bool> false_mat(double rows, double cols)
{
    return XMat<bool>(count(rows), count(cols), false);
}

XMat<double> colon(double a, double step, double b)
{
    // A zero step or a NaN operand has no element count.
    if (!(step != 0) || std::isnan(a) || std::isnan(b))
        throw MatlabError("colon needs a non-zero step and numeric bounds");
    // Bounds on the wrong side of a for the step's sign give a 1x0 row, for example 5:1:2.
    if ((b - a) * step < 0)
        return XMat<double>(1, 0);
    const double e = step > 0 ? kColonSlack : -kColonSlack;
    // Trace 0:0.01:0.06: q = (0.06 + 0.01 + e) / 0.01 is about 7, giving n = 7 elements. For
    // 1:2:6, q = (5 + 2 + e) / 2 = 3.5, which truncates to 3 and gives 1, 3, 5.
    const double q = (b - a + step + e) / step;
    // q is clamped to the largest int32 before the cast, so a huge range cannot overflow n.
    const std::int32_t n = q >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(q);
    XMat<double> out(1, n > 0 ? n : 0);
    for (std::int32_t i = 0; i < n; ++i)
        out.data()[i] = static_cast<double>(i) * step + a;
    return out;
}

XMat<double> colon(double a, double b)
{
    return colon(a, 1.0, b);
}

std::tuple<XMat<double>, XMat<double>> ndgrid(const XMat<double>& x, const XMat<double>& y)
{
    if (!isVectorOrEmpty(x) || !isVectorOrEmpty(y))
        throw MatlabError("Error. input variables must be vectors!");
    const Eigen::Index nx = x.size(), ny = y.size();
    XMat<double> X(nx, ny), Y(nx, ny);
    // Both outputs are numel(x) x numel(y). x and y are read through data(), so row and column
    // vectors behave alike.
    for (Eigen::Index j = 0; j < ny; ++j)
        for (Eigen::Index i = 0; i < nx; ++i) {
            X(i, j) = x.data()[i];
            Y(i, j) = y.data()[j];
        }
    return {std::move(X), std::move(Y)};
}

XMat<double> diag(const XMat<double>& m)
{
    // A matrix with at least two rows and two columns yields its diagonal as a column. Anything
    // else that has elements, including a 1x1, is treated as a vector and placed on the diagonal
    // of an n x n zero matrix.
    if (m.rows() >= 2 && m.cols() >= 2)
        return XMat<double>(m.diagonal());
    if (m.size() == 0)
        return XMat<double>();
    const Eigen::Index n = m.size();
    XMat<double> out(n, n, 0.0);
    for (Eigen::Index i = 0; i < n; ++i)
        out(i, i) = m.data()[i];
    return out;
}

XMat<double> reshape(const XMat<double>& m, double rows, double cols)
{
    return reshapeImpl(m, rows, cols);
}

XMat<float> reshape(const XMat<float>& m, double rows, double cols)
{
    return reshapeImpl(m, rows, cols);
}

XMat<bool> reshape(const XMat<bool>& m, double rows, double cols)
{
    return reshapeImpl(m, rows, cols);
}

XMat<double> round(const XMat<double>& m)
{
    XMat<double> out(m.rows(), m.cols());
    for (Eigen::Index i = 0; i < m.size(); ++i)
        out.data()[i] = std::round(m.data()[i]);
    return out;
}

XMat<double> sinc(const XMat<double>& m)
{
    XMat<double> out(m.rows(), m.cols());
    for (Eigen::Index i = 0; i < m.size(); ++i)
        out.data()[i] = std::sin(m.data()[i]) / m.data()[i];
    return out;
}

XMat<bool> x_isnan(const XMat<double>& m)
{
    XMat<bool> out(m.rows(), m.cols());
    // Only NaN compares unequal to itself.
    for (Eigen::Index i = 0; i < m.size(); ++i)
        out.data()[i] = m.data()[i] != m.data()[i];
    return out;
}

XMat<double> equalToScalar(const Eigen::Ref<const Eigen::MatrixXd>& m, double s)
{
    XMat<double> out(m.rows(), m.cols());
    for (Eigen::Index c = 0; c < m.cols(); ++c)
        for (Eigen::Index r = 0; r < m.rows(); ++r)
            out(r, c) = m(r, c) == s ? 1.0 : 0.0;
    return out;
}

double scalar(const XMat<double>& m)
{
    if (m.rows() != 1 || m.cols() != 1)
        throw MatlabError("Converting matrix to scalar that is not 1x1");
    return m.data()[0];
}

std::string lower(const std::string& s)
{
    std::string out = s;
    // tolower receives the char as unsigned char because passing a negative char value is
    // undefined.
    for (char& ch : out)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

bool strcmpi(const std::string& a, const std::string& b)
{
    return lower(a) == lower(b);
}
