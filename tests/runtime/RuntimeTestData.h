#pragma once

// Shared input and small builders of the runtime tests.

#include <initializer_list>
#include <string>

#include "Algorithms/Runtime/Runtime.h"

namespace RuntimeTest {

inline XMat<double> row(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

inline XMat<double> col(std::initializer_list<double> v)
{
    return row(v).transpose();
}

// Row-wise literal, as written in MATLAB.
inline XMat<double> mat(Eigen::Index rows, Eigen::Index cols, std::initializer_list<double> byRow)
{
    XMat<double> m(rows, cols);
    auto it = byRow.begin();
    for (Eigen::Index r = 0; r < rows; ++r)
        for (Eigen::Index c = 0; c < cols; ++c)
            m(r, c) = *it++;
    return m;
}

// The shared input of the Octave oracle values: A = [3 -1 4; 1 5 -9; 2 6 -5].
inline XMat<double> A()
{
    return mat(3, 3, {3, -1, 4, 1, 5, -9, 2, 6, -5});
}

template <typename F> std::string errorOf(F f)
{
    try {
        f();
    } catch (const MatlabError& e) {
        return e.what();
    }
    return "";
}

} // namespace RuntimeTest
