#pragma once

// Sorting and the simple set scans of the short lists the engine handles.
// Comparisons are exact: NaN equals nothing, itself included.

#include <cstdint>
#include <tuple>

#include "Algorithms/Runtime/XMat.h"

// Sorts the 0-based linear range lo..hi (both included) of M in place
// (quicksort, last element as pivot).
void sort(XMat<double>& M, std::int32_t lo, std::int32_t hi);
// Every column sorted; (values, the rows they came from).
std::tuple<XMat<double>, XMat<double>> sort_mat_with_idx(const XMat<double>& M);
// Distinct values ascending: a row for a one-row input, else a column.
XMat<double> unique(const XMat<double>& X);
// Elements of the row a that equal no element of the row b, in a's order.
XMat<double> setdiff(const XMat<double>& a, const XMat<double>& b);
XMat<bool> ismember(const XMat<double>& a, const XMat<double>& b);
// (flags of a, flags of b), 1 x numel each, as 0/1 doubles.
std::tuple<XMat<double>, XMat<double>> ismember_local(const XMat<double>& a, const XMat<double>& b);
bool isequal(const Eigen::Ref<const Eigen::MatrixXd>& A, const Eigen::Ref<const Eigen::MatrixXd>& B);
