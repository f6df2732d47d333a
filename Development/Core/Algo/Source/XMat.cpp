/*
 * Implements reading and writing XMat elements through MATLAB-style 1-based, column-major linear
 * indices. Each indexing form turns its numbers, colon range or boolean mask into a list of
 * checked indices. MakeView then copies the addressed elements into a MatRef, together with that
 * list and a pointer to the indexed matrix. Non-const forms record the matrix, so assigning to the
 * MatRef writes the source back through the same indices; const forms record null, and assigning
 * through them throws. Every failure is thrown as a message string.
 */
#include "Core/Algo/Source/XMat.h"

#include <cmath>
#include <limits>

namespace Xalgo {

template class cube3d<double>;
template class cube3d<std::complex<double>>;

namespace {

[[noreturn]] void FailXMat(const char* text)
{
    throw text;
}

// Index values are truncated toward zero to a 32-bit int, as the engine's
// index arithmetic always did, then checked against the target's size.
std::uint64_t CheckedIndex(double value, Eigen::Index count)
{
    // Truncation happens before the range test: 2.9 becomes 2 and passes, 0.7 becomes 0 and
    // throws, and NaN fails every comparison and throws.
    const double t = std::trunc(value);
    if (!(t >= 1.0 && t <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        FailXMat(Msg::kIndexOutOfRange);
    const std::uint64_t index = static_cast<std::uint64_t>(static_cast<std::int32_t>(t));
    // An index equal to count is the last element; against an empty target every index throws.
    if (index > static_cast<std::uint64_t>(count))
        FailXMat(Msg::kIndexOutOfRange);
    return index;
}

bool IsVector(Eigen::Index rows, Eigen::Index cols)
{
    return rows == 1 || cols == 1;
}

template <typename T>
MatRef<T> MakeView(const XMat<T>& source, XMat<T>* target, Eigen::Index rows, Eigen::Index cols,
                   std::vector<std::uint64_t> indices)
{
    MatRef<T> view;
    // The view's shape is given by the caller, while its values are filled in the index list's
    // linear order.
    view.values = XMat<T>(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(cols));
    for (std::size_t k = 0; k < indices.size(); ++k)
        view.values(static_cast<Eigen::Index>(k)) = source(static_cast<Eigen::Index>(indices[k] - 1));
    view.target = target;
    view.indices = std::move(indices);
    return view;
}

ColonFunctor RangeOf(const ColonExpr& range)
{
    return range.functor();
}

}  // namespace

template <typename T>
XMat<T>::operator double() const
    requires std::is_same_v<T, double>
{
    if (this->size() == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (this->size() == 1)
        return this->coeff(0);
    FailXMat(Msg::kScalarConversion);
}

template <typename T>
MatRef<T> XMat<T>::AllRowsSubCol(const XMat<double>& columns)
{
    if (!IsVector(columns.rows(), columns.cols()))
        FailXMat(Msg::kColumnRefVector);
    const Eigen::Index r = this->rows();
    std::vector<std::uint64_t> indices;
    indices.reserve(static_cast<std::size_t>(columns.size() * r));
    for (Eigen::Index m = 0; m < columns.size(); ++m) {
        for (Eigen::Index i = 0; i < r; ++i)
            indices.push_back(CheckedIndex(
                std::trunc((columns(m) - 1.0) * static_cast<double>(r) + static_cast<double>(i)) + 1.0, this->size()));
    }
    return MakeView<T>(*this, this, r, columns.size(), std::move(indices));
}

template <typename T>
MatRef<T> XMat<T>::AllRowsSubCol(const ColonExpr& columns)
{
    const ColonFunctor f = RangeOf(columns);
    // The range is expanded into a row of numbers so that the numeric form does the checking.
    XMat<double> numbers(1, static_cast<std::uint64_t>(columns.cols()));
    for (Eigen::Index k = 0; k < columns.cols(); ++k)
        numbers(k) = f(k);
    return AllRowsSubCol(numbers);
}

template <typename T>
MatRef<T> XMat<T>::SubRowAllCols(const XMat<double>& rowNumbers)
{
    const Eigen::Index r = this->rows();
    const Eigen::Index c = this->cols();
    const Eigen::Index m = rowNumbers.size();
    std::vector<std::uint64_t> indices(static_cast<std::size_t>(m * c));
    for (Eigen::Index j = 0; j < c; ++j) {
        for (Eigen::Index l = 0; l < m; ++l) {
            // A row number past the target's rows would land in the next column.
            if (!(std::trunc(rowNumbers(l)) >= 1.0 && std::trunc(rowNumbers(l)) <= static_cast<double>(r)))
                FailXMat(Msg::kIndexOutOfRange);
            // Results are stored column by column: for a 5-row target and row numbers {2, 4},
            // result column 1 (0-based) gets indices 7 and 9 at positions 2 and 3.
            indices[static_cast<std::size_t>(j * m + l)] =
                CheckedIndex(rowNumbers(l) + static_cast<double>(j) * static_cast<double>(r), this->size());
        }
    }
    return MakeView<T>(*this, this, m, c, std::move(indices));
}

template <typename T>
MatRef<T> XMat<T>::SubRowAllCols(const ColonExpr& rowNumbers)
{
    const ColonFunctor f = RangeOf(rowNumbers);
    XMat<double> numbers(static_cast<std::uint64_t>(rowNumbers.cols()), 1);
    for (Eigen::Index k = 0; k < rowNumbers.cols(); ++k)
        numbers(k) = f(k);
    return SubRowAllCols(numbers);
}

template <typename T>
MatRef<T> XMat<T>::operator()(const XMat<double>& idx)
{
    const Eigen::Index n = idx.size();
    std::vector<std::uint64_t> indices(static_cast<std::size_t>(n));
    for (Eigen::Index k = 0; k < n; ++k)
        indices[static_cast<std::size_t>(k)] = CheckedIndex(idx(k), this->size());
    Eigen::Index rows = idx.rows();
    Eigen::Index cols = idx.cols();
    // When both the matrix and idx are vectors, the result follows the matrix's orientation: a 1x5
    // row indexed by a 3x1 column gives a 1x3 row. Otherwise the result takes idx's shape.
    if (IsVector(this->rows(), this->cols()) && IsVector(idx.rows(), idx.cols())) {
        rows = this->rows() == 1 ? 1 : n;
        cols = this->rows() == 1 ? n : 1;
    }
    return MakeView<T>(*this, this, rows, cols, std::move(indices));
}

template <typename T>
MatRef<T> XMat<T>::operator()(const XMat<double>& idx) const
{
    const Eigen::Index n = idx.size();
    std::vector<std::uint64_t> indices(static_cast<std::size_t>(n));
    for (Eigen::Index k = 0; k < n; ++k)
        indices[static_cast<std::size_t>(k)] = CheckedIndex(idx(k), this->size());
    // This read-only form always takes idx's shape, without the orientation rule of the non-const
    // form.
    return MakeView<T>(*this, nullptr, idx.rows(), idx.cols(), std::move(indices));
}

template <typename T>
MatRef<T> XMat<T>::operator()(const ColonExpr& range)
{
    const ColonFunctor f = RangeOf(range);
    const Eigen::Index n = range.cols();
    std::vector<std::uint64_t> indices(static_cast<std::size_t>(n));
    for (Eigen::Index k = 0; k < n; ++k)
        indices[static_cast<std::size_t>(k)] = CheckedIndex(f(k), this->size());
    // Only a column of more than one row gives a column result; a 1x1 matrix or a full matrix
    // gives a 1 x n row.
    const bool column = this->rows() > 1 && this->cols() == 1;
    return MakeView<T>(*this, this, column ? n : 1, column ? 1 : n, std::move(indices));
}

namespace {
template <typename T>
MatRef<T> MaskView(const XMat<T>& source, XMat<T>* target, const XMat<bool>& mask)
{
    std::vector<std::uint64_t> indices;
    for (Eigen::Index k = 0; k < mask.size(); ++k) {
        if (mask(k)) {
            // A mask longer than the matrix is accepted as long as its extra entries are false.
            if (k >= source.size())
                FailXMat(Msg::kIndexOutOfRange);
            indices.push_back(static_cast<std::uint64_t>(k + 1));
        }
    }
    const Eigen::Index n = static_cast<Eigen::Index>(indices.size());
    // A one-row mask gives a row and any other mask gives a column, so a 2x3 mask with four true
    // entries gives a 4x1 view.
    const bool row = mask.rows() == 1;
    return MakeView<T>(source, target, row ? 1 : n, row ? n : 1, std::move(indices));
}
}  // namespace

template <typename T>
MatRef<T> XMat<T>::operator()(const XMat<bool>& mask)
{
    return MaskView<T>(*this, this, mask);
}

template <typename T>
MatRef<T> XMat<T>::operator()(const XMat<bool>& mask) const
{
    return MaskView<T>(*this, nullptr, mask);
}

template <typename T>
MatRef<T>& MatRef<T>::operator=(const XMat<T>& source)
{
    if (target == nullptr)
        FailXMat(Msg::kReadOnlyView);
    // A larger source is allowed, and only its first indices.size() values are written, in index
    // order, so a repeated index keeps the later value.
    if (source.size() < static_cast<Eigen::Index>(indices.size()))
        FailXMat(Msg::kViewSourceTooSmall);
    // The target may have been resized since the view was made.
    for (std::uint64_t index : indices) {
        // Every index is checked before any write, so a failure leaves the target unchanged.
        if (index < 1 || index > static_cast<std::uint64_t>(target->size()))
            FailXMat(Msg::kIndexOutOfRange);
    }
    for (std::size_t k = 0; k < indices.size(); ++k)
        (*target)(static_cast<Eigen::Index>(indices[k] - 1)) = source(static_cast<Eigen::Index>(k));
    return *this;
}

template XMat<double>::operator double() const;
#define XALGO_INSTANTIATE_VIEWS(T)                                                   \
    template MatRef<T> XMat<T>::AllRowsSubCol(const XMat<double>&);                  \
    template MatRef<T> XMat<T>::AllRowsSubCol(const ColonExpr&);                     \
    template MatRef<T> XMat<T>::SubRowAllCols(const XMat<double>&);                  \
    template MatRef<T> XMat<T>::SubRowAllCols(const ColonExpr&);                     \
    template MatRef<T> XMat<T>::operator()(const XMat<double>&);                     \
    template MatRef<T> XMat<T>::operator()(const XMat<double>&) const;               \
    template MatRef<T> XMat<T>::operator()(const ColonExpr&);                        \
    template MatRef<T> XMat<T>::operator()(const XMat<bool>&);                       \
    template MatRef<T> XMat<T>::operator()(const XMat<bool>&) const;                 \
    template MatRef<T>& MatRef<T>::operator=(const XMat<T>&);
// Views are compiled here for double and complex<double> only.
XALGO_INSTANTIATE_VIEWS(double)
XALGO_INSTANTIATE_VIEWS(std::complex<double>)
#undef XALGO_INSTANTIATE_VIEWS

}  // namespace Xalgo
