/*
 * Declares the engine's MATLAB-style functions over XMat and cube3d. Concrete real and complex
 * matrices go to compiled overloads, while the templates here first turn an Eigen matrix or array
 * expression into a concrete matrix and then forward to those overloads. detail::Evaluate keeps
 * complex scalars and widens every other scalar to double, so sum, mean and reshape of a complex
 * expression reach the complex overload. detail::ToMat always yields a real matrix, which lets
 * horzcat and vertcat take numbers, matrices, views and expressions in one argument list.
 */
#pragma once

// MATLAB-like functions of the imaging-block engine. Dimensions follow MATLAB:
// 1 reduces columns, 2 rows, 0 picks 2 for a one-row argument and 1 otherwise.
// Expression arguments are evaluated into matrices and handed to the
// compiled forms.

#include "Core/Algo/Source/XMat.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Xalgo {

// The explicit values fix each operation's numeric code, so a code kept as an integer maps back to
// the same enumerator.
enum bsxfuns_handler { bsx_plus = 0, bsx_minus = 1, bsx_times = 2, bsx_divide = 3, bsx_rdivide = 4, bsx_eq = 5 };

// Element-wise operation with singleton expansion; the operand with fewer
// elements is read in place through the index rule. Defined in Bsxfun.h;
// plain real and complex matrices use the forms compiled here, expression
// operands need Bsxfun.h.
template <typename A, typename B>
XMat<typename A::Scalar> bsxfun(bsxfuns_handler code, const Eigen::MatrixBase<A>& a, const Eigen::MatrixBase<B>& b);
// These extern declarations keep including files from instantiating the real and complex MatrixXd
// forms themselves; the matching explicit instantiations must exist in one compiled unit, and
// other operand types still need the template's definition.
extern template XMat<double> bsxfun(bsxfuns_handler, const Eigen::MatrixBase<Eigen::MatrixXd>&,
                                    const Eigen::MatrixBase<Eigen::MatrixXd>&);
extern template XMat<std::complex<double>> bsxfun(bsxfuns_handler, const Eigen::MatrixBase<Eigen::MatrixXcd>&,
                                                  const Eigen::MatrixBase<Eigen::MatrixXcd>&);

XMat<double> zeros(std::uint64_t rows, std::uint64_t cols);
XMat<double> ones(std::uint64_t rows, std::uint64_t cols);
// Beside the double overload, an int column count would convert equally well to std::uint64_t and
// to double; this form removes that ambiguity for calls such as ones(n, 3).
XMat<double> ones(std::uint64_t rows, int cols);
XMat<double> ones(std::uint64_t rows, double cols);

XMat<double> sum(const XMat<double>& x, unsigned dim = 0);
XMat<std::complex<double>> sum(const XMat<std::complex<double>>& x, unsigned dim = 0);
XMat<double> mean(const XMat<double>& x, unsigned dim = 0);
XMat<std::complex<double>> mean(const XMat<std::complex<double>>& x, unsigned dim = 0);

namespace detail {
// The result type follows the expression's scalar, so callers use auto and get
// XMat<std::complex<double>> or XMat<double>; bool, float and integer scalars all become double.
template <typename Derived>
auto Evaluate(const Eigen::MatrixBase<Derived>& e)
{
    using S = typename Derived::Scalar;
    if constexpr (std::is_same_v<S, std::complex<double>>)
        return XMat<std::complex<double>>(e);
    else
        return XMat<double>(e);  // logical values count as 1 and 0
}
template <typename Derived>
auto Evaluate(const Eigen::ArrayBase<Derived>& e)
{
    // .matrix() only reinterprets the array expression, so the array form reuses the matrix form
    // without evaluating twice.
    return Evaluate(e.matrix());
}
inline XMat<double> ToMat(double x) { return XMat<double>(x); }
inline XMat<double> ToMat(int x) { return XMat<double>(static_cast<double>(x)); }
inline XMat<double> ToMat(std::uint64_t x) { return XMat<double>(static_cast<double>(x)); }
inline XMat<double> ToMat(const XMat<double>& m) { return m; }
// A view contributes the values it gathered, not the matrix it points into.
inline XMat<double> ToMat(const MatRef<double>& m) { return m.values; }
template <typename Derived>
XMat<double> ToMat(const Eigen::MatrixBase<Derived>& e)
{
    return XMat<double>(e);
}
template <typename Derived>
XMat<double> ToMat(const Eigen::ArrayBase<Derived>& e)
{
    return XMat<double>(e);
}
}  // namespace detail

// Evaluating first lets one compiled sum serve every expression; dim is passed on unchanged.
template <typename Derived>
auto sum(const Eigen::MatrixBase<Derived>& e, unsigned dim = 0)
{
    return sum(detail::Evaluate(e), dim);
}
template <typename Derived>
auto sum(const Eigen::ArrayBase<Derived>& e, unsigned dim = 0)
{
    return sum(detail::Evaluate(e), dim);
}
template <typename Derived>
auto mean(const Eigen::MatrixBase<Derived>& e, unsigned dim = 0)
{
    return mean(detail::Evaluate(e), dim);
}
template <typename Derived>
auto mean(const Eigen::ArrayBase<Derived>& e, unsigned dim = 0)
{
    return mean(detail::Evaluate(e), dim);
}

