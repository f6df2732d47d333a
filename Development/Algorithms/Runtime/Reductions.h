#pragma once

// MATLAB reductions. dim 0 is the default: along the row for a one-row matrix,
// else along the columns. Searches compare strictly: ties keep the first
// position, a NaN prevails only in the first position. An empty input gives an
// empty result.

#include <complex>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "Algorithms/Runtime/XMat.h"

using RefMatD = Eigen::Ref<const Eigen::MatrixXd>;
using RefMatC = Eigen::Ref<const Eigen::MatrixXcd>;
using RefMatU8 = Eigen::Ref<const Eigen::Matrix<unsigned char, Eigen::Dynamic, Eigen::Dynamic>>;

// dim 1: per column (1 x K); any other non-zero dim: per row (R x 1).
XMat<double> sum(const RefMatD& X, std::uint64_t dim = 0);
XMat<std::complex<double>> sum(const RefMatC& X, std::uint64_t dim = 0);
// Accumulated in 8 bits: wraps modulo 256.
XMat<unsigned char> sum(const RefMatU8& X, std::uint64_t dim = 0);
XMat<double> mean(const RefMatD& X, std::uint64_t dim = 0);
XMat<std::complex<double>> mean(const RefMatC& X, std::uint64_t dim = 0);

XMat<double> max(const RefMatD& X);
XMat<double> min(const RefMatD& X);
// Element-wise against a scalar; a NaN element stays, a NaN s changes nothing.
XMat<double> max(const RefMatD& X, double s);
XMat<double> min(const RefMatD& X, double s);

// dim 0, 1 or 2; others fail with "Dimension not supported!".
XMat<double> max_imp(const RefMatD& X, std::uint64_t dim);
// (values, positions): row numbers for dim 1, linear positions for dim 2.
std::tuple<XMat<double>, XMat<double>> min_imp(const RefMatD& X, std::uint64_t dim);
// (maximum, 1-based linear position) over all elements.
std::tuple<double, std::uint64_t> max_index(const RefMatD& X);
// (maxima 1 x K, their row positions 1 x K).
std::tuple<XMat<double>, XMat<double>> max_index_mat(const RefMatD& X);
// mode "max" or "min", dim 1 or 2; positions are rows (dim 1) or columns (dim 2).
std::tuple<XMat<double>, XMat<double>> min_max_c(const RefMatD& X, const std::string& mode, double dim);

// all(E, 2): per row, true when every element is true (R x 1); all(E, 1) per column.
XMat<bool> allOf(const XMat<bool>& E, int dim);
// A template so that it wins over Eigen's own variadic internal all() found by
// argument-dependent lookup on comparison expressions.
template <typename E>
    requires std::is_convertible_v<const E&, XMat<bool>>
XMat<bool> all(const E& condition, int dim)
{
    return allOf(condition, dim);
}
// Running sum of a vector (or empty matrix), same shape.
XMat<double> cumsum(const XMat<double>& X);
// Complex accumulation of vals into a sz(1) x sz(2) matrix at subs.
XMat<std::complex<double>> accumarray(const XMat<double>& subs, const RefMatC& vals, const XMat<double>& sz);
