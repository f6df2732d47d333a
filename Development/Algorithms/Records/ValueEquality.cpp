/*
 * Compares values within a tolerance and reports the differences as text, covering scalars,
 * strings, complex numbers, matrices and cubes. On a mismatch, a scalar comparison appends one
 * "left = ..., right = ..." line. Matrices and cubes first count differing elements in one cheap
 * pass and only then find the first and last ones. They append three entries: the count, then the
 * first and the last difference, each written by the scalar IsEqual. Equal values return true and
 * leave the report untouched.
 */
#include "Algorithms/Records/ValueEquality.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>
#include <utility>

namespace {

// The tolerance rule. A NaN against a number is never equal, whichever side it
// is on and however small the number. Inlined: it runs once per element.
[[gnu::always_inline]] inline bool within(double a, double b, double tol)
{
    // Handles equal infinities and signed zeros before any arithmetic.
    if (a == b)
        return true;
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    // Two NaNs count as equal.
    if (nanA || nanB)
        return nanA && nanB;
    // A tolerance above the larger magnitude accepts outright: tol = 1e-3 with a = 1e-5 and b =
    // -2e-4 passes. Otherwise the test is relative: 100 against 100.05 passes, since 0.05 <= 0.1.
    const double m = std::max(std::fabs(a), std::fabs(b));
    if (tol > m)
        return true;
    // With a positive tolerance an infinity passes against any number: inf <= inf.
    return std::fabs(a - b) <= tol * m;
}

[[gnu::always_inline]] inline bool within(const std::complex<double>& a, const std::complex<double>& b, double tol)
{
    // Real and imaginary parts are tested separately, each relative to its own magnitude.
    return within(a.real(), b.real(), tol) && within(a.imag(), b.imag(), tol);
}

template <typename T> [[gnu::always_inline]] inline bool sameElement(const T& a, const T& b, double tol)
{
    // Floats are widened to double; integer and bool elements compare exactly, and the tolerance
    // does not affect them.
    if constexpr (std::is_same_v<T, float>)
        return within(static_cast<double>(a), static_cast<double>(b), tol);
    else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::complex<double>>)
        return within(a, b, tol);
    else
        return a == b;
}

// A plain pass first: equal values, the common case, cost no more than this.
template <typename T> std::size_t countDiffering(const T* a, const T* b, std::size_t n, double tol)
{
    std::size_t errors = 0;
    for (std::size_t k = 0; k < n; ++k)
        errors += sameElement(a[k], b[k], tol) ? 0 : 1;
    return errors;
}

// Made only once a difference is found. The classic locale keeps the point and
// "inf"/"nan" whatever locale the application installed.
template <typename V> std::string leftRight(const char* head, const V& left, const V& right)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << head << left << ", right = " << right;
    return std::move(out).str();
}

template <typename V> bool scalarResult(bool equal, const V& left, const V& right, std::vector<std::string>& report)
{
    if (!equal)
        report.push_back(leftRight("left = ", left, right));
    return equal;
}

// The text of one differing element, as the scalar comparison writes it.
template <typename T> std::string elementText(const T& a, const T& b, double tol)
{
    std::vector<std::string> text;
    if constexpr (std::is_same_v<T, float>)
        IsEqual(static_cast<double>(a), static_cast<double>(b), text, tol);
    else
        IsEqual(a, b, text, tol);
    // Only differing elements reach this, so the scalar comparison has written exactly one line.
    return text.empty() ? std::string() : std::move(text.front());
}

template <typename T>
void appendErrors(std::vector<std::string>& report, std::size_t errors, std::size_t total, const std::string& firstAt,
                  const T& firstLeft, const T& firstRight, const std::string& lastAt, const T& lastLeft,
                  const T& lastRight, double tol)
{
    // Three entries in a fixed order: the count, then the first and the last difference, each as a
    // titled tree.
    report.push_back("Numbers of errors = " + std::to_string(errors) + " out of " + std::to_string(total));
    report.push_back(
        StringTree::createStringTree("First error at idx = " + firstAt, {elementText(firstLeft, firstRight, tol)}));
    report.push_back(
        StringTree::createStringTree("Last error at idx = " + lastAt, {elementText(lastLeft, lastRight, tol)}));
}

std::string rowCol(Eigen::Index r, Eigen::Index c)
{
    // Reported 1-based: rowCol(0, 2) gives "(1, 3)".
    return "(" + std::to_string(r + 1) + ", " + std::to_string(c + 1) + ")";
}

} // namespace

bool IsEqual(double left, double right, std::vector<std::string>& report, double tol)
{
    return scalarResult(within(left, right, tol), left, right, report);
}

bool IsEqual(bool left, bool right, std::vector<std::string>& report, double)
{
    // Bools are written as 0 or 1.
    return scalarResult(left == right, static_cast<int>(left), static_cast<int>(right), report);
}

bool IsEqual(unsigned short left, unsigned short right, std::vector<std::string>& report, double)
{
    return scalarResult(left == right, static_cast<unsigned>(left), static_cast<unsigned>(right), report);
}

// The 8-bit values are written as numbers, never as characters.
bool IsEqual(unsigned char left, unsigned char right, std::vector<std::string>& report, double)
{
    return scalarResult(left == right, static_cast<unsigned>(left), static_cast<unsigned>(right), report);
}

