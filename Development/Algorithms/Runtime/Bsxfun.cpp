/*
 * Element-wise binary operations with MATLAB-style singleton expansion, for real, float and
 * complex matrices and for real and complex cubes. Matrix calls go through matrixForm, which makes
 * the operand with more elements the leading one and sizes the output like it. It then hands raw
 * column pointers, strides and the expanded operand's shape to kernel, which picks the Eigen array
 * path for the arithmetic codes and the element loop for the others. Cube calls work out the
 * expanded shape per dimension and walk all three dimensions, using zero strides for singletons.
 */
#include "Algorithms/Runtime/Bsxfun.h"

#include <functional>

namespace {

using Index = Eigen::Index;
using C = std::complex<double>;

// Compile-time test for std::complex, used to switch the comparisons and min to their complex
// branches.
template <typename T> struct IsCx : std::false_type {};
template <typename T> struct IsCx<std::complex<T>> : std::true_type {};

// Operations on (first, second).
template <typename T> struct Ops {
    static T eq(const T& x, const T& y) { return x == y ? T(1) : T(0); }
    static T ge(const T& x, const T& y)
    {
        // Ordering is not defined for complex values, so ge, le and lt give 0 for every complex
        // pair.
        if constexpr (IsCx<T>::value)
            return T(0);
        else
            return x >= y ? T(1) : T(0);
    }
    static T le(const T& x, const T& y)
    {
        if constexpr (IsCx<T>::value)
            return T(0);
        else
            return x <= y ? T(1) : T(0);
    }
    static T lt(const T& x, const T& y)
    {
        if constexpr (IsCx<T>::value)
            return T(0);
        else
            return x < y ? T(1) : T(0);
    }
    // (leading, expanded): the expanded element only when strictly smaller.
    static T smaller(const T& lead, const T& exp)
    {
        // Complex values compare real parts only, and the result has imaginary part 0. The
        // comparison is strict, so a tie or a NaN keeps lead: lead 2 with exp NaN gives 2, and
        // lead NaN with exp 1 gives NaN.
        if constexpr (IsCx<T>::value)
            return T(exp.real() < lead.real() ? exp.real() : lead.real(), 0);
        else
            return exp < lead ? exp : lead;
    }
};

[[noreturn]] void unsupportedCode()
{
    throw MatlabError("bsxfun: operation code not supported");
}

// One tight loop per shape of the expanded operand; f takes (leading, expanded).
template <typename T, typename F>
void runKernel(F f, T* out, const T* L, Index ldL, Index R, Index K, const T* S, Index ldS, Index r, Index c)
{
    // The output is a fresh matrix: it never overlaps an operand.
    for (Index col = 0; col < K; ++col) {
        // L is read with column stride ldL and S with ldS, while out is packed with stride R. The
        // expanded operand's columns repeat every c output columns (col % c).
        const T* __restrict lc = L + col * ldL;
        const T* __restrict sc = S + (col % c) * ldS;
        T* __restrict oc = out + col * R;
        if (r == R) {
            for (Index row = 0; row < R; ++row)
                oc[row] = f(lc[row], sc[row]);
        } else if (r == 1) {
            // A single expanded row is read once per column and paired with every row.
            const T s = sc[0];
            for (Index row = 0; row < R; ++row)
                oc[row] = f(lc[row], s);
        } else {
            // Cyclic expansion follows the linear index, so the starting row moves per column.
            Index sr = (R * col) % r;
            // Example: R = 3, r = 2: column 1 starts at (3*1) % 2 = 1 and reads sc[1], sc[0],
            // sc[1], matching linear indices 3, 4, 5 taken mod 2.
            for (Index row = 0; row < R; ++row) {
                oc[row] = f(lc[row], sc[sr]);
                if (++sr == r)
                    sr = 0;
            }
        }
    }
}

template <typename T, typename G>
void runOrdered(G g, bool leadIsB, T* out, const T* L, Index ldL, Index R, Index K, const T* S, Index ldS, Index r,
                Index c)
{
    // runKernel always calls with (leading, expanded). When b leads, the pair is swapped back so g
    // sees (a element, b element), which keeps minus, the divisions and the comparisons in operand
    // order.
    if (leadIsB)
        runKernel<T>([g](const T& l, const T& s) { return g(s, l); }, out, L, ldL, R, K, S, ldS, r, c);
    else
        runKernel<T>([g](const T& l, const T& s) { return g(l, s); }, out, L, ldL, R, K, S, ldS, r, c);
}

// Arithmetic codes: the two common shapes (same rows, or a single row) go through
// Eigen's vectorised array expressions column by column; g works on arrays and scalars.
// Complex values stay on std::complex arithmetic, whose product and quotient handle
// infinite parts and overflow (Eigen's packet forms use the plain formulas).
template <typename T, typename G>
void runArithmetic(G g, bool leadIsB, T* out, const T* L, Index ldL, Index R, Index K, const T* S, Index ldS,
                   Index r, Index c)
{
    if constexpr (IsCx<T>::value)
        return runOrdered<T>(g, leadIsB, out, L, ldL, R, K, S, ldS, r, c);
    // A cyclic row count cannot be mapped as one contiguous expanded column per output column, so
    // it takes the element loop.
    if (r != R && r != 1)
        return runOrdered<T>(g, leadIsB, out, L, ldL, R, K, S, ldS, r, c);
    using V = Eigen::Array<T, Eigen::Dynamic, 1>;
    for (Index col = 0; col < K; ++col) {
        // The output column is contiguous at col * R; the leading column uses ldL because a Ref
        // may view a strided block.
        Eigen::Map<V> o(out + col * R, R);
        const Eigen::Map<const V> l(L + col * ldL, R);
        const T* sc = S + (col % c) * ldS;
        if (r == R) {
            const Eigen::Map<const V> e(sc, R);
            if (leadIsB)
                o = g(e, l);
            else
                o = g(l, e);
        } else {
            const T e = sc[0];
            if (leadIsB)
                o = g(e, l);
            else
                o = g(l, e);
        }
    }
}

template <typename T>
void kernel(bsxfuns_handler op, T* out, const T* L, Index ldL, Index R, Index K, const T* S, Index ldS, Index r,
            Index c, bool leadIsB)
{
    // Arithmetic codes get generic lambdas that work on Eigen arrays and on scalars. Min calls
    // runKernel directly without the swap, so a tie keeps the leading operand's element whichever
    // operand leads.
    switch (op) {
    case bsxfun_plus:
        return runArithmetic<T>([](const auto& x, const auto& y) { return x + y; }, leadIsB, out, L, ldL, R, K, S, ldS,
                                r, c);
    case bsxfun_minus:
        return runArithmetic<T>([](const auto& x, const auto& y) { return x - y; }, leadIsB, out, L, ldL, R, K, S, ldS,
                                r, c);
    case bsxfun_times:
        return runArithmetic<T>([](const auto& x, const auto& y) { return x * y; }, leadIsB, out, L, ldL, R, K, S, ldS,
                                r, c);
    case bsxfun_rdivide:
        return runArithmetic<T>([](const auto& x, const auto& y) { return x / y; }, leadIsB, out, L, ldL, R, K, S, ldS,
                                r, c);
    case bsxfun_ldivide:
        return runArithmetic<T>([](const auto& x, const auto& y) { return y / x; }, leadIsB, out, L, ldL, R, K, S, ldS,
                                r, c);
    case bsxfun_eq:
        return runOrdered<T>([](const T& x, const T& y) { return Ops<T>::eq(x, y); }, leadIsB, out, L, ldL, R, K, S, ldS, r, c);
    case bsxfun_ge:
        return runOrdered<T>([](const T& x, const T& y) { return Ops<T>::ge(x, y); }, leadIsB, out, L, ldL, R, K, S, ldS, r, c);
    case bsxfun_le:
        return runOrdered<T>([](const T& x, const T& y) { return Ops<T>::le(x, y); }, leadIsB, out, L, ldL, R, K, S, ldS, r, c);
    case bsxfun_lt:
        return runOrdered<T>([](const T& x, const T& y) { return Ops<T>::lt(x, y); }, leadIsB, out, L, ldL, R, K, S, ldS, r, c);
    case bsxfun_min:
        return runKernel<T>([](const T& l, const T& e) { return Ops<T>::smaller(l, e); }, out, L, ldL, R, K, S, ldS, r, c);
    }
    unsupportedCode();
}

template <typename T>
XMat<T> matrixForm(bsxfuns_handler op, const Eigen::Ref<const Eigen::Matrix<T, -1, -1>>& a,
                   const Eigen::Ref<const Eigen::Matrix<T, -1, -1>>& b)
{
    const Index ra = a.rows(), ca = a.cols(), rb = b.rows(), cb = b.cols();
    // A row vector against a column vector, such as 1x3 with 3x1, would need expansion in both
    // operands, and this form rejects it.
    if ((ra == 1 && ca > 1 && rb > 1 && cb == 1) || (rb == 1 && cb > 1 && ra > 1 && ca == 1))
        throw MatlabError("Bsxfun does not support two single vectors currently!");
    // An empty operand gives an empty result before the code is checked, so an unsupported code
    // with an empty operand returns without throwing.
    if (ra * ca == 0 || rb * cb == 0)
        return XMat<T>();
    // The cast turns negative codes into large unsigned values, so one comparison rejects both
    // ends.
    if (static_cast<unsigned>(op) > bsxfun_min)
        unsupportedCode();
    // Ties in element count make b lead. Example: a 3x4 (12 elements) and b 1x4 (4) give leadIsB
    // false, so the result is 3x4 and b's row repeats down it.
    const bool leadIsB = !(rb * cb < ra * ca);
    const auto& L = leadIsB ? b : a;
    const auto& S = leadIsB ? a : b;
    XMat<T> out(L.rows(), L.cols());
    kernel<T>(op, out.data(), L.data(), L.outerStride(), L.rows(), L.cols(), S.data(), S.outerStride(), S.rows(),
              S.cols(), leadIsB);
    return out;
}

template <typename T> using CubeFn = T (*)(const T&, const T&);

template <typename T> CubeFn<T> cubeOp(bsxfuns_handler op)
{
    switch (op) {
    case bsxfun_plus: return [](const T& x, const T& y) { return x + y; };
    case bsxfun_minus: return [](const T& x, const T& y) { return x - y; };
    case bsxfun_times: return [](const T& x, const T& y) { return x * y; };
    case bsxfun_rdivide: return [](const T& x, const T& y) { return x / y; };
    case bsxfun_ldivide: return [](const T& x, const T& y) { return y / x; };
    case bsxfun_eq: return &Ops<T>::eq;
    case bsxfun_ge: return &Ops<T>::ge;
    case bsxfun_le: return &Ops<T>::le;
    case bsxfun_lt: return &Ops<T>::lt;
    case bsxfun_min: return &Ops<T>::smaller;
    }
    unsupportedCode();
}

// Walks the output in column-major order with one running index o. Example: x 3x1x2 and y 1x4x1
// give x strides (1, 0, 3) and y strides (0, 1, 0), so output (i, j, k) reads x[i + 3k] and y[j].
template <typename T, typename F> void bsxfun_assigment(F f, cube3d<T>& out, const cube3d<T>& x, const cube3d<T>& y)
{
    // Per dimension: stride 0 repeats a singleton operand.
    const std::uint64_t x1 = x.d1 == 1 ? 0 : 1, x2 = x.d2 == 1 ? 0 : x.d1, x3 = x.d3 == 1 ? 0 : x.d1 * x.d2;
    const std::uint64_t y1 = y.d1 == 1 ? 0 : 1, y2 = y.d2 == 1 ? 0 : y.d1, y3 = y.d3 == 1 ? 0 : y.d1 * y.d2;
    std::size_t o = 0;
    for (std::uint64_t k = 0; k < out.d3; ++k)
        for (std::uint64_t j = 0; j < out.d2; ++j) {
            const T* xp = x.data() + j * x2 + k * x3;
            const T* yp = y.data() + j * y2 + k * y3;
            for (std::uint64_t i = 0; i < out.d1; ++i, ++o)
                out[o] = f(xp[i * x1], yp[i * y1]);
        }
}

template <typename T> cube3d<T> cubeForm(bsxfuns_handler op, const cube3d<T>& a, const cube3d<T>& b)
{
    const std::uint64_t da[3] = {a.d1, a.d2, a.d3}, db[3] = {b.d1, b.d2, b.d3};
    std::uint64_t dr[3];
    for (int k = 0; k < 3; ++k) {
        // Each dimension must match or be 1 in one operand; 2x3x1 with 2x1x4 gives 2x3x4.
        if (da[k] != db[k] && da[k] != 1 && db[k] != 1)
            throw MatlabError("in bsxfun cube size not supported: dim size not equal and dim size is not 1");
        // A singleton against an empty dimension expands to nothing.
        dr[k] = (da[k] == 0 || db[k] == 0) ? 0 : std::max(da[k], db[k]);
    }
    // The code is resolved before the empty check, so an unsupported code throws even for empty
    // cubes. f always gets (a element, b element), so min keeps a's element on a tie.
    const CubeFn<T> f = cubeOp<T>(op);
    cube3d<T> out(dr[0], dr[1], dr[2]);
    if (out.empty())
        return out;
    bsxfun_assigment(f, out, a, b);
    return out;
}

} // namespace

