#pragma once

#include <complex>

#include "Algorithms/Runtime/XMat.h"

// Interpolation tables address samples up to Nfft, while the preprocessing
// chain cuts the time signals after the arena's largest delay. A signal cut
// shorter holds its last sample from there on, as sampling at positions held
// to the signal's end does; `padded` is the caller's reused storage.
inline const XMat<std::complex<double>>& heldToLength(const XMat<std::complex<double>>& S, double Nfft,
                                                      XMat<std::complex<double>>& padded)
{
    const auto n = static_cast<Eigen::Index>(Nfft);
    if (S.cols() >= n || S.cols() == 0)
        return S;
    padded.resize(S.rows(), n);
    padded.leftCols(S.cols()) = S;
    for (Eigen::Index t = S.cols(); t < n; ++t)
        padded.col(t) = S.col(S.cols() - 1);
    return padded;
}
