#pragma once

#include <algorithm>
#include <initializer_list>

#include "Algorithms/Runtime/XMat.h"

namespace OnlineTest {

// A 1 x n row holding the values in order.
inline XMat<double> rowOf(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

}  // namespace OnlineTest
