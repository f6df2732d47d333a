#pragma once

// Small builders and the error-text check shared by the value-tree tests.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <type_traits>
#include <string>

#include "Algorithms/Runtime/DynamicObjContainer.h"

namespace ValueTreeTest {

// Column-major literal.
template <typename T = double> XMat<T> mat(Eigen::Index rows, Eigen::Index cols, std::initializer_list<std::type_identity_t<T>> colMajor)
{
    XMat<T> m(rows, cols);
    std::copy(colMajor.begin(), colMajor.end(), m.data());
    return m;
}

// The call throws MatlabError with exactly this text.
inline void expectError(const std::function<void()>& call, const std::string& text)
{
    try {
        call();
        ADD_FAILURE() << "no error, expected: " << text;
    } catch (const MatlabError& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

inline const std::string kNotSupportedOperation = "DynamicObjContainer: This container type does not support this operation";
inline const std::string kMissing = "DynamicObjContainer: object does not exists!";
inline std::string mismatch(int n)
{
    return "DynamicObjContainer: Error! variable type is different than given " + std::to_string(n);
}

} // namespace ValueTreeTest