bool IsEqual(signed char left, signed char right, std::vector<std::string>& report, double)
{
    return scalarResult(left == right, static_cast<int>(left), static_cast<int>(right), report);
}

bool IsEqual(const std::string& left, const std::string& right, std::vector<std::string>& report, double)
{
    // Strings must match exactly; the tolerance is not used.
    if (left == right)
        return true;
    report.push_back("left = " + left + ", right = " + right);
    return false;
}

bool IsEqual(const std::complex<double>& left, const std::complex<double>& right, std::vector<std::string>& report,
             double tol)
{
    if (within(left, right, tol))
        return true;
    report.push_back(leftRight("[Complex] left = ", left, right));
    return false;
}

template <typename T>
bool XMatIsEqual(const XMat<T>& left, const XMat<T>& right, std::vector<std::string>& report, double tol)
{
    const Eigen::Index rows = left.rows();
    const Eigen::Index cols = left.cols();
    const bool bothEmpty = left.size() == 0 && right.size() == 0;
    // Any two empty matrices are equal, whatever their shapes: 0 x 3 against 2 x 0 passes.
    if ((rows != right.rows() || cols != right.cols()) && !bothEmpty) {
        report.push_back("Not same size. left = (" + std::to_string(rows) + ", " + std::to_string(cols) +
                         ") right = (" + std::to_string(right.rows()) + ", " + std::to_string(right.cols()) + ") ");
        return false;
    }
    if (bothEmpty)
        return true;
    const T* a = left.data();
    const T* b = right.data();
    const std::size_t errors = countDiffering(a, b, static_cast<std::size_t>(left.size()), tol);
    if (errors == 0)
        return true;
    // Storage order is column by column; the report names the first and the last
    // difference as a row-by-row reading meets them.
    Eigen::Index firstR = rows, firstC = 0, lastR = -1, lastC = 0;
    for (Eigen::Index c = 0; c < cols; ++c)
        for (Eigen::Index r = 0; r < rows; ++r) {
            if (sameElement(a[r + c * rows], b[r + c * rows], tol))
                continue;
            // Ordered by row, then column: with differences at 1-based (2, 1) and (1, 3), storage
            // order meets (2, 1) first, but (1, 3) is reported as the first.
            if (r < firstR || (r == firstR && c < firstC)) {
                firstR = r;
                firstC = c;
            }
            if (r > lastR || (r == lastR && c > lastC)) {
                lastR = r;
                lastC = c;
            }
        }
    // The total counts every element, including the equal ones.
    appendErrors(report, errors, static_cast<std::size_t>(rows * cols), rowCol(firstR, firstC), left(firstR, firstC),
                 right(firstR, firstC), rowCol(lastR, lastC), left(lastR, lastC), right(lastR, lastC), tol);
    return false;
}

template <typename T>
bool IsEqual(const cube3d<T>& left, const cube3d<T>& right, std::vector<std::string>& report, double tol)
{
    // A cleared cube keeps its sizes but loses its elements: such a pair differs
    // in shape too, rather than being read past its end.
    if (left.d1 != right.d1 || left.d2 != right.d2 || left.d3 != right.d3 || left.size() != right.size()) {
        report.push_back("Not same size. left = (" + std::to_string(left.d1) + ", " + std::to_string(left.d2) + ", " +
                         std::to_string(left.d3) + ") right = (" + std::to_string(right.d1) + ", " +
                         std::to_string(right.d2) + ", " + std::to_string(right.d3) + ") ");
        return false;
    }
    const std::size_t errors = countDiffering(left.data(), right.data(), left.size(), tol);
    if (errors == 0)
        return true;
    // Both scans stop inside the cube because at least one element differs; these flat indices are
    // reported 0-based.
    std::size_t first = 0, last = left.size() - 1;
    while (sameElement(left[first], right[first], tol))
        ++first;
    while (sameElement(left[last], right[last], tol))
        --last;
    appendErrors(report, errors, left.size(), std::to_string(first), left[first], right[first], std::to_string(last),
                 left[last], right[last], tol);
    return false;
}

// Only these element types are instantiated here; comparing a matrix or cube of any other type
// needs its own line in this list.
template bool XMatIsEqual(const XMat<double>&, const XMat<double>&, std::vector<std::string>&, double);
template bool XMatIsEqual(const XMat<float>&, const XMat<float>&, std::vector<std::string>&, double);
template bool XMatIsEqual(const XMat<bool>&, const XMat<bool>&, std::vector<std::string>&, double);
template bool XMatIsEqual(const XMat<signed char>&, const XMat<signed char>&, std::vector<std::string>&, double);
template bool XMatIsEqual(const XMat<unsigned short>&, const XMat<unsigned short>&, std::vector<std::string>&,
                          double);
template bool XMatIsEqual(const XMat<std::complex<double>>&, const XMat<std::complex<double>>&,
                          std::vector<std::string>&, double);

template bool IsEqual(const cube3d<double>&, const cube3d<double>&, std::vector<std::string>&, double);
template bool IsEqual(const cube3d<unsigned char>&, const cube3d<unsigned char>&, std::vector<std::string>&, double);
template bool IsEqual(const cube3d<std::complex<double>>&, const cube3d<std::complex<double>>&,
                      std::vector<std::string>&, double);
