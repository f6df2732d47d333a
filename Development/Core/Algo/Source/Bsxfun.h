#pragma once

// bsxfun over Eigen expressions. Include where an operand is an expression;
// plain matrices use the compiled forms of Runtime.h.

#include "Core/Algo/Source/Runtime.h"

namespace Xalgo {

// Fills R (n elements, the result's shape) from the full operand L and the
// expanded operand S. swapped: L is the call's second operand.
template <typename T, typename L, typename S>
void bsxfun_imp_eff(bsxfuns_handler code, XMat<T>& R, const L& full, const S& expanded, Eigen::Index n,
                    Eigen::Index rowsL, Eigen::Index rowsS, Eigen::Index colsS, bool swapped)
{
    // Evaluators read expression elements where they are needed; a product
    // inside an operand is evaluated once, up front.
    const Eigen::internal::evaluator<L> fullEval(full);
    const Eigen::internal::evaluator<S> expEval(expanded);
    for (Eigen::Index k = 0; k < n; ++k) {
        const T x = fullEval.coeff(k % rowsL, k / rowsL);
        const Eigen::Index s = (k % rowsS) + rowsS * ((k / rowsL) % colsS);
        const T y = expEval.coeff(s % rowsS, s / rowsS);
        const T& a = swapped ? y : x;  // the call's first operand
        const T& b = swapped ? x : y;
        T r;
        switch (code) {
        case bsx_plus: r = a + b; break;
        case bsx_minus: r = a - b; break;
        case bsx_times: r = a * b; break;
        case bsx_divide: r = a / b; break;
        case bsx_rdivide: r = b / a; break;
        case bsx_eq: r = (a == b) ? T(1) : T(0); break;
        default: throw static_cast<const char*>(Msg::kBsxfunCode);
        }
        R(k) = r;
    }
}

template <typename A, typename B>
XMat<typename A::Scalar> bsxfun(bsxfuns_handler code, const Eigen::MatrixBase<A>& a, const Eigen::MatrixBase<B>& b)
{
    using T = typename A::Scalar;
    static_assert(std::is_same_v<T, typename B::Scalar>, "bsxfun operands must share one element type");
    const Eigen::Index ra = a.rows(), ca = a.cols(), rb = b.rows(), cb = b.cols();
    if ((ra == 1 && ca > 1 && rb > 1 && cb == 1) || (rb == 1 && cb > 1 && ra > 1 && ca == 1))
        throw static_cast<const char*>(Msg::kBsxfunVectors);
    const Eigen::Index na = ra * ca, nb = rb * cb;
    if (na == 0 && nb == 0)
        return XMat<T>(static_cast<std::uint64_t>(rb), static_cast<std::uint64_t>(cb));
    if (na == 0 || nb == 0)
        throw static_cast<const char*>(Msg::kBsxfunEmpty);
    if (nb < na) {
        XMat<T> result(static_cast<std::uint64_t>(ra), static_cast<std::uint64_t>(ca));
        bsxfun_imp_eff<T>(code, result, a.derived(), b.derived(), na, ra, rb, cb, false);
        return result;
    }
    XMat<T> result(static_cast<std::uint64_t>(rb), static_cast<std::uint64_t>(cb));
    bsxfun_imp_eff<T>(code, result, b.derived(), a.derived(), nb, rb, ra, ca, true);
    return result;
}

// Array expressions (element-wise comparisons, masks cast to numbers) are
// read as the matrices they wrap.
template <typename A, typename B>
auto bsxfun(bsxfuns_handler code, const Eigen::ArrayBase<A>& a, const Eigen::MatrixBase<B>& b)
{
    return bsxfun(code, a.matrix(), b);
}
template <typename A, typename B>
auto bsxfun(bsxfuns_handler code, const Eigen::MatrixBase<A>& a, const Eigen::ArrayBase<B>& b)
{
    return bsxfun(code, a, b.matrix());
}
template <typename A, typename B>
auto bsxfun(bsxfuns_handler code, const Eigen::ArrayBase<A>& a, const Eigen::ArrayBase<B>& b)
{
    return bsxfun(code, a.matrix(), b.matrix());
}

}  // namespace Xalgo
