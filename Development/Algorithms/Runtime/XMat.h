#pragma once

// The online engine's matrix: an Eigen dense matrix with MATLAB-style 1-based
// linear access, row growth and assignable index views.
//
// Two integer indices m(r, c) keep Eigen's meaning (0-based); one index m(k)
// and every index list are 1-based and column-major.

#include <Eigen/Core>

#include "Algorithms/Runtime/ObjectStorage.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "Algorithms/Runtime/MatlabError.h"

template <typename T> class XMat;
template <typename T> class MatRef;

namespace XMatDetail {

template <typename T> struct IsComplex : std::false_type {};
template <typename T> struct IsComplex<std::complex<T>> : std::true_type {};

// Numbers (real or complex); everything else (records, containers) is a "record" here.
template <typename T>
inline constexpr bool isNumeric = std::is_arithmetic_v<T> || IsComplex<T>::value;

// A boolean expression may become a number matrix implicitly (1 and 0); any other
// change of element type must be spelled out.
template <typename From, typename To>
inline constexpr bool implicitScalar = std::is_same_v<From, To> || (std::is_same_v<From, bool> && isNumeric<To>);

// Element of an index list as the runtime reads it: truncated toward zero to 32 bits.
template <typename S> inline std::int32_t toIndex32(const S& v)
{
    return static_cast<std::int32_t>(static_cast<double>(v));
}

[[noreturn]] void throwIllegalXMatPointer();
[[noreturn]] void throwReadOnlyView();
[[noreturn]] void throwViewSourceTooSmall();
[[noreturn]] void throwRefVecNotVector();
[[noreturn]] void throwRefVec1NotVector();
[[noreturn]] void throwRefVec2NotVector();
[[noreturn]] void throwColumnReferenceNotVector();

template <typename D> inline bool isVector(const Eigen::DenseBase<D>& m)
{
    return m.rows() == 1 || m.cols() == 1;
}

} // namespace XMatDetail

template <typename T>
class XMat : public Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>
{
public:
    using Base = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
    using Index = Eigen::Index;

    XMat() = default;
    XMat(const XMat&) = default;
    XMat(XMat&&) noexcept = default;
    XMat& operator=(const XMat&) = default;
    XMat& operator=(XMat&&) noexcept = default;

    XMat(Index rows, Index cols) : Base(rows, cols) {}

    XMat(Index rows, Index cols, const T& value) : Base(rows, cols)
    {
        std::fill_n(this->data(), this->size(), value);
    }

    XMat(double value)
        requires XMatDetail::isNumeric<T>
        : Base(1, 1)
    {
        this->data()[0] = static_cast<T>(value);
    }

    // 1 x 1 from one record (or one complex value).
    XMat(const T& value)
        requires(!std::is_arithmetic_v<T>)
        : Base(1, 1)
    {
        this->data()[0] = value;
    }

    template <typename D>
    explicit(!XMatDetail::implicitScalar<typename D::Scalar, T>) XMat(const Eigen::MatrixBase<D>& expr)
        : Base(convert(expr))
    {
    }

    template <typename D>
    explicit(!XMatDetail::implicitScalar<typename D::Scalar, T>) XMat(const Eigen::ArrayBase<D>& expr)
        : Base(convert(expr.matrix()))
    {
    }

    template <typename D>
        requires XMatDetail::implicitScalar<typename D::Scalar, T>
    XMat& operator=(const Eigen::MatrixBase<D>& expr)
    {
        if constexpr (std::is_same_v<typename D::Scalar, T>)
            Base::operator=(expr);
        else
            Base::operator=(expr.template cast<T>());
        return *this;
    }

    template <typename D>
        requires XMatDetail::implicitScalar<typename D::Scalar, T>
    XMat& operator=(const Eigen::ArrayBase<D>& expr)
    {
        return *this = expr.matrix();
    }

    // Pointer-assignment guard: a function that updated this very matrix in place
    // hands it back as a pointer inside its result tuple.
    // (A template, so that a literal 0 becomes the 1 x 1 matrix [0], not a null pointer.)
    template <typename P>
        requires std::is_same_v<std::remove_const_t<P>, XMat>
    XMat& operator=(P* p)
    {
        if (p != this)
            XMatDetail::throwIllegalXMatPointer();
        return *this;
    }

    // 1-based linear element; a row (or empty) matrix indexed one past its end grows.
    T& operator()(Index k)
    {
        if (k == this->cols() + 1 && this->rows() <= 1)
            growRowTo(k);
        return this->data()[k - 1];
    }
    const T& operator()(Index k) const { return this->data()[k - 1]; }

    // Eigen's own 0-based element access.
    T& operator()(Index r, Index c) { return Base::operator()(r, c); }
    const T& operator()(Index r, Index c) const { return Base::operator()(r, c); }

