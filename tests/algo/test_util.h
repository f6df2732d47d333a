#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The engine throws its failures as bare message texts.
inline std::string ThrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "<no failure>";
}

#define EXPECT_XALGO_FAILS(expr, text) EXPECT_EQ(ThrownText([&] { (void)(expr); }), std::string(text))

#include <Eigen/Core>
#include <initializer_list>
#include <sstream>

#include "Core/Algo/Source/XMat.h"

// A 1 x n row of the given values.
inline Xalgo::XMat<double> RowOf(std::initializer_list<double> values)
{
    Xalgo::XMat<double> row(1, values.size());
    Eigen::Index k = 0;
    for (double v : values)
        row(k++) = v;
    return row;
}

// Shape and elements; Eigen's == asserts on a shape mismatch.
template <typename A, typename B>
::testing::AssertionResult MatEq(const Eigen::MatrixBase<A>& a, const Eigen::MatrixBase<B>& b)
{
    if (a.rows() == b.rows() && a.cols() == b.cols() && (a.size() == 0 || a == b))
        return ::testing::AssertionSuccess();
    std::ostringstream s;
    s << a.rows() << "x" << a.cols() << "\n" << a << "\nvs " << b.rows() << "x" << b.cols() << "\n" << b;
    return ::testing::AssertionFailure() << s.str();
}
