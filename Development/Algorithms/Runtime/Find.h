#pragma once

// Masks to index lists: there is no logical indexing, find gives the 1-based
// linear positions. The expression argument is evaluated element by element
// during the scan and the scan stops at the n-th match.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Algorithms/Runtime/XMat.h"
#include "Algorithms/Runtime/cube3d.h"

namespace FindDetail {
XMat<double> shape(const std::vector<double>& found, bool oneRow);
XMat<double> ascendingColumn(const std::vector<double>& foundDescending);
enum class Mode { First, Last };
Mode parseMode(const std::string& mode);
} // namespace FindDetail

template <typename D>
XMat<double> find(const Eigen::DenseBase<D>& x, std::uint64_t n = std::numeric_limits<std::uint64_t>::max())
{
    using S = typename D::Scalar;
    const D& e = x.derived();
    const Eigen::Index R = e.rows(), K = e.cols();
    std::vector<double> found;
    for (Eigen::Index c = 0; c < K; ++c)
        for (Eigen::Index r = 0; r < R; ++r)
            if (e.coeff(r, c) != S(0)) {
                found.push_back(static_cast<double>(c * R + r + 1));
                if (found.size() >= n)
                    return FindDetail::shape(found, R == 1);
            }
    return FindDetail::shape(found, R == 1);
}

template <typename D> XMat<double> find(const Eigen::DenseBase<D>& x, double n, const std::string& mode)
{
    using S = typename D::Scalar;
    if (FindDetail::parseMode(mode) == FindDetail::Mode::First)
        return find(x, static_cast<std::uint64_t>(n));
    const D& e = x.derived();
    const std::int32_t R = static_cast<std::int32_t>(e.rows());
    const std::int32_t total = static_cast<std::int32_t>(e.rows() * e.cols());
    std::vector<double> found;
    for (std::int32_t k = total; k >= 1; --k)
        if (e.coeff((k - 1) % R, (k - 1) / R) != S(0)) {
            found.push_back(static_cast<double>(k));
            if (static_cast<double>(found.size()) >= n)
                break;
        }
    return FindDetail::ascendingColumn(found);
}

// Linear positions (m x 1) of the non-zero bytes of a mask cube.
XMat<double> find(const cube3dU8& mask);

// Linear positions of every row of the listed 1-based columns, column by column.
void GetIndicesRows(const Eigen::Ref<const Eigen::MatrixXd>& cols, std::vector<unsigned long>& indices,
                    std::uint64_t rows);

// Linear positions of every column of the listed 1-based rows (m x K selection order).
void GetIndicesCols(const Eigen::Ref<const Eigen::MatrixXd>& rowList, std::vector<unsigned long>& indices,
                    std::uint64_t rows, std::uint64_t cols);
// A comparison list: its elements are 1 (true) and 0 (false).
void GetIndicesCols(const Eigen::Ref<const Eigen::Matrix<bool, Eigen::Dynamic, Eigen::Dynamic>>& rowList,
                    std::vector<unsigned long>& indices, std::uint64_t rows, std::uint64_t cols);