    // View of the elements listed (1-based, linear) in idx.
    template <typename D> MatRef<T> operator()(const Eigen::DenseBase<D>& idx)
    {
        const D& ix = idx.derived();
        const Index n = ix.size();
        Index vr = ix.rows(), vc = ix.cols();
        if (XMatDetail::isVector(*this) && XMatDetail::isVector(ix)) {
            if (this->rows() == 1) {
                vr = 1;
                vc = n;
            } else {
                vr = n;
                vc = 1;
            }
        }
        MatRef<T> view(vr, vc, this);
        fillLinear(view, ix);
        return view;
    }

    template <typename D> MatRef<T> operator()(const Eigen::DenseBase<D>& idx) const
    {
        const D& ix = idx.derived();
        MatRef<T> view(ix.rows(), ix.cols(), nullptr);
        fillLinear(view, ix);
        return view;
    }

    // View of the listed rows of 1-based column c, as a column.
    template <typename D> MatRef<T> operator()(const Eigen::DenseBase<D>& rows, std::size_t c)
    {
        return rowsOfColumn(rows.derived(), c, this);
    }
    template <typename D> MatRef<T> operator()(const Eigen::DenseBase<D>& rows, std::size_t c) const
    {
        return rowsOfColumn(rows.derived(), c, nullptr);
    }

    // View of the listed rows of the listed columns.
    template <typename D1, typename D2>
    MatRef<T> operator()(const Eigen::DenseBase<D1>& rows, const Eigen::DenseBase<D2>& cols)
    {
        return rowsOfColumns(rows.derived(), cols.derived(), this);
    }
    template <typename D1, typename D2>
    MatRef<T> operator()(const Eigen::DenseBase<D1>& rows, const Eigen::DenseBase<D2>& cols) const
    {
        return rowsOfColumns(rows.derived(), cols.derived(), nullptr);
    }

    // View of the listed rows, all columns.
    template <typename D> MatRef<T> SubRowAllCols(const Eigen::DenseBase<D>& rows)
    {
        const D& rl = rows.derived();
        if (!XMatDetail::isVector(rl))
            XMatDetail::throwColumnReferenceNotVector();
        const Index n = rl.size(), K = this->cols(), R = this->rows();
        MatRef<T> view(n, K, this);
        for (Index j = 0; j < K; ++j)
            for (Index i = 0; i < n; ++i) {
                const double pos = static_cast<double>(j * R) + static_cast<double>(linear(rl, i));
                const std::int32_t k = static_cast<std::int32_t>(pos);
                view.indices[static_cast<std::size_t>(i + j * n)] = static_cast<std::uint64_t>(k);
                view.data()[i + j * n] = this->data()[k - 1];
            }
        return view;
    }

    // Read-only form: a copy of the listed rows (no view, no vector check).
    template <typename D> XMat SubRowAllCols(const Eigen::DenseBase<D>& rows) const
    {
        const D& rl = rows.derived();
        const Index n = rl.size() == 0 ? 0 : std::max(rl.rows(), rl.cols());
        XMat out(n, this->cols());
        for (Index i = 0; i < n; ++i) {
            const Index r = static_cast<Index>(static_cast<std::uint64_t>(static_cast<double>(linear(rl, i))));
            out.row(i) = Base::row(r - 1);
        }
        return out;
    }

    // View of all rows of the listed columns.
    template <typename D> MatRef<T> AllRowsSubCol(const Eigen::DenseBase<D>& cols)
    {
        const D& cl = cols.derived();
        if (!XMatDetail::isVector(cl))
            XMatDetail::throwColumnReferenceNotVector();
        const Index n = cl.size(), R = this->rows();
        MatRef<T> view(R, n, this);
        for (Index j = 0; j < n; ++j) {
            const double c = static_cast<double>(linear(cl, j));
            for (Index i = 0; i < R; ++i) {
                const std::int32_t k = static_cast<std::int32_t>((c - 1) * static_cast<double>(R) + static_cast<double>(i)) + 1;
                view.indices[static_cast<std::size_t>(i + j * R)] = static_cast<std::uint64_t>(k);
                view.data()[i + j * R] = this->data()[k - 1];
            }
        }
        return view;
    }

private:
    template <typename D> static auto linear(const D& e, Index i) { return e.coeff(i % e.rows(), i / e.rows()); }

    template <typename D> static typename Base::PlainObject convert(const Eigen::MatrixBase<D>& expr)
    {
        if constexpr (std::is_same_v<typename D::Scalar, T>)
            return expr;
        else
            return expr.template cast<T>();
    }

