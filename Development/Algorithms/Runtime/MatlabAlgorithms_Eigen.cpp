/*
 * Computes MATLAB-style fft and ifft over complex matrices. The two wrappers pick a default
 * dimension and length, then call the core routine. The core routine transforms each column
 * straight into Y, or copies each row into a shared work array, transforms it into a second one
 * and copies the result back into Y. The FftHandler for length n is chosen by the transform's
 * direction.
 */
#include "Algorithms/Runtime/MatlabAlgorithms_Eigen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Algorithms/Runtime/FftHandler.h"

namespace {

using C = std::complex<double>;
using Index = Eigen::Index;

// Work arrays reused by every call, so a steady stream of transforms allocates nothing.
std::vector<kiss_fft_cpx>& inpVec()
{
    static std::vector<kiss_fft_cpx> v;
    return v;
}
std::vector<kiss_fft_cpx>& outVec()
{
    static std::vector<kiss_fft_cpx> v;
    return v;
}

FftHandler* handlerFor(std::int32_t n, bool inverse)
{
    return inverse ? FftHandler::get_ptr_iffth(n) : FftHandler::get_ptr_ffth(n);
}

} // namespace

void MatlabAlgorithms_Eigen::fft(const XMat<C>& X, XMat<C>& Y, bool inverse, std::uint64_t n, std::int32_t dim)
{
    // Y may be X itself: keep the input before Y is reshaped.
    XMat<C> aliasCopy;
    // When the caller passes the same matrix as X and Y, resizing Y would destroy input that is
    // still to be read, so a copy is taken first.
    if (&X == &Y)
        aliasCopy = X;
    const XMat<C>& src = (&X == &Y) ? aliasCopy : X;
    const Index R = src.rows(), K = src.cols();
    if (dim == 1) {
        if (n == 0)
            n = static_cast<std::uint64_t>(R);
        const Index len = static_cast<Index>(n);
        if (Y.rows() != len || Y.cols() != K)
            Y.resize(len, K);
        if (K == 0 || len == 0)
            return;
        const std::int32_t n32 = static_cast<std::int32_t>(n);
        FftHandler* h = handlerFor(n32, inverse);
        // Columns are contiguous: transform straight from the input into Y.
        for (Index k = 0; k < K; ++k)
            h->perform(src.data() + k * R, R, Y.data() + k * len, n32, inverse);
        return;
    }
    if (n == 0)
        n = static_cast<std::uint64_t>(K);
    const Index len = static_cast<Index>(n);
    if (Y.rows() != R || Y.cols() != len)
        Y.resize(R, len);
    if (R == 0 || len == 0)
        return;
    std::vector<kiss_fft_cpx>& inp = inpVec();
    std::vector<kiss_fft_cpx>& out = outVec();
    const std::int32_t n32 = static_cast<std::int32_t>(n);
    // Only the first min(K, n) inputs of each row are copied, and the zeros that assign set stay
    // in the tail for every row. For example, K = 3 and n = 5 give [x0 x1 x2 0 0], while K = 5 and
    // n = 3 drop x3 and x4.
    const Index used = std::min<Index>(K, len);
    inp.assign(static_cast<std::size_t>(len), kiss_fft_cpx(0, 0));
    out.resize(static_cast<std::size_t>(len));
    FftHandler* h = handlerFor(n32, inverse);
    for (Index r = 0; r < R; ++r) {
        for (Index k = 0; k < used; ++k)
            inp[static_cast<std::size_t>(k)] = src(r, k);
        h->perform(inp.data(), len, out.data(), n32, inverse);
        for (Index k = 0; k < len; ++k)
            Y(r, k) = out[static_cast<std::size_t>(k)];
    }
}

XMat<C> MatlabAlgorithms_Eigen::fft(const XMat<C>& X, double n, std::int32_t dim)
{
    if (dim == -1)
        dim = X.rows() == 1 ? 2 : 1;
    XMat<C> Y;
    fft(X, Y, false, std::isnan(n) ? 0 : static_cast<std::uint64_t>(n), dim);
    return Y;
}

XMat<C> MatlabAlgorithms_Eigen::ifft(const XMat<C>& X, double n, std::int32_t dim)
{
    if (dim == -1)
        dim = X.rows() == 1 ? 2 : 1;
    XMat<C> Y;
    fft(X, Y, true, std::isnan(n) ? 0 : static_cast<std::uint64_t>(n), dim);
    return Y;
}
