/*
 * Produces MATLAB linear indices: find over a byte cube, plus index lists that select whole
 * columns or whole rows of a matrix with a given row count. Indices are 1-based and run down
 * columns. Index vectors may be rows or columns and are read in linear order; any other shape
 * throws. Fractional index values are truncated through a 32-bit integer.
 */
#include "Algorithms/Runtime/Find.h"

namespace FindDetail {

// An empty result is always 0x0, whichever orientation was asked for; otherwise the result is a 1
// x m or m x 1 vector.
XMat<double> shape(const std::vector<double>& found, bool oneRow)
{
    const Eigen::Index m = static_cast<Eigen::Index>(found.size());
    if (m == 0)
        return XMat<double>();
    XMat<double> out = oneRow ? XMat<double>(1, m) : XMat<double>(m, 1);
    std::copy(found.begin(), found.end(), out.data());
    return out;
}

// Reverses the collected order, so indices gathered from the end come out ascending.
XMat<double> ascendingColumn(const std::vector<double>& foundDescending)
{
    XMat<double> out(static_cast<Eigen::Index>(foundDescending.size()), 1);
    std::copy(foundDescending.rbegin(), foundDescending.rend(), out.data());
    return out;
}

Mode parseMode(const std::string& mode)
{
    // Only the exact lowercase strings "last" and "first" are accepted.
    if (mode == "last")
        return Mode::Last;
    if (mode == "first")
        return Mode::First;
    throw MatlabError("Invalid mode in find");
}

} // namespace FindDetail

// Yields the 1-based positions of nonzero bytes in storage order, always as a column. No match
// gives 0x1, unlike the 0x0 returned by shape.
XMat<double> find(const cube3dU8& mask)
{
    std::vector<double> found;
    for (std::size_t k = 0; k < mask.size(); ++k)
        if (mask[k] != 0)
            found.push_back(static_cast<double>(k + 1));
    XMat<double> out(static_cast<Eigen::Index>(found.size()), 1);
    std::copy(found.begin(), found.end(), out.data());
    return out;
}

void GetIndicesRows(const Eigen::Ref<const Eigen::MatrixXd>& cols, std::vector<unsigned long>& indices,
                    std::uint64_t rows)
{
    if (cols.rows() != 1 && cols.cols() != 1)
        XMatDetail::throwColumnReferenceNotVector();
    const std::size_t m = static_cast<std::size_t>(cols.size());
    const double R = static_cast<double>(rows);
    indices.resize(m * rows);
    for (std::size_t j = 0; j < m; ++j) {
        // Reads element j of a row or column vector by its column-major position.
        const double c = cols(static_cast<Eigen::Index>(j % cols.rows()), static_cast<Eigen::Index>(j / cols.rows()));
        for (std::uint64_t i = 0; i < rows; ++i) {
            // Indices of every row of column c: with rows = 3 and c = 2 this gives 4, 5, 6, stored
            // contiguously for each column in indices.
            const std::int32_t k = static_cast<std::int32_t>((c - 1) * R + static_cast<double>(i)) + 1;
            indices[j * rows + i] = static_cast<unsigned long>(static_cast<std::int64_t>(k));
        }
    }
}

void GetIndicesCols(const Eigen::Ref<const Eigen::MatrixXd>& rowList, std::vector<unsigned long>& indices,
                    std::uint64_t rows, std::uint64_t cols)
{
    if (rowList.rows() != 1 && rowList.cols() != 1)
        XMatDetail::throwColumnReferenceNotVector();
    const std::size_t m = static_cast<std::size_t>(rowList.size());
    indices.resize(m * cols);
    for (std::size_t i = 0; i < m; ++i) {
        const double r =
            rowList(static_cast<Eigen::Index>(i % rowList.rows()), static_cast<Eigen::Index>(i / rowList.rows()));
        for (std::uint64_t j = 0; j < cols; ++j) {
            // Index of row r in column j: with rows = 3, r = 2 and cols = 2 this gives 2 and 5.
            // They are placed at i + j * m, so indices reads as an m x cols column-major block.
            const std::int32_t k = static_cast<std::int32_t>(static_cast<double>(j * rows) + r);
            indices[i + j * m] = static_cast<unsigned long>(static_cast<std::int64_t>(k));
        }
    }
}

void GetIndicesCols(const Eigen::Ref<const Eigen::Matrix<bool, Eigen::Dynamic, Eigen::Dynamic>>& rowList,
                    std::vector<unsigned long>& indices, std::uint64_t rows, std::uint64_t cols)
{
    if (rowList.rows() != 1 && rowList.cols() != 1)
        XMatDetail::throwColumnReferenceNotVector();
    const std::size_t m = static_cast<std::size_t>(rowList.size());
    indices.resize(m * cols);
    for (std::size_t i = 0; i < m; ++i) {
        // Each flag stands in for row number 1 when true and 0 when false, so a false flag yields
        // j * rows.
        const std::int32_t b =
            rowList(static_cast<Eigen::Index>(i % rowList.rows()), static_cast<Eigen::Index>(i / rowList.rows())) ? 1
                                                                                                                   : 0;
        for (std::uint64_t j = 0; j < cols; ++j) {
            const std::int32_t k = static_cast<std::int32_t>(j * rows) + b;
            indices[i + j * m] = static_cast<unsigned long>(static_cast<std::int64_t>(k));
        }
    }
}
