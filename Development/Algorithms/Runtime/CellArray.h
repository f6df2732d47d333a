#pragma once

// MATLAB cell array: a list of cells of one type (column-major) with the cell
// dimensions MATLAB would report. The list itself is the std::vector base
// (0-based); operator() is the 1-based, growing access of the algorithm code.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "Algorithms/Runtime/MatlabError.h"

namespace CellArrayDetail {
[[noreturn]] void throwIllegalPointer();
[[noreturn]] void throwBadIndex();
} // namespace CellArrayDetail

template <typename T>
class CellArray : public std::vector<T>
{
public:
    std::uint64_t rows = 1;
    std::uint64_t cols = 0;

    CellArray() = default;
    CellArray(const CellArray&) = default;
    // A move takes the cells and leaves the source without any (its dimensions stay).
    CellArray(CellArray&& other) noexcept : std::vector<T>(std::move(other)), rows(other.rows), cols(other.cols)
    {
        other.std::vector<T>::clear();
    }
    CellArray& operator=(const CellArray&) = default;
    CellArray& operator=(CellArray&& other) noexcept
    {
        if (this != &other) {
            std::vector<T>::operator=(std::move(other));
            other.std::vector<T>::clear();
            rows = other.rows;
            cols = other.cols;
        }
        return *this;
    }

    CellArray(std::initializer_list<T> cells) : std::vector<T>(cells), rows(1), cols(cells.size()) {}

    CellArray& operator=(std::initializer_list<T> cells)
    {
        std::vector<T>::assign(cells);
        rows = 1;
        cols = cells.size();
        return *this;
    }

    // Pointer-assignment guard (in-place outputs come back as a pointer to themselves).
    template <typename P>
        requires std::is_same_v<std::remove_const_t<P>, CellArray>
    CellArray& operator=(P* p)
    {
        if (p != this)
            CellArrayDetail::throwIllegalPointer();
        return *this;
    }

    // 1-based cell k; past the end the list grows to a 1 x k row of cells.
    T& operator()(std::uint64_t k)
    {
        if (k == 0)
            CellArrayDetail::throwBadIndex();
        if (k > this->size()) {
            this->resize(static_cast<std::size_t>(k));
            rows = 1;
            cols = k;
        }
        return (*this)[static_cast<std::size_t>(k - 1)];
    }
    const T& operator()(std::uint64_t k) const
    {
        if (k == 0 || k > this->size())
            CellArrayDetail::throwBadIndex();
        return (*this)[static_cast<std::size_t>(k - 1)];
    }

    // c(k) = []: removes the listed 1-based cells (duplicates and order do not
    // matter), closes the gap and leaves a 1 x n row.
    template <typename IndexList> void DeleteEntries(const IndexList& positions)
    {
        std::vector<bool> drop(this->size(), false);
        for (std::int64_t m = 0; m < static_cast<std::int64_t>(positions.size()); ++m) {
            const double v = static_cast<double>(positions.data()[m]);
            if (!(v >= 1) || v > static_cast<double>(this->size()))
                CellArrayDetail::throwBadIndex();
            drop[static_cast<std::size_t>(v) - 1] = true;
        }
        std::size_t out = 0;
        for (std::size_t i = 0; i < this->size(); ++i)
            if (!drop[i]) {
                if (out != i)
                    (*this)[out] = std::move((*this)[i]);
                ++out;
            }
        this->erase(this->begin() + static_cast<std::ptrdiff_t>(out), this->end());
        rows = 1;
        cols = this->size();
    }

    void DeleteEntry(std::uint64_t k)
    {
        const double one[1] = {static_cast<double>(k)};
        struct Single {
            const double* p;
            std::size_t size() const { return 1; }
            const double* data() const { return p; }
        } list{one};
        DeleteEntries(list);
    }
};