    void growRowTo(Index k)
    {
        if constexpr (XMatDetail::ObjectElement<T>) {
            // Into the storage's spare room (ObjectStorage.h): Eigen's own
            // conservativeResize copies every element of a type it cannot move
            // by its bytes, which makes appending to a long row cost the row.
            this->m_storage.conservativeResize(k, 1, k);
        } else {
            this->conservativeResize(1, k);
            this->data()[k - 1] = T();
        }
    }

    template <typename D> void fillLinear(MatRef<T>& view, const D& ix) const
    {
        const Index n = ix.size();
        for (Index m = 0; m < n; ++m) {
            const std::int32_t k = XMatDetail::toIndex32(linear(ix, m));
            view.indices[static_cast<std::size_t>(m)] = static_cast<std::uint64_t>(static_cast<std::int64_t>(k));
            view.data()[m] = this->data()[k - 1];
        }
    }

    template <typename D> MatRef<T> rowsOfColumn(const D& rl, std::size_t c, XMat* target) const
    {
        if (!XMatDetail::isVector(rl))
            XMatDetail::throwRefVecNotVector();
        const Index n = rl.size();
        MatRef<T> view(n, 1, target);
        const double base = (static_cast<double>(c) - 1) * static_cast<double>(this->rows());
        for (Index m = 0; m < n; ++m) {
            const std::uint64_t k = static_cast<std::uint64_t>(base + static_cast<double>(linear(rl, m)));
            view.indices[static_cast<std::size_t>(m)] = k;
            view.data()[m] = this->data()[k - 1];
        }
        return view;
    }

    template <typename D1, typename D2>
    MatRef<T> rowsOfColumns(const D1& rl, const D2& cl, XMat* target) const
    {
        if (!XMatDetail::isVector(rl))
            XMatDetail::throwRefVec1NotVector();
        if (!XMatDetail::isVector(cl))
            XMatDetail::throwRefVec2NotVector();
        const Index nr = rl.size(), nc = cl.size();
        MatRef<T> view(nr, nc, target);
        const double R = static_cast<double>(this->rows());
        for (Index j = 0; j < nc; ++j) {
            const double base = (static_cast<double>(linear(cl, j)) - 1) * R;
            for (Index i = 0; i < nr; ++i) {
                const std::uint64_t k = static_cast<std::uint64_t>(base + static_cast<double>(linear(rl, i)));
                view.indices[static_cast<std::size_t>(i + j * nr)] = k;
                view.data()[i + j * nr] = this->data()[k - 1];
            }
        }
        return view;
    }
};

// Assignable view: holds copies of the selected elements (it is a dense matrix of
// them) plus where they came from; assigning to it writes through to the target.
template <typename T>
class MatRef : public Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>
{
public:
    using Base = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
    using Index = Eigen::Index;

    XMat<T>* target = nullptr;
    std::vector<std::uint64_t> indices;

    MatRef(Index rows, Index cols, XMat<T>* tgt)
        : Base(rows, cols), target(tgt), indices(static_cast<std::size_t>(rows * cols))
    {
    }
    MatRef(const MatRef&) = default;
    MatRef(MatRef&&) noexcept = default;

    const Base& values() const { return *this; }

    MatRef& operator=(const XMat<T>& source)
    {
        writeThrough(source.data(), source.size());
        return *this;
    }

    // a(i) = b(j): the right-hand view's values are written through this view.
    MatRef& operator=(const MatRef& source)
    {
        if (this != &source)
            writeThrough(source.data(), source.size());
        return *this;
    }

    template <typename D>
        requires XMatDetail::implicitScalar<typename D::Scalar, T>
    MatRef& operator=(const Eigen::MatrixBase<D>& expr)
    {
        const XMat<T> source(expr);
        return *this = source;
    }

    template <typename D>
        requires XMatDetail::implicitScalar<typename D::Scalar, T>
    MatRef& operator=(const Eigen::ArrayBase<D>& expr)
    {
        return *this = expr.matrix();
    }

    MatRef& operator=(const T& value)
    {
        writeThrough(&value, 1);
        return *this;
    }

private:
    void writeThrough(const T* src, Index srcCount)
    {
        const std::size_t n = indices.size();
        if (n == 0)
            return;
        if (target == nullptr)
            XMatDetail::throwReadOnlyView();
        T* dst = target->data();
        if (srcCount == 1) {
            const T v = src[0];
            for (std::size_t m = 0; m < n; ++m)
                dst[indices[m] - 1] = v;
            return;
        }
        if (static_cast<std::size_t>(srcCount) < n)
            XMatDetail::throwViewSourceTooSmall();
        for (std::size_t m = 0; m < n; ++m)
            dst[indices[m] - 1] = src[m];
    }
};
