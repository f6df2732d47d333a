#pragma once

// Storage of matrices whose elements are objects (records, texts, containers)
// rather than numbers.
//
// Eigen keeps exactly rows x cols elements, so a row that gains one element per
// frame (the online engine's measurement buffer) would hand over every element
// it holds on every append. This storage keeps spare room that doubles when it
// runs out, so growing a row by one element moves nothing in the common case.
// Elements are handed over by their own swap when they have one: a record's
// move would copy its matrices.
//
// Included by XMat.h right after Eigen, so every matrix of objects in the
// program uses it.

#include <Eigen/Core>

#include <algorithm>
#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

namespace XMatDetail {

// Numbers (complex ones too) are trivially copyable and keep Eigen's storage.
template <typename T>
concept ObjectElement = !std::is_trivially_copyable_v<T>;

} // namespace XMatDetail

namespace Eigen {

template <typename T, int Options>
    requires XMatDetail::ObjectElement<T>
class DenseStorage<T, Dynamic, Dynamic, Dynamic, Options>
{
public:
    DenseStorage() = default;
    explicit DenseStorage(internal::constructor_without_unaligned_array_assert) {}

    DenseStorage(Index size, Index rows, Index cols) : m_rows(rows), m_cols(cols)
    {
        assert(size == rows * cols && rows >= 0 && cols >= 0);
        Block b(size);
        std::uninitialized_default_construct_n(b.data, size);
        adopt(b);
    }

    DenseStorage(const DenseStorage& other) : m_rows(other.m_rows), m_cols(other.m_cols)
    {
        const Index n = other.size();
        Block b(n);
        std::uninitialized_copy_n(other.m_data, n, b.data);
        adopt(b);
    }

    DenseStorage& operator=(const DenseStorage& other)
    {
        if (this != &other) {
            DenseStorage copy(other);
            swap(copy);
        }
        return *this;
    }

    DenseStorage(DenseStorage&& other) noexcept { swap(other); }

    DenseStorage& operator=(DenseStorage&& other) noexcept
    {
        swap(other);
        return *this;
    }

    ~DenseStorage() { release(); }

    void swap(DenseStorage& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_rows, other.m_rows);
        std::swap(m_cols, other.m_cols);
    }

    Index rows() const noexcept { return m_rows; }
    Index cols() const noexcept { return m_cols; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }

    // Keeps the first elements in linear order (what a row that grows or
    // shrinks at its end keeps); new ones are default objects.
    void conservativeResize(Index size, Index rows, Index cols)
    {
        const Index old = this->size();
        if (size > m_capacity) {
            Block b(std::max(size, 2 * m_capacity));
            std::uninitialized_default_construct_n(b.data, size);
            for (Index i = 0; i < old; ++i)
                handOver(m_data[i], b.data[i]);
            release();
            adopt(b);
        } else if (size > old) {
            std::uninitialized_default_construct_n(m_data + old, size - old);
        } else {
            std::destroy_n(m_data + size, old - size);
        }
        m_rows = rows;
        m_cols = cols;
    }

    // A new size starts over with default objects; the same size keeps them.
    void resize(Index size, Index rows, Index cols)
    {
        if (size != this->size()) {
            DenseStorage fresh(size, rows, cols);
            swap(fresh);
        }
        m_rows = rows;
        m_cols = cols;
    }

private:
    // Raw room for n elements, given back unless adopted.
    struct Block
    {
        explicit Block(Index n) : data(n > 0 ? std::allocator<T>().allocate(static_cast<std::size_t>(n)) : nullptr), capacity(n) {}
        ~Block()
        {
            if (data != nullptr)
                std::allocator<T>().deallocate(data, static_cast<std::size_t>(capacity));
        }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        T* data;
        Index capacity;
    };

    Index size() const { return m_rows * m_cols; }

    void adopt(Block& b) noexcept
    {
        m_data = std::exchange(b.data, nullptr);
        m_capacity = b.capacity;
    }

    void release() noexcept
    {
        if (m_data == nullptr)
            return;
        std::destroy_n(m_data, size());
        std::allocator<T>().deallocate(m_data, static_cast<std::size_t>(m_capacity));
        m_data = nullptr;
        m_capacity = 0;
    }

    static void handOver(T& from, T& to)
    {
        if constexpr (requires(T& a, T& b) { a.swap(b); })
            to.swap(from);
        else
            to = std::move(from);
    }

    T* m_data = nullptr;
    Index m_capacity = 0;
    Index m_rows = 0;
    Index m_cols = 0;
};

} // namespace Eigen
