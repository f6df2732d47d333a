#pragma once

// MATLAB fft/ifft over complex matrices, through the plan cache of FftHandler.
// The forward transform is unscaled, the inverse scaled by 1/n; each signal is
// truncated or zero-padded to n.

#include <complex>
#include <cstdint>
#include <limits>

#include "Algorithms/Runtime/XMat.h"

class MatlabAlgorithms_Eigen
{
public:
    // Y = transforms of X along dim (1: each column, otherwise each row); n = 0
    // means the signal's own length.
    static void fft(const XMat<std::complex<double>>& X, XMat<std::complex<double>>& Y, bool inverse,
                    std::uint64_t n, std::int32_t dim);
    // n NaN: the default length; dim -1: 2 for a one-row X, else 1.
    static XMat<std::complex<double>> fft(const XMat<std::complex<double>>& X,
                                          double n = std::numeric_limits<double>::quiet_NaN(), std::int32_t dim = -1);
    static XMat<std::complex<double>> ifft(const XMat<std::complex<double>>& X,
                                           double n = std::numeric_limits<double>::quiet_NaN(), std::int32_t dim = -1);
};
