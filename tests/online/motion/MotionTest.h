// Helpers shared by the pan-imaging tests: a 1 x 3 point and its check.
#pragma once

#include <gtest/gtest.h>

#include "Algorithms/Online/MotionRegistration.h"

namespace MotionTest {

inline XMat<double> row(double x, double y, double z)
{
    XMat<double> m(1, 3);
    m << x, y, z;
    return m;
}

inline void expectRow(const XMat<double>& m, double x, double y, double z)
{
    ASSERT_EQ(m.size(), 3);
    EXPECT_NEAR(m.data()[0], x, 1e-12);
    EXPECT_NEAR(m.data()[1], y, 1e-12);
    EXPECT_NEAR(m.data()[2], z, 1e-12);
}

}  // namespace MotionTest
