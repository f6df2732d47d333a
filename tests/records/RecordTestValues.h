/*
 * Filler walks a record through forEachField, descending into sub-records, matrices, cubes and
 * cells, and draws numbers and texts from one running counter, so values rise along the walk and
 * leaves rarely repeat. Comparer walks two records of one type in parallel through
 * forEachFieldPair, extends a path string at each step and adds a gtest failure for each differing
 * leaf or shape. fillRecord and expectSameRecord are the entry points the tests use: fill a
 * record, convert or copy it, then compare the result against the original.
 */
#pragma once

// Test helpers over every kind of record member: fill a record with distinct
// values at every depth, and compare two records field by field with the path of
// each difference.

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <type_traits>

#include "Algorithms/Records/RecordFields.h"
#include "Algorithms/Records/structs_fields.h"

namespace RecordTest {

// Distinct values everywhere: every matrix has at least two elements, every
// matrix of records and every cell array two elements (1 x 2).
class Filler
{
public:
    // forEachField calls this with each member's name; the name is not used and the member goes to
    // the fill overload for its kind.
    template <typename T> void operator()(const char*, T& member) { fill(member); }

    void fill(double& v) { v = next(); }
    void fill(bool& v) { v = true; }
    // A braced list is evaluated left to right, so with the counter at 0 this gives {1.25, -2.25}.
    void fill(std::complex<double>& v) { v = {next(), -next()}; }
    // Texts share the counter with numbers, e.g. after three numbers the next text is "text4".
    void fill(std::string& v) { v = "text" + std::to_string(++count_); }
    void fill(EmptyMatrix&) {}
    void fill(float& v) { v = static_cast<float>(next()); }
    // The modulo keeps the value in 1..60000, so it is never zero and always fits the type; the
    // two char overloads below do the same with 1..120 and 1..250.
    void fill(unsigned short& v) { v = static_cast<unsigned short>(1 + (++count_ % 60000)); }
    void fill(signed char& v) { v = static_cast<signed char>(1 + (++count_ % 120)); }
    void fill(unsigned char& v) { v = static_cast<unsigned char>(1 + (++count_ % 250)); }

    template <typename T> void fill(XMat<T>& m)
    {
        // Matrices of records get two record elements, each filled recursively; bool matrices get
        // the fixed pattern true, false, true; every other element type gets 2 x 3, filled in
        // storage order through data().
        if constexpr (RecordFields::isRecord<T>) {
            m = XMat<T>(1, 2);
            fill(m(0, 0));
            fill(m(0, 1));
        } else if constexpr (std::is_same_v<T, bool>) {
            m = XMat<bool>(1, 3);
            m(0, 0) = true;
            m(0, 1) = false;
            m(0, 2) = true;
        } else {
            m = XMat<T>(2, 3);
            for (Eigen::Index k = 0; k < m.size(); ++k)
                fill(m.data()[k]);
        }
    }

    template <typename T> void fill(cube3d<T>& c)
    {
        // 2 x 3 x 2 gives twelve elements, each filled through the range loop.
        c = cube3d<T>(2, 3, 2);
        for (T& v : c)
            fill(v);
    }

    template <typename T> void fill(CellArray<T>& c)
    {
        // Starting from an empty cell, the one-based indexes 1 and 2 produce the two elements of
        // the 1 x 2 cell, each filled by its own kind.
        c = CellArray<T>();
        fill(c(1));
        fill(c(2));
    }

    // Chosen for sub-records; passing *this makes forEachField call operator() for every member,
    // so nesting of any depth is filled.
    template <typename T>
        requires RecordFields::isRecord<T>
    void fill(T& record)
    {
        forEachField(record, *this);
    }

private:
    // Pre-increment makes the first value 1.25; the quarter keeps every double off whole numbers.
    double next() { return ++count_ + 0.25; }
    int count_ = 0;
};

template <typename T> void fillRecord(T& record)
{
    Filler f;
    f.fill(record);
}

// Adds one failure per differing leaf, named by its path (Cfg.Arena.axis, w(1,2).freq).
class Comparer
{
public:
    // Our MAT writer stores a cell without elements as 0 x 0, whatever shape it had.
    bool ignoreShapeOfEmptyCells = false;

    template <typename T> void compare(const std::string& path, const T& a, const T& b)
    {
        // The branch is picked at compile time from the member's type, and path grows by one step
        // per level, e.g. "Cfg" then "Cfg.Arena" then "Cfg.Arena.axis".
        if constexpr (RecordFields::isRecord<T>) {
            forEachFieldPair(a, b, [&](const char* name, const auto& x, const auto& y) {
                compare(path + "." + name, x, y);
            });
        } else if constexpr (DynamicObjDetail::IsXMat<T>::value) {
            // On a shape mismatch the member gets one failure and its elements are not compared.
            if (a.rows() != b.rows() || a.cols() != b.cols()) {
                ADD_FAILURE() << path << ": " << a.rows() << " x " << a.cols() << " against " << b.rows() << " x "
                              << b.cols();
                return;
            }
            // Indexes in the path are one-based, so a(0, 1) is reported as "(1,2)".
            for (Eigen::Index i = 0; i < a.rows(); ++i)
                for (Eigen::Index j = 0; j < a.cols(); ++j)
                    compare(path + "(" + std::to_string(i + 1) + "," + std::to_string(j + 1) + ")", a(i, j), b(i, j));
        } else if constexpr (DynamicObjDetail::IsCube<T>::value) {
            if (a.d1 != b.d1 || a.d2 != b.d2 || a.d3 != b.d3 || a.size() != b.size()) {
                ADD_FAILURE() << path << ": cube shape differs";
                return;
            }
            // Cube elements are named by their zero-based flat index in brackets, unlike matrices
            // and cells.
            for (std::size_t k = 0; k < a.size(); ++k)
                compare(path + "[" + std::to_string(k) + "]", a[k], b[k]);
        } else if constexpr (DynamicObjDetail::IsCellArray<T>::value) {
            // Shape is skipped only when the flag is set and both cells are empty; the element
            // counts are compared in every case.
            const bool shapeCounts = !(ignoreShapeOfEmptyCells && a.empty() && b.empty());
            if ((shapeCounts && (a.rows != b.rows || a.cols != b.cols)) || a.size() != b.size()) {
                ADD_FAILURE() << path << ": cell " << a.rows << " x " << a.cols << " (" << a.size() << ") against "
                              << b.rows << " x " << b.cols << " (" << b.size() << ")";
                return;
            }
            for (std::size_t k = 0; k < a.size(); ++k)
                compare(path + "{" + std::to_string(k + 1) + "}", a[k], b[k]);
        } else if constexpr (std::is_same_v<T, EmptyMatrix>) {
        } else {
            // Leaves are compared with ==, so doubles must match exactly, with no tolerance.
            if (!(a == b))
                ADD_FAILURE() << path << " differs";
        }
    }
};

template <typename T> void expectSameRecord(const T& a, const T& b, const std::string& name = "rec")
{
    Comparer().compare(name, a, b);
}

} // namespace RecordTest
