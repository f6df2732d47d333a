/*
 * Checks bsxfun, whose first argument is an integer operation code, against values computed in
 * Octave for real, float and complex matrices and for cube3d operands. It also pins the shape
 * rules where it accepts or rejects differently from Octave. The Octave comments tie code 0 to
 * plus, 1 to minus, 2 to times, 3 to right division, 6 to greater-or-equal and 9 to min.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RuntimeTestData.h"

using namespace RuntimeTest;

TEST(BsxfunTest, MatrixFormAgainstOctave)
{
    // Octave: bsxfun(@plus, [1 2 3; 4 5 6], [10; 20])
    EXPECT_EQ(bsxfun(0, mat(2, 3, {1, 2, 3, 4, 5, 6}), col({10, 20})), mat(2, 3, {11, 12, 13, 24, 25, 26}));
    // Octave: bsxfun(@minus, [1 2 3], [10 20 30; 40 50 60]): first minus second although b leads
    EXPECT_EQ(bsxfun(1, row({1, 2, 3}), mat(2, 3, {10, 20, 30, 40, 50, 60})),
              mat(2, 3, {-9, -18, -27, -39, -48, -57}));
    // Octave: bsxfun(@rdivide, 1, [2 4])
    EXPECT_EQ(bsxfun(3, row({1}), row({2, 4})), row({0.5, 0.25}));
    // Code 4 divides b by a: 2 / 1 and 4 / 1.
    EXPECT_EQ(bsxfun(4, row({1}), row({2, 4})), row({2, 4}));
    // Octave: bsxfun(@times, A, [1 2 3])
    EXPECT_EQ(bsxfun(bsxfun_times, A(), row({1, 2, 3})), mat(3, 3, {3, -2, 12, 1, 10, -27, 2, 12, -15}));
    // Octave: bsxfun(@ge, A, [2; 5; 1])
    EXPECT_EQ(bsxfun(6, A(), col({2, 5, 1})), mat(3, 3, {1, 0, 1, 0, 1, 0, 1, 1, 0}));
    // Octave: bsxfun(@min, A, [2 0 1])
    EXPECT_EQ(bsxfun(9, A(), row({2, 0, 1})), mat(3, 3, {2, -1, 1, 1, 0, -9, 2, 0, -5}));
    // Codes 7 and 8 on equal scalars give 1 and 0.
    EXPECT_EQ(bsxfun(7, row({2}), row({2})), row({1}));
    EXPECT_EQ(bsxfun(8, row({2}), row({2})), row({0}));
    EXPECT_EQ(bsxfun(0, row({1}), row({2})), row({3}));
}

TEST(BsxfunTest, ShapeRulesThatDifferFromOctave)
{
    // A row with a column of another length is refused, where Octave would broadcast to 2 by 3.
    const std::string vectors = "Bsxfun does not support two single vectors currently!";
    EXPECT_EQ(errorOf([] { bsxfun(0, row({1, 2, 3}), col({1, 2})); }), vectors);
    EXPECT_EQ(errorOf([] { bsxfun(5, col({1, 2}), row({1, 2, 3})); }), vectors);
    EXPECT_EQ(bsxfun(0, row({1, 2, 3}), row({1})), row({2, 3, 4}));
    // An empty operand gives a 0 by 0 result, not 0 by 3.
    XMat<double> empty = bsxfun(0, XMat<double>(0, 3), row({1}));
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.cols(), 0);
    // Octave refuses these; here equal counts take b's shape and other sizes repeat cyclically.
    EXPECT_EQ(bsxfun(0, mat(2, 3, {1, 3, 5, 2, 4, 6}), zeros(3, 2)), mat(3, 2, {1, 4, 2, 3, 1, 4}));
    // The columns of a take b's entries in turn: 10, 20, 10.
    EXPECT_EQ(bsxfun(0, mat(2, 3, {1, 3, 5, 2, 4, 6}), row({10, 20})), mat(2, 3, {11, 23, 15, 12, 24, 16}));
    EXPECT_EQ(bsxfun(0, zeros(4, 2), col({10, 20})), mat(4, 2, {10, 10, 20, 20, 10, 10, 20, 20}));
    // A cyclic column that does not divide the row count follows the linear index.
    EXPECT_EQ(bsxfun(0, zeros(3, 2), col({1, 2})), mat(3, 2, {1, 2, 2, 1, 1, 2}));
}

TEST(BsxfunTest, NaNAndOperandKinds)
{
    const double nan = std::nan("");
    // Results with NaN operands for codes 9 and 5 are pinned as the code produces them.
    XMat<double> m = bsxfun(9, row({nan, 1}), row({0}));
    EXPECT_TRUE(std::isnan(m(1)));
    EXPECT_EQ(m(2), 0.0);
    EXPECT_EQ(bsxfun(9, row({nan}), row({1, 2})), row({1, 2}));
    EXPECT_EQ(bsxfun(5, row({nan}), row({nan})), row({0}));

    XMat<double> a = A();
    // b may be a row view of a itself; the first row minus itself is zero.
    EXPECT_EQ(bsxfun(1, a, a.row(0)), mat(3, 3, {0, 0, 0, -2, 6, -13, -1, 7, -9}));
    EXPECT_EQ(bsxfun(0, a, (a.array() + 1.0).matrix()), (2 * a.array() + 1.0).matrix());

    XMat<float> f = bsxfun(2, XMat<float>(2, 2, 3.0f), XMat<float>(1, 2, 2.0f));
    // Index 4 is 1-based column-major, the bottom-right 3 * 2.
    EXPECT_EQ(f(4), 6.0f);

    using C = std::complex<double>;
    XMat<C> z(2, 2);
    z << C(1, 2), C(3, -1), C(0, 0), C(1, 0);
    XMat<C> w(1, 2);
    w << C(0, 2), C(1, 0);
    // Octave: bsxfun(@times, [1+2i 3-1i; 0 1], [2i 1]) and @rdivide
    XMat<C> prod = bsxfun(2, z, w), quot = bsxfun(3, z, w);
    // (1+2i)(2i) = -4+2i, and quot(1) = (1+2i)/(2i) = 1-0.5i.
    EXPECT_EQ(prod(1), C(-4, 2));
    EXPECT_EQ(prod(3), C(3, -1));
    EXPECT_EQ(quot(1), C(1, -0.5));
    EXPECT_EQ(bsxfun(5, z, w)(4), C(1, 0));
    // A product with an infinite part stays infinite rather than NaN.
    XMat<C> inf = bsxfun(2, XMat<C>(1, 1, C(INFINITY, 0)), XMat<C>(1, 1, C(1, 1)));
    EXPECT_TRUE(std::isinf(inf(1).real()) || std::isinf(inf(1).imag()));
    // A real b passed directly must match the same b cast to complex.
    XMat<C> mixed = bsxfun(0, z, XMat<double>(w.real()).cast<C>());
    EXPECT_EQ(mixed(1), C(1, 2));
    const XMat<double> re = w.real();
    EXPECT_EQ(bsxfun(0, z, re), mixed);
    // Code 4 at index 3: z's (1,2) entry 3-1i divided by re's second entry 1.
    EXPECT_EQ(bsxfun(4, re, z)(3), C(3, -1));
}

TEST(BsxfunTest, CubeForm)
{
    // b of size 1x3x1 broadcasts over dims 1 and 3; subscripts are 1-based, so p(2,3,4) uses b's
    // third entry 30.
    cube3dD a(2, 3, 4), b(1, 3, 1);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = double(i + 1);
    b[0] = 10;
    b[1] = 20;
    b[2] = 30;
    cube3dD p = bsxfun(2, a, b);
    EXPECT_EQ(p.size(), 24u);
    EXPECT_EQ(p(2, 3, 4), a(2, 3, 4) * 30);
    EXPECT_EQ(p(1, 2, 3), a(1, 2, 3) * 20);

    cube3dD c(2, 1, 4, 1.0);
    // c's single column grows to b's three: grown(2,3,4) = 1 + 30.
    cube3dD grown = bsxfun(0, c, b);
    EXPECT_EQ(grown.d1, 2u);
    EXPECT_EQ(grown.d2, 3u);
    EXPECT_EQ(grown.d3, 4u);
    EXPECT_EQ(grown(2, 3, 4), 31.0);

    // The dim-1 sizes 2 and 3 differ and neither is 1.
    EXPECT_EQ(errorOf([] { bsxfun(0, cube3dD(2, 3, 4), cube3dD(3, 3, 4)); }),
              "in bsxfun cube size not supported: dim size not equal and dim size is not 1");
    cube3dD q = bsxfun(4, cube3dD(1, 1, 1, 2.0), cube3dD(1, 2, 1, 8.0));
    // [] is 0-based: q[1] = 8 / 2 = 4.
    EXPECT_EQ(q[1], 4.0);

    cube3dC zc(1, 2, 1, std::complex<double>(1, 1));
    cube3dC zs = bsxfun(1, zc, cube3dC(1, 1, 1, std::complex<double>(1, 0)));
    EXPECT_EQ(zs[1], std::complex<double>(0, 1));
    // An empty cube operand gives an empty result.
    EXPECT_EQ(bsxfun(0, cube3dD(0, 2, 1), cube3dD(1, 2, 1)).size(), 0u);
}
