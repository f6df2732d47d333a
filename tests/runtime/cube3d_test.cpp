/*
 * Tests cube3d, the runtime's 3-D array: construction, 1-based (i, j, k) access over column-major
 * storage, element-wise arithmetic and masks, complex functions, permute and reshape, reductions
 * over a chosen dimension, 3-D ndgrid, and cell-array conversion. Local helpers build cubes and
 * rows from literal lists in storage order, and turn a thrown MatlabError into its message text.
 * Size checks in operators and reductions are exercised by matching their exact messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Algorithms/Runtime/cube3d.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies v into the cube's storage in order, so v is read column-major: the first index varies
// fastest. v must not hold more than a * b * c values.
cube3dD filled(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::initializer_list<double> v)
{
    cube3dD out(a, b, c);
    std::copy(v.begin(), v.end(), out.begin());
    return out;
}

// Runs f and returns the MatlabError message, or an empty string if nothing was thrown. Any other
// exception passes through to the test.
template <typename F> std::string errorOf(F f)
{
    try {
        f();
    } catch (const MatlabError& e) {
        return e.what();
    }
    return "";
}

XMat<double> row(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

} // namespace

TEST(Cube3dTest, ConstructionSizeAndAccess)
{
    // A cube built without a fill value starts at zero.
    cube3dD z(2, 3, 4);
    EXPECT_EQ(z.size(), 24u);
    EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](double v) { return v == 0; }));
    cube3dD f(2, 2, 2, 1.5);
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](double v) { return v == 1.5; }));
    // Worked example: (2, 1, 2) maps to linear index (2-1) + (1-1)*2 + (2-1)*2*3 = 7.
    z(2, 1, 2) = 9;
    EXPECT_EQ(z[7], 9.0); // linear element 8
    EXPECT_EQ(z.size(2), 3u);
    // size(dim) throws a plain C string rather than MatlabError, so it is caught here directly and
    // not through errorOf.
    try {
        (void)z.size(4);
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ(text, "dim can be 1 to 3");
    }
    EXPECT_EQ(z.guard1, -9999);
    EXPECT_EQ(z.guard2, -99999);

    cube3dD c = filled(2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    XMat<double> v = c.AsVec();
    EXPECT_EQ(v.rows(), 8);
    EXPECT_EQ(v(5), 5.0);
    // Indexing with a row of 1-based linear positions returns the picked values as a column, in
    // the order requested.
    XMat<double> picked = c(row({8, 2}));
    EXPECT_EQ(picked.rows(), 2);
    EXPECT_EQ(picked(1), 8.0);
    EXPECT_EQ(picked(2), 2.0);

    // Assigning a real cube to a complex one copies the dimensions and gives each value a zero
    // imaginary part.
    cube3dC cc;
    cc = c;
    EXPECT_EQ(cc.d3, 2u);
    EXPECT_EQ(cc[3], std::complex<double>(4, 0));
}

TEST(Cube3dTest, SizeErrors)
{
    // Every binary operation checks that all three dimensions match before it touches any element.
    // Each one's own message is checked here.
    cube3dD a(2, 2, 2), b(2, 2, 1);
    EXPECT_EQ(errorOf([&] { times(a, b); }), "times - Cube3d should be same size");
    EXPECT_EQ(errorOf([&] { quotient(a, b); }), "Cube3d should be same size");
    EXPECT_EQ(errorOf([&] { cwise_max(a, b); }), "Cube3d should be same size");
    EXPECT_EQ(errorOf([&] { (void)(a + b); }), "Cube3d should be same size");
    EXPECT_EQ(errorOf([&] { (void)(a - b); }), "Cube3d should be same size");
    cube3dU8 m1(2, 2, 2), m2(2, 2, 1);
    EXPECT_EQ(errorOf([&] { (void)(m1 & m2); }), "cubes must be of same dimentions");
}

TEST(Cube3dTest, ElementWiseNaNRulesAndMasks)
{
    // Where a NaN meets a number, the result follows the first operand: max(1, NaN) is 1 but
    // max(NaN, 3) is NaN. The scalar forms likewise keep a NaN element.
    cube3dD a = filled(1, 2, 1, {1, kNaN}), b = filled(1, 2, 1, {kNaN, 3});
    cube3dD m = cwise_max(a, b);
    EXPECT_EQ(m[0], 1.0);
    EXPECT_TRUE(std::isnan(m[1]));
    cube3dD mx = max(filled(1, 2, 1, {kNaN, -1}), 0.0);
    EXPECT_TRUE(std::isnan(mx[0]));
    EXPECT_EQ(mx[1], 0.0);
    cube3dD mn = min(filled(1, 2, 1, {kNaN, 5}), 2.0);
    EXPECT_TRUE(std::isnan(mn[0]));
    EXPECT_EQ(mn[1], 2.0);

    cube3dU8 p(2, 2, 1), q(2, 2, 1);
    // The logical operators treat any nonzero byte, such as 5, as true and produce 0/1.
    p[0] = 1; p[1] = 5; // [1 0; 5 0]
    q[0] = 1; q[2] = 1; // [1 1; 0 0]
    cube3dU8 both = p & q;
    EXPECT_EQ(std::vector<unsigned char>(both.begin(), both.end()), (std::vector<unsigned char>{1, 0, 0, 0}));
    cube3dU8 notP = !p;
    EXPECT_EQ(std::vector<unsigned char>(notP.begin(), notP.end()), (std::vector<unsigned char>{0, 0, 1, 1}));

    cube3dD g = filled(1, 3, 1, {1, kNaN, 3});
    // Comparisons with NaN are false, so NaN never sets a mask bit.
    cube3dU8 gt = g > 1.0;
    EXPECT_EQ(std::vector<unsigned char>(gt.begin(), gt.end()), (std::vector<unsigned char>{0, 0, 1}));
    cube3dU8 gtc = g > filled(1, 3, 1, {0, 0, 4});
    EXPECT_EQ(std::vector<unsigned char>(gtc.begin(), gtc.end()), (std::vector<unsigned char>{1, 0, 0}));
    cube3dU8 ge = g >= 3.0, le = g <= 1.0;
    EXPECT_EQ(ge[2], 1);
    EXPECT_EQ(le[0], 1);
    EXPECT_EQ(le[1], 0);
    cube3dU8 nan = x_isnan(g);
    EXPECT_EQ(std::vector<unsigned char>(nan.begin(), nan.end()), (std::vector<unsigned char>{0, 1, 0}));
}

TEST(Cube3dTest, ComplexFunctions)
{
    using C = std::complex<double>;
    cube3dC z(1, 3, 1);
    z[0] = C(3, 4);
    z[1] = C(0, 0);
    z[2] = C(-4, 0);
    // sign divides each value by its magnitude: 3+4i gives 0.6+0.8i. Zero stays zero instead of
    // giving 0/0.
    cube3dC s = sign(z);
    EXPECT_NEAR(s[0].real(), 0.6, 1e-15);
    EXPECT_NEAR(s[0].imag(), 0.8, 1e-15);
    EXPECT_EQ(s[1], C(0, 0));
    cube3dD mag = abs(z);
    EXPECT_EQ(mag[0], 5.0);
    // The square root of -4 is taken on the complex branch, giving 2i, and its angle is pi.
    cube3dC r = sqrt(z);
    EXPECT_NEAR(r[2].imag(), 2.0, 1e-15);
    cube3dC p = pow(z, 2.0);
    EXPECT_NEAR(p[0].real(), -7, 1e-12);
    EXPECT_NEAR(p[0].imag(), 24, 1e-12);
    cube3dD ang = angle(z);
    EXPECT_NEAR(ang[2], M_PI, 1e-15);
    EXPECT_EQ(imag(z)[0], 4.0);
    EXPECT_EQ(real(z)[0], 3.0);
    EXPECT_EQ(conj(z)[0], C(3, -4));

    cube3dD re = filled(1, 3, 1, {1, 2, 3});
    // Mixed real and complex arithmetic promotes the real cube, whether the complex value comes
    // first or second.
    cube3dC sum = z + re;
    EXPECT_EQ(sum[0], C(4, 4));
    cube3dC scaled = C(2, 3) * re;
    EXPECT_EQ(scaled[1], C(4, 6));
    EXPECT_EQ((2.0 * z)[0], C(6, 8));
    EXPECT_EQ((z * 2.0)[0], C(6, 8));
    cube3dU8 mask(1, 3, 1);
    mask[0] = 1;
    // times with a byte mask keeps an element where the mask is nonzero and zeroes it elsewhere.
    cube3dC masked = times(z, mask);
    EXPECT_EQ(masked[0], C(3, 4));
    EXPECT_EQ(masked[2], C(0, 0));
}

TEST(Cube3dTest, PermuteAndReshape)
{
    XMat<double> m(2, 3);
    m << 1, 2, 3, 4, 5, 6;
    // The order [2 1 3] swaps the first two dimensions, so the 2 x 3 matrix becomes a 3 x 2 x 1
    // cube holding its transpose.
    cube3dD p = permute(m, row({2, 1, 3}));
    ASSERT_EQ(p.d1, 3u);
    ASSERT_EQ(p.d2, 2u);
    ASSERT_EQ(p.d3, 1u);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(p(j + 1, i + 1, 1), m(i, j));
    // With [3 1 2] the result is 1 x 2 x 3 and q(1, i, j) = m(i, j), so q(1, 2, 3) = m(2, 3) = 6.
    cube3dD q = permute(m, row({3, 1, 2}));
    EXPECT_EQ(q.d1, 1u);
    EXPECT_EQ(q.d2, 2u);
    EXPECT_EQ(q.d3, 3u);
    EXPECT_EQ(q(1, 2, 3), 6.0);
    EXPECT_EQ(errorOf([&] { permute(m, row({1, 1, 3})); }), "Permute on 3d matrix requires 3 different parameters.");
    EXPECT_EQ(errorOf([&] { permute(m, row({0, 1, 2})); }),
              "Permute on 3d matrix requires the parameters to be between 1 to 3.");
    EXPECT_EQ(errorOf([&] { permute(m, row({std::nan(""), 1, 2})); }), "Matrix Indexing error");

    // Matrix to cube follows column-major order. The squared matrix [1 4 9; 16 25 36] is stored as
    // 1, 16, 4, 25, 9, 36, so r[1] = 16 and r(1, 1, 2), the fourth value, is 25.
    cube3dD r = reshape(m.array().square().matrix(), 3, 1, 2);
    EXPECT_EQ(r(1, 1, 2), 25.0);
    EXPECT_EQ(r[1], 16.0);
    EXPECT_EQ(errorOf([&] { reshape(m, 4, 1, 1); }), "Error. reshape must preserve number of elements!");

    cube3dD c = filled(2, 2, 1, {1, 2, 3, 4});
    // Going from cube to matrix, the 2-D reshape fills rows first. Storage 1, 2, 3, 4, which is [1
    // 3; 2 4], therefore becomes [1 2; 3 4].
    XMat<double> byRow = reshape(c, 2, 2);
    XMat<double> want(2, 2);
    want << 1, 2, 3, 4;
    EXPECT_EQ(byRow, want);
    EXPECT_EQ(reshape(c, 1, 4), row({1, 2, 3, 4}));
    EXPECT_EQ(errorOf([&] { reshape(c, 3, 1); }), "reshape can't change the number of elements");
}

TEST(Cube3dTest, ReductionsOverDimensions)
{
    // 2 x 2 x 2 cube holding 1..8 in storage order.
    cube3dD c = filled(2, 2, 2, {1, 8, 3, 4, 5, 6, 7, 2});
    // The stored cube has pages [1 3; 8 4] and [5 7; 6 2]. Dimension 1 takes the larger value of
    // each column: 8, 4, 6, 7. Dimension 3 takes the larger value of each pair across pages: 5, 8,
    // 7, 4.
    cube3dD m1 = max(c, XMat<double>(), 1);
    EXPECT_EQ(m1.d1, 1u);
    EXPECT_EQ(std::vector<double>(m1.begin(), m1.end()), (std::vector<double>{8, 4, 6, 7}));
    cube3dD m3 = max(c, XMat<double>(), 3);
    EXPECT_EQ(std::vector<double>(m3.begin(), m3.end()), (std::vector<double>{5, 8, 7, 4}));
    // The second argument only marks the call as a reduction and must be empty.
    EXPECT_EQ(errorOf([&] { max(c, row({1}), 1); }), "You must use an empty matrix in this function");
    EXPECT_EQ(errorOf([&] { max(c, XMat<double>(), 4); }), "Dimension must be between 1, 2 or 3");

    // Averaging along dimension 2 gives the row means of each page: (1+3)/2 = 2, (8+4)/2 = 6, then
    // 6 and 4.
    cube3dD mean2 = mean(c, 2);
    EXPECT_EQ(mean2.d2, 1u);
    EXPECT_EQ(std::vector<double>(mean2.begin(), mean2.end()), (std::vector<double>{2, 6, 6, 4}));
    // Averaging over a dimension of length zero divides zero by zero, so each result is NaN.
    cube3dD none = mean(cube3dD(2, 0, 1), 2);
    ASSERT_EQ(none.size(), 2u);
    EXPECT_TRUE(std::isnan(none[0]));
    EXPECT_EQ(errorOf([&] { mean(c, 0); }), "Dimension must be between 1, 2 or 3");

    // Summing across the pages gives 1+5, 8+6, 3+7 and 4+2. The comma initializer fills want row
    // by row.
    XMat<double> s = sum(c, 3);
    XMat<double> want(2, 2);
    want << 6, 10, 14, 6;
    EXPECT_EQ(s, want);
}

TEST(Cube3dTest, GridsSizesAndCellConversion)
{
    // Each output repeats its own vector along its dimension: X(i, j, k) = x(i), Y follows y, and
    // Z follows z.
    auto [X, Y, Z] = ndgrid(row({1, 2}), row({10, 20, 30}), row({5}));
    EXPECT_EQ(X.d1, 2u);
    EXPECT_EQ(X.d2, 3u);
    EXPECT_EQ(X(2, 3, 1), 2.0);
    EXPECT_EQ(Y(2, 3, 1), 30.0);
    EXPECT_EQ(Z(1, 1, 1), 5.0);
    EXPECT_EQ(errorOf([&] { ndgrid(XMat<double>(2, 2, 0.0), row({1}), row({1})); }),
              "Error. input variables must be vectors!");
    EXPECT_EQ(xmsize(cube3dD(2, 3, 4)), row({2, 3, 4}));

    CellArray<cube3dD> cells;
    cells.rows = 2;
    cells.cols = 1;
    cells.push_back(filled(1, 1, 2, {1, 2}));
    cells.push_back(cube3dD(1, 1, 1));
    // The 2 x 1 input comes back as a 1 x 2 cell array. Each cube's values are carried over with a
    // zero imaginary part.
    CellArray<cube3dC> cc = convertRealCube3dArrayToComplexCube3dArray(cells);
    EXPECT_EQ(cc.rows, 1u);
    EXPECT_EQ(cc.cols, 2u);
    EXPECT_EQ(cc[0][1], std::complex<double>(2, 0));
}
