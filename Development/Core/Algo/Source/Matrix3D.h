#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace Korvat {

// Three-dimensional array handed across the library's interfaces. Order 1:
// the first index runs fastest; any other order: the last index runs fastest.
template <typename T>
class Matrix3D {
public:
    Matrix3D() = default;
    Matrix3D(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3, int layout = 1)
        : order(layout), data(d1 * d2 * d3 == 0 ? nullptr : new T[d1 * d2 * d3]()), size1(d1), size2(d2), size3(d3)
    {
    }
    Matrix3D(const Matrix3D&) = delete;
    Matrix3D& operator=(const Matrix3D&) = delete;
    Matrix3D(Matrix3D&& other) noexcept { Take(other); }
    // Both arrays must have the same layout; the source is left empty.
    Matrix3D& operator=(Matrix3D&& other)
    {
        if (order != other.order)
            throw std::runtime_error("Incompatible layouts");
        if (this != &other)
            Take(other);
        return *this;
    }
    virtual ~Matrix3D() = default;

    // Zero-based indices.
    const T& operator()(std::uint64_t i, std::uint64_t j, std::uint64_t k) const { return data[Position(i, j, k)]; }
    T& operator()(std::uint64_t i, std::uint64_t j, std::uint64_t k) { return data[Position(i, j, k)]; }

    int Order() const { return order; }
    std::uint64_t Size1() const { return size1; }
    std::uint64_t Size2() const { return size2; }
    std::uint64_t Size3() const { return size3; }
    T* Data() { return data.get(); }
    const T* Data() const { return data.get(); }

private:
    std::uint64_t Position(std::uint64_t i, std::uint64_t j, std::uint64_t k) const
    {
        if (i >= size1 || j >= size2 || k >= size3)
            throw std::runtime_error("Out of boundaries");
        return order == 1 ? i + size1 * (j + size2 * k) : k + size3 * (j + size2 * i);
    }
    void Take(Matrix3D& other)
    {
        order = other.order;
        data = std::move(other.data);
        size1 = other.size1;
        size2 = other.size2;
        size3 = other.size3;
        other.size1 = other.size2 = other.size3 = 0;
    }

    int order = 1;
    std::unique_ptr<T[]> data;
    std::uint64_t size1 = 0;
    std::uint64_t size2 = 0;
    std::uint64_t size3 = 0;
};

// N slices of d1 x d2 elements (d3 = N).
template <typename T, std::uint64_t N>
class SlicedMatrix3D : public Matrix3D<T> {
public:
    SlicedMatrix3D() : Matrix3D<T>(0, 0, N) {}
    SlicedMatrix3D(std::uint64_t d1, std::uint64_t d2, int layout = 1) : Matrix3D<T>(d1, d2, N, layout) {}

    // The first element of slice k.
    const T* GetSlice(std::uint64_t k) const
    {
        if (k >= N)
            throw std::runtime_error("Out of boundaries");
        return this->Data() + k * this->Size1() * this->Size2();
    }
    T* GetSlice(std::uint64_t k) { return const_cast<T*>(static_cast<const SlicedMatrix3D&>(*this).GetSlice(k)); }
};

// A d1 x d2 matrix (N = 1); empty it is 0 x 1.
template <typename T, std::uint64_t N>
class SlicedMatrix2D : public SlicedMatrix3D<T, N> {
public:
    SlicedMatrix2D() : SlicedMatrix3D<T, N>(0, 1) {}
    SlicedMatrix2D(std::uint64_t d1, std::uint64_t d2, int layout = 1) : SlicedMatrix3D<T, N>(d1, d2, layout) {}
};

}  // namespace Korvat