XMat<double> bsxfun(bsxfuns_handler op, const RefMatD& a, const RefMatD& b)
{
    return matrixForm<double>(op, a, b);
}

XMat<float> bsxfun(bsxfuns_handler op, const RefMatF& a, const RefMatF& b)
{
    return matrixForm<float>(op, a, b);
}

XMat<C> bsxfun(bsxfuns_handler op, const RefMatC& a, const RefMatC& b)
{
    return matrixForm<C>(op, a, b);
}

XMat<C> bsxfun(bsxfuns_handler op, const RefMatC& a, const RefMatD& b)
{
    const Eigen::MatrixXcd widened = b.cast<C>();
    return matrixForm<C>(op, a, widened);
}

XMat<C> bsxfun(bsxfuns_handler op, const RefMatD& a, const RefMatC& b)
{
    const Eigen::MatrixXcd widened = a.cast<C>();
    return matrixForm<C>(op, widened, b);
}

cube3dD bsxfun(bsxfuns_handler op, const cube3dD& a, const cube3dD& b)
{
    return cubeForm<double>(op, a, b);
}

cube3dC bsxfun(bsxfuns_handler op, const cube3dC& a, const cube3dC& b)
{
    return cubeForm<C>(op, a, b);
}

// The caller supplies out already sized, and it must have R rows because the kernel writes column
// col at col * R.
void bsxfun_imp_eff(bsxfuns_handler op, Eigen::MatrixXd& out, const RefMatD& leading, const RefMatD& expanded,
                    std::uint64_t N, std::uint64_t R, std::uint64_t r, std::uint64_t c, bool leadIsB)
{
    const Index rows = static_cast<Index>(R);
    // The column count comes from N / R, and zero rows give zero columns instead of a division by
    // zero. Example: N = 12, R = 3 gives K = 4.
    const Index K = rows == 0 ? 0 : static_cast<Index>(N) / rows;
    kernel<double>(op, out.data(), leading.data(), leading.outerStride(), rows, K, expanded.data(),
                   expanded.outerStride(), static_cast<Index>(r), static_cast<Index>(c), leadIsB);
}
