#pragma once

#include "Core/Algo/Source/XalgoError.h"

#include <Eigen/Core>

#include <complex>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Xalgo {

template <typename T>
class XMat;
template <typename T>
struct MatRef;

// Range start:step:stop, evaluated lazily: element k is start + k * spacing.
struct ColonFunctor {
    double start = 0.0;
    double spacing = 0.0;
    double operator()(Eigen::Index k) const { return start + static_cast<double>(k) * spacing; }
    double operator()(Eigen::Index r, Eigen::Index c) const { return (*this)(r + c); }
};
using ColonExpr = Eigen::CwiseNullaryOp<ColonFunctor, Eigen::Matrix<double, 1, Eigen::Dynamic>>;

namespace detail {
template <typename T, typename Derived>
decltype(auto) CastTo(const Eigen::MatrixBase<Derived>& e)
{
    if constexpr (std::is_same_v<typename Derived::Scalar, T>)
        return e.derived();
    else
        return e.template cast<T>();
}
}  // namespace detail

// Dense column-major matrix, 1-based in the engine's functions. Element (i, j)
// is linear element (j - 1) * rows + i.
template <typename T>
class XMat : public Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic> {
public:
    using Base = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

    // Zero-based element access of the base. Eigen's own index-list
    // operator() is not brought in: A(idx) makes the engine's views.
    T& operator()(Eigen::Index r, Eigen::Index c) { return Base::operator()(r, c); }
    const T& operator()(Eigen::Index r, Eigen::Index c) const { return Base::operator()(r, c); }
    T& operator()(Eigen::Index k) { return Base::operator()(k); }
    const T& operator()(Eigen::Index k) const { return Base::operator()(k); }

    XMat() = default;
    XMat(const XMat&) = default;
    XMat(XMat&&) noexcept = default;
    XMat& operator=(const XMat&) = default;
    XMat& operator=(XMat&&) noexcept = default;

    // Elements are left uninitialised; callers write each before reading it.
    XMat(std::uint64_t rows, std::uint64_t cols)
        : Base(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols))
    {
    }
    XMat(double x)
        requires std::is_same_v<T, double>
        : Base(1, 1)
    {
        this->coeffRef(0, 0) = x;
    }
    template <typename Derived>
    XMat(const Eigen::MatrixBase<Derived>& e) : Base(detail::CastTo<T>(e))
    {
    }
    template <typename Derived>
    XMat(const Eigen::ArrayBase<Derived>& e) : Base(detail::CastTo<T>(e.matrix()))
    {
    }
    XMat(const MatRef<T>& view) : Base(view.values) {}

    template <typename Derived>
    XMat& operator=(const Eigen::MatrixBase<Derived>& e)
    {
        Base::operator=(detail::CastTo<T>(e));
        return *this;
    }
    template <typename Derived>
    XMat& operator=(const Eigen::ArrayBase<Derived>& e)
    {
        Base::operator=(detail::CastTo<T>(e.matrix()));
        return *this;
    }

    // 0x0 gives a quiet NaN, 1x1 its element, anything larger fails.
    // Explicit: an implicit conversion would make Eigen take a matrix for a
    // scalar factor in every product.
    explicit operator double() const
        requires std::is_same_v<T, double>;

    // Views. Index values are truncated toward zero and checked against the
    // target: a view never reads or writes outside it.
    MatRef<T> AllRowsSubCol(const XMat<double>& columns);
    MatRef<T> AllRowsSubCol(const ColonExpr& columns);
    template <typename Derived>
    MatRef<T> AllRowsSubCol(const Eigen::MatrixBase<Derived>& columns)
    {
        return AllRowsSubCol(XMat<double>(columns));
    }
    MatRef<T> SubRowAllCols(const XMat<double>& rowNumbers);
    MatRef<T> SubRowAllCols(const ColonExpr& rowNumbers);
    template <typename Derived>
    MatRef<T> SubRowAllCols(const Eigen::MatrixBase<Derived>& rowNumbers)
    {
        return SubRowAllCols(XMat<double>(rowNumbers));
    }

    // A(idx) with index values, A(range), A(mask). A view of a const matrix
    // is read-only and shaped as its index.
    MatRef<T> operator()(const XMat<double>& idx);
    MatRef<T> operator()(const XMat<double>& idx) const;
    MatRef<T> operator()(const ColonExpr& range);
    MatRef<T> operator()(const XMat<bool>& mask);
    MatRef<T> operator()(const XMat<bool>& mask) const;
    template <typename Derived>
    MatRef<T> operator()(const Eigen::MatrixBase<Derived>& idx)
    {
        return SelectFrom(idx.derived());
    }
    template <typename Derived>
    MatRef<T> operator()(const Eigen::MatrixBase<Derived>& idx) const
    {
        return SelectFrom(idx.derived());
    }
    template <typename Derived>
    MatRef<T> operator()(const Eigen::ArrayBase<Derived>& idx)
    {
        return SelectFrom(idx.matrix());
    }
    template <typename Derived>
    MatRef<T> operator()(const Eigen::ArrayBase<Derived>& idx) const
    {
        return SelectFrom(idx.matrix());
    }

