#pragma once

// Element-wise two-operand operations with singleton expansion. The expanded
// operand is read in place through its index rule, never replicated.

#include <complex>
#include <cstdint>

#include "Algorithms/Runtime/XMat.h"
#include "Algorithms/Runtime/cube3d.h"

// first/second are the elements taken from the first and the second operand.
enum bsxfuns_handler : int {
    bsxfun_plus = 0,      // first + second
    bsxfun_minus = 1,     // first - second
    bsxfun_times = 2,     // first * second
    bsxfun_rdivide = 3,   // first / second
    bsxfun_ldivide = 4,   // second / first
    bsxfun_eq = 5,        // 1 if first == second
    bsxfun_ge = 6,        // 1 if first >= second
    bsxfun_le = 7,        // 1 if first <= second
    bsxfun_lt = 8,        // 1 if first < second
    bsxfun_min = 9,       // the smaller; ties and NaN keep the leading operand's element
};

using RefMatD = Eigen::Ref<const Eigen::MatrixXd>;
using RefMatF = Eigen::Ref<const Eigen::MatrixXf>;
using RefMatC = Eigen::Ref<const Eigen::MatrixXcd>;

XMat<double> bsxfun(bsxfuns_handler op, const RefMatD& a, const RefMatD& b);
XMat<float> bsxfun(bsxfuns_handler op, const RefMatF& a, const RefMatF& b);
XMat<std::complex<double>> bsxfun(bsxfuns_handler op, const RefMatC& a, const RefMatC& b);
// A real operand next to a complex one is widened (imaginary part 0).
XMat<std::complex<double>> bsxfun(bsxfuns_handler op, const RefMatC& a, const RefMatD& b);
XMat<std::complex<double>> bsxfun(bsxfuns_handler op, const RefMatD& a, const RefMatC& b);
cube3dD bsxfun(bsxfuns_handler op, const cube3dD& a, const cube3dD& b);
cube3dC bsxfun(bsxfuns_handler op, const cube3dC& a, const cube3dC& b);

inline XMat<double> bsxfun(int op, const RefMatD& a, const RefMatD& b)
{
    return bsxfun(static_cast<bsxfuns_handler>(op), a, b);
}
inline XMat<float> bsxfun(int op, const RefMatF& a, const RefMatF& b)
{
    return bsxfun(static_cast<bsxfuns_handler>(op), a, b);
}
inline XMat<std::complex<double>> bsxfun(int op, const RefMatC& a, const RefMatC& b)
{
    return bsxfun(static_cast<bsxfuns_handler>(op), a, b);
}
inline XMat<std::complex<double>> bsxfun(int op, const RefMatC& a, const RefMatD& b)
{
    return bsxfun(static_cast<bsxfuns_handler>(op), a, b);
}
inline XMat<std::complex<double>> bsxfun(int op, const RefMatD& a, const RefMatC& b)
{
    return bsxfun(static_cast<bsxfuns_handler>(op), a, b);
}
inline cube3dD bsxfun(int op, const cube3dD& a, const cube3dD& b)
{
    return bsxfun(static_cast<bsxfuns_handler>(op), a, b);
}
inline cube3dC bsxfun(int op, const cube3dC& a, const cube3dC& b)
{
    return bsxfun(static_cast<bsxfuns_handler>(op), a, b);
}

// The kernel: writes every element of out (already sized to the leading
// operand). Element i of the output pairs leading[i] with the expanded operand's
// element (i mod r) + r * ((i / R) mod c); leadIsB says the leading operand is b.
void bsxfun_imp_eff(bsxfuns_handler op, Eigen::MatrixXd& out, const RefMatD& leading, const RefMatD& expanded,
                    std::uint64_t N, std::uint64_t R, std::uint64_t r, std::uint64_t c, bool leadIsB);
