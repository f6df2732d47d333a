#pragma once

// Index conversion, 1-D interpolation, economy SVD and the reproducible random
// matrices (the generator state travels with the caller).

#include <cstdint>
#include <string>
#include <tuple>

#include "Algorithms/Runtime/XMat.h"

// Subscripts (1 x numel(siz)) of the 1-based linear position ndx.
XMat<unsigned long> ind2sub(const XMat<unsigned long>& siz, std::uint64_t ndx);
// (cols - 1) * siz(1) + rows, as a 1 x n row.
XMat<double> sub2ind(const XMat<double>& siz, const XMat<double>& rows, const XMat<double>& cols);
// (subs - 1) * strides + 1, one point per row of subs.
XMat<double> sub2ind_fast(const XMat<double>& subs, const XMat<double>& strides);
// Linear interpolation with linear extrapolation; one forward-only cursor over x,
// so the queries must ascend.
XMat<double> interp1(const XMat<double>& x, const XMat<double>& y, const XMat<double>& xi);
// Thin SVD (mode must be "econ"): (U, S, V) with M = U * S * V'.
std::tuple<XMat<double>, XMat<double>, XMat<double>> svd(const Eigen::Ref<const Eigen::MatrixXd>& M,
                                                         const std::string& mode);
// 32-bit LCG (1664525, 1013904223): (draws in 0 .. range - 1, new seed).
std::tuple<XMat<double>, double> mXIT_integer_rand(const XMat<double>& siz, double seed, double range);
// (draws / 2^32 in [0, 1), new seed).
std::tuple<XMat<double>, double> mXIT_rand(const XMat<double>& siz, double seed);