private:
    template <typename Derived>
    MatRef<T> SelectFrom(const Eigen::MatrixBase<Derived>& idx)
    {
        if constexpr (std::is_same_v<typename Derived::Scalar, bool>)
            return (*this)(XMat<bool>(idx));
        else
            return (*this)(XMat<double>(idx));
    }
    template <typename Derived>
    MatRef<T> SelectFrom(const Eigen::MatrixBase<Derived>& idx) const
    {
        if constexpr (std::is_same_v<typename Derived::Scalar, bool>)
            return (*this)(XMat<bool>(idx));
        else
            return (*this)(XMat<double>(idx));
    }
};

// The values selected from a target, the target (none for a read-only view)
// and the 1-based linear indices of the values in the target.
template <typename T>
struct MatRef {
    XMat<T> values;
    XMat<T>* target = nullptr;
    std::vector<std::uint64_t> indices;

    // Writes element k of source to the target at indices[k]; the source
    // holds at least as many elements as the view. values is not refreshed.
    MatRef& operator=(const XMat<T>& source);
    // A(i) = B(j) writes through; a view made empty first simply takes the
    // other view.
    MatRef& operator=(const MatRef& other)
    {
        if (target == nullptr && indices.empty() && values.size() == 0) {
            values = other.values;
            target = other.target;
            indices = other.indices;
            return *this;
        }
        return *this = other.values;
    }
    template <typename Derived>
    MatRef& operator=(const Eigen::MatrixBase<Derived>& source)
    {
        return *this = XMat<T>(source);
    }
    MatRef(const MatRef&) = default;
    MatRef() = default;

    operator const XMat<T>&() const { return values; }
    Eigen::Index rows() const { return values.rows(); }
    Eigen::Index cols() const { return values.cols(); }
    Eigen::Index size() const { return values.size(); }
};

// Three-dimensional array, first index fastest:
// element (i1, i2, i3) is at ((i3 - 1) * d2 + (i2 - 1)) * d1 + (i1 - 1).
template <typename T>
class cube3d : public std::vector<T> {
public:
    using std::vector<T>::size;
    using std::vector<T>::resize;

    int marker1 = -9999;
    int marker2 = -99999;
    std::uint64_t d1 = 0;
    std::uint64_t d2 = 0;
    std::uint64_t d3 = 0;

    cube3d() = default;
    cube3d(std::uint64_t n1, std::uint64_t n2, std::uint64_t n3, const T& value = T())
        : std::vector<T>(static_cast<std::size_t>(n1 * n2 * n3), value), d1(n1), d2(n2), d3(n3)
    {
    }

    std::uint64_t size(std::uint64_t dim) const
    {
        switch (dim) {
        case 1: return d1;
        case 2: return d2;
        case 3: return d3;
        default: throw static_cast<const char*>(Msg::kCubeDim);
        }
    }
    // Keeps the elements already there; new ones are zero.
    void resize(std::uint64_t n1, std::uint64_t n2, std::uint64_t n3)
    {
        std::vector<T>::resize(static_cast<std::size_t>(n1 * n2 * n3), T());
        d1 = n1;
        d2 = n2;
        d3 = n3;
    }
    // 1-based element access (a proxy for the packed cube3d<bool>).
    typename std::vector<T>::reference operator()(std::uint64_t i1, std::uint64_t i2, std::uint64_t i3)
    {
        return (*this)[Position(i1, i2, i3)];
    }
    typename std::vector<T>::const_reference operator()(std::uint64_t i1, std::uint64_t i2, std::uint64_t i3) const
    {
        return (*this)[Position(i1, i2, i3)];
    }

    // Only the element counts are compared; the result keeps this cube's shape.
    cube3d operator-(const cube3d& other) const
    {
        if (other.size() != size())
            throw static_cast<const char*>(Msg::kCubeSizes);
        cube3d result(*this);
        for (std::size_t k = 0; k < size(); ++k)
            result[k] = (*this)[k] - other[k];
        return result;
    }

private:
    std::size_t Position(std::uint64_t i1, std::uint64_t i2, std::uint64_t i3) const
    {
        if (i1 < 1 || i2 < 1 || i3 < 1 || i1 > d1 || i2 > d2 || i3 > d3)
            throw static_cast<const char*>(Msg::kIndexOutOfRange);
        return static_cast<std::size_t>(((i3 - 1) * d2 + (i2 - 1)) * d1 + (i1 - 1));
    }
};

// Cell array: a list whose 1-based access grows it with default elements.
// rows and cols are the cell dimensions; element access leaves them alone.
template <typename T>
class CellArray : public std::vector<T> {
public:
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;

    using std::vector<T>::vector;
    using std::vector<T>::operator[];

    T& operator()(std::uint64_t k)
    {
        if (k == 0)
            throw static_cast<const char*>(Msg::kIndexOutOfRange);
        if (k > this->size())
            this->resize(static_cast<std::size_t>(k));
        return (*this)[static_cast<std::size_t>(k - 1)];
    }
};

using cd = std::complex<double>;
using XMatD = XMat<double>;
using XMatC = XMat<std::complex<double>>;
using XMatB = XMat<bool>;
using CubeD = cube3d<double>;
using CubeC = cube3d<std::complex<double>>;
using Cplx = std::complex<double>;

extern template class cube3d<double>;
extern template class cube3d<std::complex<double>>;

}  // namespace Xalgo