XMat<double> horzcat(const std::vector<XMat<double>>& parts);
XMat<double> vertcat(const std::vector<XMat<double>>& parts);
template <typename... Parts>
XMat<double> horzcat(const Parts&... parts)
{
    // Each argument becomes its own part in argument order, so horzcat(x, 0.5) hands the compiled
    // form x followed by the matrix made from 0.5.
    return horzcat(std::vector<XMat<double>>{detail::ToMat(parts)...});
}
template <typename... Parts>
XMat<double> vertcat(const Parts&... parts)
{
    return vertcat(std::vector<XMat<double>>{detail::ToMat(parts)...});
}
XMat<std::complex<double>> horzcatc(const XMat<std::complex<double>>& a, const XMat<std::complex<double>>& b);

cube3d<double> permute(const cube3d<double>& cube, const XMat<double>& order);
cube3d<std::complex<double>> permute(const cube3d<std::complex<double>>& cube, const XMat<double>& order);

template <typename T>
std::uint64_t xmsize(const XMat<T>& m, int dim)
{
    if (dim == 1)
        return static_cast<std::uint64_t>(m.rows());
    if (dim == 2)
        return static_cast<std::uint64_t>(m.cols());
    // Any dim other than 1 or 2, including 3, throws the message as a const char*, so callers
    // catch that type.
    throw static_cast<const char*>(Msg::kIndexing);
}
// [d1 d2 d3] of a cube, as doubles.
template <typename T>
XMat<double> xmsize(const cube3d<T>& c)
{
    // Eigen's comma initializer needs exactly rows times cols values, hence the fixed 1x3 size for
    // three dimensions.
    XMat<double> r(1, 3);
    r << static_cast<double>(c.d1), static_cast<double>(c.d2), static_cast<double>(c.d3);
    return r;
}

XMat<double> reshape(const XMat<double>& m, std::uint64_t rows, std::uint64_t cols);
XMat<std::complex<double>> reshape(const XMat<std::complex<double>>& m, std::uint64_t rows, std::uint64_t cols);
// Fills the result row by row from the cube's list.
XMat<double> reshape(const cube3d<double>& c, std::uint64_t rows, std::uint64_t cols);
cube3d<double> reshape(const XMat<double>& m, std::uint64_t d1, std::uint64_t d2, std::uint64_t d3);
cube3d<std::complex<double>> reshape(const XMat<std::complex<double>>& m, std::uint64_t d1, std::uint64_t d2,
                                     std::uint64_t d3);
template <typename Derived>
auto reshape(const Eigen::MatrixBase<Derived>& e, std::uint64_t d1, std::uint64_t d2, std::uint64_t d3)
{
    // Evaluate picks the real or complex cube overload from the expression's scalar.
    return reshape(detail::Evaluate(e), d1, d2, d3);
}
template <typename Derived>
auto reshape(const Eigen::ArrayBase<Derived>& e, std::uint64_t d1, std::uint64_t d2, std::uint64_t d3)
{
    return reshape(detail::Evaluate(e), d1, d2, d3);
}

// start:step:stop as a lazily evaluated 1 x n row.
ColonExpr colon(double start, double step, double stop);

std::pair<XMat<double>, XMat<double>> ndgrid(const XMat<double>& x, const XMat<double>& y);
std::tuple<cube3d<double>, cube3d<double>, cube3d<double>> ndgrid(const XMat<double>& x, const XMat<double>& y,
                                                                   const XMat<double>& z);
std::tuple<cube3d<double>, cube3d<double>, cube3d<double>> meshgrid(const XMat<double>& x, const XMat<double>& y,
                                                                     const XMat<double>& z);

XMat<double> min(const XMat<double>& m, double s);
XMat<double> max(const XMat<double>& m, double s);
XMat<double> min_imp(const XMat<double>& m, int dim);
XMat<double> max_imp(const XMat<double>& m, int dim);

XMat<double> find(const XMat<bool>& e, std::uint64_t limit);
template <typename Derived>
XMat<double> find(const Eigen::MatrixBase<Derived>& e, std::uint64_t limit)
{
    // The expression is converted into a boolean matrix before the compiled search, which receives
    // limit unchanged.
    return find(XMat<bool>(e), limit);
}
template <typename Derived>
XMat<double> find(const Eigen::ArrayBase<Derived>& e, std::uint64_t limit)
{
    return find(XMat<bool>(e), limit);
}

XMat<double> round(const XMat<double>& m);
XMat<double> fix(const XMat<double>& m);

XMat<double> cross(const XMat<double>& a, const XMat<double>& b, int dim);
template <typename Derived>
XMat<double> cross(const XMat<double>& a, const Eigen::MatrixBase<Derived>& b, int dim)
{
    // Only the second operand may be an expression; the first must already be an XMat<double>.
    return cross(a, XMat<double>(b), dim);
}

XMat<double> interp1(const XMat<double>& x, const XMat<double>& y, const XMat<double>& xi);
XMat<unsigned long> ind2sub(const XMat<unsigned long>& siz, std::uint64_t ind);
bool strcmpi(const std::string& a, const std::string& b);

// The 1-based linear indices of all n rows of each referenced column, column
// after column.
void GetIndicesRows(const XMat<double>& refs, std::vector<std::uint64_t>& indices, std::uint64_t n);

}  // namespace Xalgo
