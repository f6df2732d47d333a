/*
 * Checks the engine's Octave-style runtime functions against hand-computed results. Covered are
 * bsxfun broadcasting and its handler codes, sums and means, concatenation, permute and reshape,
 * colon, ndgrid and meshgrid, and element-wise helpers such as min, max, find, cross and interp1.
 * Also covered is the error function, which throws its text as a const char*. Expected values are
 * built with Mat or Seq, many copied from the Octave expression in the comment above them, and
 * compared with MatEq. Failures are matched on their exact message through EXPECT_XALGO_FAILS.
 */
#include "Core/Algo/Source/Bsxfun.h"
#include "Core/Algo/Source/Runtime.h"

#include "test_util.h"

#include <cmath>
#include <limits>
#include <random>

using namespace Xalgo;

namespace {

// Builds the matrix row by row from the nested list, taking the column count from the first row;
// an empty list gives a 0x0 matrix.
XMatD Mat(std::initializer_list<std::initializer_list<double>> rows)
{
    XMatD m(rows.size(), rows.size() ? rows.begin()->size() : 0);
    Eigen::Index i = 0;
    for (const auto& r : rows) {
        Eigen::Index j = 0;
        for (double v : r)
            m(i, j++) = v;
        ++i;
    }
    return m;
}

// Values run in column-major storage order from the start value: Seq(2, 3) is [1 3 5; 2 4 6].
XMatD Seq(std::uint64_t rows, std::uint64_t cols, double from = 1)
{
    XMatD m(rows, cols);
    for (Eigen::Index k = 0; k < m.size(); ++k)
        m(k) = from + static_cast<double>(k);
    return m;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Bsxfun, BroadcastsRowsColumnsAndScalars)
{
    // octave: bsxfun(@plus, [1 2 3 4; 5 6 7 8; 9 10 11 12], [1 2 3 4])
    const XMatD a = Mat({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    EXPECT_TRUE(MatEq(bsxfun(bsx_plus, a, Mat({{1, 2, 3, 4}})), Mat({{2, 4, 6, 8}, {6, 8, 10, 12}, {10, 12, 14, 16}})));
    // The column [1;2;3] is repeated across Seq(3, 4, 0), whose first row is 0 3 6 9, giving 1 4 7
    // 10.
    EXPECT_TRUE(MatEq(bsxfun(bsx_plus, Mat({{1}, {2}, {3}}), Seq(3, 4, 0)),
                      Mat({{1, 4, 7, 10}, {3, 6, 9, 12}, {5, 8, 11, 14}})));

    const XMatD six = XMatD(6.0), b = Mat({{1, 2}, {3, 6}});
    // bsx_divide gives first ./ second, here 6 ./ b, while bsx_rdivide gives second ./ first, here
    // b ./ 6.
    EXPECT_TRUE(MatEq(bsxfun(bsx_divide, six, b), Mat({{6, 3}, {2, 1}})));
    EXPECT_TRUE(MatEq(bsxfun(bsx_rdivide, six, b), Mat({{1.0 / 6, 1.0 / 3}, {0.5, 1}})));
    EXPECT_TRUE(MatEq(bsxfun(bsx_minus, six, b), Mat({{5, 4}, {3, 0}})));
    // Minus is always first minus second, whichever operand is the scalar.
    EXPECT_TRUE(MatEq(bsxfun(bsx_minus, b, six), Mat({{-5, -4}, {-3, 0}})));
    EXPECT_TRUE(MatEq(bsxfun(bsx_times, b, b), Mat({{1, 4}, {9, 36}})));
}

TEST(Bsxfun, IndexRuleForMismatchedShapes)
{
    // Equal counts: the result takes the second operand's shape and reads the
    // first operand's positions 0, 1, 0, 3, 2, 3.
    const XMatD first = Mat({{10, 30, 50}, {20, 40, 60}});  // positions 0..5 hold 10..60
    const XMatD r = bsxfun(bsx_plus, first, XMatD(Eigen::MatrixXd::Zero(3, 2)));
    EXPECT_TRUE(MatEq(r, Mat({{10, 40}, {20, 30}, {10, 40}})));

    // A 1x3 against a 2x2: column c uses element c; the third is unused.
    EXPECT_TRUE(MatEq(bsxfun(bsx_plus, Mat({{1, 2, 3}}), Mat({{0, 0}, {0, 0}})), Mat({{1, 2}, {1, 2}})));

    // A row against a column is refused in either order.
    EXPECT_XALGO_FAILS(bsxfun(bsx_plus, Mat({{1, 2, 3}}), Mat({{1}, {2}, {3}})),
                       "Bsxfun does not support two single vectors currently!");
    EXPECT_XALGO_FAILS(bsxfun(bsx_plus, Mat({{1}, {2}}), Mat({{1, 2}})),
                       "Bsxfun does not support two single vectors currently!");

    // Two empty operands give an empty 2x0 result; one empty operand against a non-empty one fails
    // instead.
    const XMatD both = bsxfun(bsx_plus, XMatD(0, 3), XMatD(2, 0));
    EXPECT_EQ(both.rows(), 2);
    EXPECT_EQ(both.cols(), 0);
    EXPECT_XALGO_FAILS(bsxfun(bsx_plus, XMatD(0, 3), Mat({{1, 2, 3}})),
                       "Bsxfun does not support an empty operand against a non-empty one");
}

TEST(Bsxfun, MatchesSingletonExpansionOnRandomShapes)
{
    // The seed is fixed and traced, so a failing shape can be rerun.
    const unsigned seed = 20261214;
    SCOPED_TRACE(seed);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> extent(1, 5), coin(0, 1);
    // Values stay within 0.5 to 4, away from zero, so both divisions are finite.
    std::uniform_real_distribution<double> value(0.5, 4.0);
    for (int round = 0; round < 60; ++round) {
        const Eigen::Index R = extent(gen), C = extent(gen);
        // Each operand keeps a dimension or shrinks it to 1.
        const Eigen::Index ra = coin(gen) ? R : 1, ca = coin(gen) ? C : 1;
        const Eigen::Index rb = coin(gen) ? R : 1, cb = coin(gen) ? C : 1;
        // Skips a row against a column, for example 1x3 against 3x1, which bsxfun refuses.
        if ((ra == 1 && ca > 1 && rb > 1 && cb == 1) || (rb == 1 && cb > 1 && ra > 1 && ca == 1))
            continue;  // row against column: refused
        XMatD a(ra, ca), b(rb, cb);
        for (Eigen::Index k = 0; k < a.size(); ++k)
            a(k) = value(gen);
        for (Eigen::Index k = 0; k < b.size(); ++k)
            b(k) = value(gen);
        const Eigen::Index rows = std::max(ra, rb), cols = std::max(ca, cb);
        // The expected value comes from results[code], so this relies on the five codes being 0 to
        // 4 in this order.
        for (bsxfuns_handler code : {bsx_plus, bsx_minus, bsx_times, bsx_divide, bsx_rdivide}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " code " << code);
            XMatD want(rows, cols);
            for (Eigen::Index i = 0; i < rows; ++i)
                for (Eigen::Index j = 0; j < cols; ++j) {
                    // A dimension of 1 is always read at index 0, the singleton expansion bsxfun
                    // must reproduce.
                    const double x = a(ra == 1 ? 0 : i, ca == 1 ? 0 : j), y = b(rb == 1 ? 0 : i, cb == 1 ? 0 : j);
                    const double results[] = {x + y, x - y, x * y, x / y, y / x};
                    want(i, j) = results[code];
                }
            EXPECT_TRUE(MatEq(bsxfun(code, a, b), want));
        }
    }
}

TEST(Bsxfun, EqualityCode)
{
    // NaN equals nothing, not even NaN, giving 0; 0.0 equals -0.0, giving 1.
    EXPECT_TRUE(MatEq(bsxfun(bsx_eq, Mat({{kNaN, 0.0, 1}}), Mat({{kNaN, -0.0, 2}})), Mat({{0, 1, 0}})));
    XMatC a(1, 2), b(1, 2);
    a << cd(1, 1), cd(2, 0);
    b << cd(1, 0), cd(2, 0);
    // Complex inputs give a complex result with 1 or 0 in the real part.
    const XMatC eq = bsxfun(bsx_eq, a, b);
    EXPECT_EQ(eq(0), cd(0, 0));
    EXPECT_EQ(eq(1), cd(1, 0));
}

TEST(Bsxfun, ExpressionOperands)
{
    const XMatD a = Seq(2, 3);
    // A transposed operand is read in its transposed layout; a product is
    // evaluated once.
    const XMatD t = Seq(3, 2);
    EXPECT_TRUE(MatEq(bsxfun(bsx_minus, a, t.transpose()), XMatD(a - t.transpose())));
    // The product [1 2] * [1 3; 2 4] is [5 11]; times [1 2] element-wise this gives [5 22].
    const XMatD p = bsxfun(bsx_times, Mat({{1, 2}}), (Seq(1, 2) * Seq(2, 2)));
    EXPECT_TRUE(MatEq(p, Mat({{5, 22}})));
    // colon(1, 1, 2) transposed is the column [1;2], added to each column of [1 3 5; 2 4 6].
    EXPECT_TRUE(MatEq(bsxfun(bsx_plus, a, colon(1, 1, 2).transpose()), Mat({{2, 4, 6}, {4, 6, 8}})));

    // 1.0 where (x >= 2) and (y < 5), else 0.0, times a matrix.
    const XMatD x = Seq(2, 3), y = Seq(2, 3);
    // x and y are [1 3 5; 2 4 6], so the mask is true for the values 2, 3 and 4, that is [0 1 0; 1
    // 1 0]. Times [10 12 14; 11 13 15] this gives [0 12 0; 11 13 0].
    const XMatD masked = bsxfun(bsx_times, ((x.array() >= 2.0) && (y.array() < 5.0)).cast<double>(), Seq(2, 3, 10));
    EXPECT_TRUE(MatEq(masked, Mat({{0, 12, 0}, {11, 13, 0}})));
}

TEST(Reductions, SumAndMean)
{
    const XMatD m = Mat({{1, 2}, {3, 4}});
    struct Case { XMatD x; unsigned dim; XMatD sum; XMatD mean; };
    // octave: sum([1 2;3 4]), sum([1 2;3 4],2), mean([1 2;3 4],2)
    for (const Case& c : {Case{m, 0, Mat({{4, 6}}), Mat({{2, 3}})}, Case{m, 1, Mat({{4, 6}}), Mat({{2, 3}})},
                          Case{m, 2, Mat({{3}, {7}}), Mat({{1.5}, {3.5}})}, Case{m, 3, Mat({{3}, {7}}), Mat({{1.5}, {3.5}})},
                          Case{Mat({{1, 2, 3, 4, 5}}), 0, XMatD(15.0), XMatD(3.0)},
                          Case{Seq(5, 1), 0, XMatD(15.0), XMatD(3.0)}}) {
        SCOPED_TRACE(c.dim);
        EXPECT_TRUE(MatEq(sum(c.x, c.dim), c.sum));
        EXPECT_TRUE(MatEq(mean(c.x, c.dim), c.mean));
    }
    // Summing a 0x3 along dim 1 gives three zeros; a 3x0 gives no columns.
    EXPECT_TRUE(MatEq(sum(XMatD(0, 3), 1), Mat({{0, 0, 0}})));
    EXPECT_EQ(sum(XMatD(3, 0), 1).cols(), 0);
    // A boolean expression is accepted, so this counts the nonzeros in each column: 3 and 1.
    EXPECT_TRUE(MatEq(sum(Mat({{1, 0}, {2, 0}, {3, 5}}).array() != 0.0, 1), Mat({{3, 1}})));

    XMatC c(1, 2);
    c << cd(1, 2), cd(3, 4);
    EXPECT_EQ(mean(c)(0), cd(2, 3));
}

TEST(Concatenation, HorzcatAndVertcat)
{
    // Scalars of different types, int, double and uint64, become elements; empty matrices add
    // nothing.
    EXPECT_TRUE(MatEq(horzcat(1, 2, 3), Mat({{1, 2, 3}})));
    EXPECT_TRUE(MatEq(horzcat(1.0, Mat({{2, 3, 4}})), Mat({{1, 2, 3, 4}})));
    EXPECT_TRUE(MatEq(horzcat(XMatD(), Mat({{1, 2}, {3, 4}})), Mat({{1, 2}, {3, 4}})));
    EXPECT_EQ(horzcat(XMatD(), XMatD()).size(), 0);
    // A double transpose is still an expression and is accepted as an operand.
    EXPECT_TRUE(MatEq(horzcat(std::uint64_t{7}, Seq(1, 2).transpose().transpose()), Mat({{7, 1, 2}})));
    EXPECT_XALGO_FAILS(horzcat(Seq(2, 1), Seq(3, 1)), "Horzcat: all matrix rows must be the same");

    EXPECT_TRUE(MatEq(vertcat(1, 2), Mat({{1}, {2}})));
    EXPECT_TRUE(MatEq(vertcat(Seq(2, 3), Mat({{7, 8, 9}})), Mat({{1, 3, 5}, {2, 4, 6}, {7, 8, 9}})));
    EXPECT_TRUE(MatEq(vertcat(XMatD(), Mat({{1, 2}})), Mat({{1, 2}})));
    // Vertical concatenation reports with the Horzcat message text. Even two 0x3 operands are
    // refused.
    EXPECT_XALGO_FAILS(vertcat(Seq(2, 3), Seq(1, 2)), "Horzcat: all matrix columns must be the same");
    EXPECT_XALGO_FAILS(vertcat(Seq(2, 3), 5.0), "Horzcat: all matrix columns must be the same");
    EXPECT_XALGO_FAILS(vertcat(XMatD(0, 3), XMatD(0, 3)), "Horzcat: all matrix columns must be the same");

    XMatC a(2, 1), b(2, 2);
    a << cd(1, 1), cd(2, 2);
    b.setConstant(cd(0, 1));
    // The complex variant is called separately as horzcatc; the 2x1 and the 2x2 join into three
    // columns.
    const XMatC ab = horzcatc(a, b);
    EXPECT_EQ(ab.cols(), 3);
    EXPECT_EQ(ab(1, 0), cd(2, 2));
    EXPECT_EQ(ab(1, 2), cd(0, 1));
}

TEST(Shaping, PermuteReshapeAndSizes)
{
    cube3d<double> c(2, 3, 4);
    for (std::size_t k = 0; k < c.size(); ++k)
        c[k] = static_cast<double>(k + 1);
    // Order [2 1 3] swaps the first two dimensions, so 2x3x4 becomes 3x2x4. Element access is
    // 1-based: p(3, 2, 2) is c(2, 3, 2), which is 2 + 2*2 + 6*1 = 12.
    const cube3d<double> p = permute(c, Mat({{2, 1, 3}}));
    EXPECT_EQ(p.d1, 3u);
    EXPECT_EQ(p.d2, 2u);
    EXPECT_EQ(p.d3, 4u);
    // octave: permute(reshape(1:24,2,3,4),[2 1 3])(:,:,2) = [7 8; 9 10; 11 12]
    EXPECT_EQ(p(1, 1, 2), 7);
    EXPECT_EQ(p(1, 2, 2), 8);
    EXPECT_EQ(p(3, 2, 2), 12);
    // The error is thrown as a const char*, which EXPECT_XALGO_FAILS then matches by text.
    EXPECT_THROW(permute(c, Mat({{1, 2}})), const char*);
    EXPECT_XALGO_FAILS(permute(c, Mat({{1, 2}})), "permute on cube requires 3 dimensions only");
    EXPECT_XALGO_FAILS(permute(c, Mat({{0, 1, 2}})), "Ppermute on 3d matrix requires the parameters to be between 1 to 3");

    // Matrix reshape keeps column-major order, so storage 1 to 6 refills 3x2 as [1 4; 2 5; 3 6].
    // The cube reshape below fills row by row instead.
    EXPECT_TRUE(MatEq(reshape(Mat({{1, 3, 5}, {2, 4, 6}}), 3, 2), Mat({{1, 4}, {2, 5}, {3, 6}})));
    EXPECT_XALGO_FAILS(reshape(Seq(2, 3), 4, 2), "reshape must preserve number of element!");
    cube3d<double> small(2, 2, 1);
    small = cube3d<double>(2, 2, 1);
    for (int k = 0; k < 4; ++k)
        small[k] = k + 1;
    EXPECT_TRUE(MatEq(reshape(small, 2, 2), Mat({{1, 2}, {3, 4}})));  // row by row
    EXPECT_TRUE(MatEq(reshape(small, 1, 4), Mat({{1, 2, 3, 4}})));
    // The cube overload reports a different message from the matrix one.
    EXPECT_XALGO_FAILS(reshape(small, 3, 1), "reshape can't change the number of elements");
    // The expression gives 1, 4, 9, 16, 25, 36, so a 1x2x3 cube ends with 36.
    const cube3d<double> fromExpr = reshape(Seq(1, 6).array().square(), 1, 2, 3);
    EXPECT_EQ(fromExpr.d3, 3u);
    EXPECT_EQ(fromExpr[5], 36);
    // The matrix-to-cube overload has its own message again.
    EXPECT_XALGO_FAILS(reshape(Seq(1, 6), 2, 2, 2), "Error. reshape must preserve number of elements!");

    // Dimensions are 1-based; asking a matrix for dimension 3 fails.
    EXPECT_EQ(xmsize(Seq(2, 3), 1), 2u);
    EXPECT_EQ(xmsize(Seq(2, 3), 2), 3u);
    EXPECT_XALGO_FAILS(xmsize(Seq(2, 3), 3), "Matrix Indexing error");
    EXPECT_TRUE(MatEq(xmsize(c), Mat({{2, 3, 4}})));
    // A fractional size of 1.9 yields one column.
    EXPECT_TRUE(MatEq(ones(2, 1.9), Mat({{1}, {1}})));
    EXPECT_TRUE(MatEq(zeros(1, 2), Mat({{0, 0}})));
}

TEST(Grids, ColonNdgridMeshgrid)
{
    // octave: 0:0.1:0.7 has 8 values
    const XMatD r = colon(0, 0.1, 0.7);
    // 0 to 0.7 in steps of 0.1 gives 8 values; the last comes from floating steps, hence the
    // tolerance.
    ASSERT_EQ(r.cols(), 8);
    EXPECT_EQ(r(0), 0.0);
    EXPECT_NEAR(r(7), 0.7, 1e-15);
    EXPECT_TRUE(MatEq(XMatD(colon(1, 1, 5)), Mat({{1, 2, 3, 4, 5}})));
    // A start past the end with a positive step gives no values.
    EXPECT_EQ(colon(2, 1, 1).cols(), 0);
    EXPECT_EQ(colon(3, 1, 1).cols(), 0);
    EXPECT_TRUE(MatEq(XMatD(colon(1, 1, 1)), Mat({{1}})));
    // octave: 5:-1:1 and 1:-0.25:0.5
    EXPECT_TRUE(MatEq(XMatD(colon(5, -1, 1)), Mat({{5, 4, 3, 2, 1}})));
    EXPECT_TRUE(MatEq(XMatD(colon(1, -0.25, 0.5)), Mat({{1, 0.75, 0.5}})));
    XMatD five = Seq(1, 5);
    // The colon result indexes the 1x5 at 1-based positions 5, 3 and 1; .values yields them as a
    // matrix.
    EXPECT_TRUE(MatEq(five(colon(5, -2, 1)).values, Mat({{5, 3, 1}})));

    const auto [x1, x2] = ndgrid(Mat({{1, 2, 3}}), Mat({{10, 20}}));
    // ndgrid spreads the first vector down the rows and the second across the columns, giving a
    // 3x2 result.
    EXPECT_TRUE(MatEq(x1, Mat({{1, 1}, {2, 2}, {3, 3}})));
    EXPECT_TRUE(MatEq(x2, Mat({{10, 20}, {10, 20}, {10, 20}})));
    EXPECT_XALGO_FAILS(ndgrid(Seq(2, 2), Seq(1, 2)), "Error. input variables must be vectors!");
    // A 1x0 is not taken as a vector, while a 0x0 first input just gives an empty result.
    EXPECT_XALGO_FAILS(ndgrid(XMatD(1, 0), Seq(1, 2)), "Error. input variables must be vectors!");
    EXPECT_EQ(ndgrid(XMatD(), Seq(1, 2)).first.size(), 0);

    // The cubes are sized rows by y, columns by x and pages by z: 2x3x4. X varies along columns, Y
    // along rows and Z along pages, so Z(2, 3, 4) is z(4) = 103.
    const auto [X, Y, Z] = meshgrid(Seq(1, 3), Seq(1, 2, 10), Seq(1, 4, 100));
    EXPECT_EQ(X.d1, 2u);
    EXPECT_EQ(X.d2, 3u);
    EXPECT_EQ(X.d3, 4u);
    EXPECT_EQ(X(2, 3, 1), 3);
    EXPECT_EQ(Y(2, 3, 1), 11);
    EXPECT_EQ(Z(2, 3, 4), 103);
}

TEST(ElementWise, MinMaxRoundFixFind)
{
    const XMatD m = Mat({{1, kNaN, 5}});
    // Compared with the scalar 3, a NaN element stays NaN in both min and max.
    const XMatD lo = min(m, 3), hi = max(m, 3);
    EXPECT_EQ(lo(0), 1);
    EXPECT_TRUE(std::isnan(lo(1)));
    EXPECT_EQ(lo(2), 3);
    EXPECT_EQ(hi(0), 3);
    EXPECT_TRUE(std::isnan(hi(1)));

    // octave: max([1 5;7 2]) = [7 5], max([1 5;7 2],[],2) = [5;7]
    EXPECT_TRUE(MatEq(max_imp(Mat({{1, 5}, {7, 2}}), 0), Mat({{7, 5}})));
    EXPECT_TRUE(MatEq(max_imp(Mat({{1, 5}, {7, 2}}), 2), Mat({{5}, {7}})));
    EXPECT_TRUE(MatEq(min_imp(Mat({{1, 5}, {7, 2}}), 1), Mat({{1, 2}})));
    EXPECT_XALGO_FAILS(max_imp(Seq(2, 2), 3), "Dimension not supported!");
    // A leading NaN gives NaN, while a NaN after the first element leaves the maximum at 2.
    EXPECT_TRUE(std::isnan(static_cast<double>(max_imp(Mat({{kNaN, 1, 2}}), 0))));
    EXPECT_EQ(static_cast<double>(max_imp(Mat({{1, kNaN, 2}}), 0)), 2);

    // octave: round([2.5 -2.5 0.4]) = [3 -3 0]
    EXPECT_TRUE(MatEq(round(Mat({{2.5, -2.5, 0.4}})), Mat({{3, -3, 0}})));
    // Octave gives 3e10 for fix(3e10); the engine's integer conversion gives
    // the indefinite value.
    EXPECT_TRUE(MatEq(fix(Mat({{2.7, -2.7, 3e10, kNaN}})), Mat({{2, -2, -2147483648.0, -2147483648.0}})));

    XMatB mask(2, 2);
    mask << false, true, true, true;
    // find returns 1-based linear indices in column-major order. The mask stores false, true,
    // true, true, so the result is 2, 3, 4. The second argument caps the count, and a row input
    // gives a row.
    EXPECT_TRUE(MatEq(find(mask, std::numeric_limits<std::uint64_t>::max()), Mat({{2}, {3}, {4}})));
    EXPECT_TRUE(MatEq(find(mask, 1), Mat({{2}})));
    const XMatD row = Mat({{0, 3, 0, 3}});
    EXPECT_TRUE(MatEq(find(row.array() == 3.0, 10), Mat({{2, 4}})));
}

TEST(ElementWise, CrossInterpInd2subStrcmpi)
{
    // dim 0 picks the first dimension of length 3, so it works for columns and rows alike.
    EXPECT_TRUE(MatEq(cross(Mat({{1}, {0}, {0}}), Mat({{0}, {1}, {0}}), 0), Mat({{0}, {0}, {1}})));
    EXPECT_TRUE(MatEq(cross(Mat({{1, 0, 0}}), Mat({{0, 1, 0}}), 0), Mat({{0, 0, 1}})));
    EXPECT_TRUE(MatEq(cross(Mat({{1, 0, 0}}), -Mat({{0, 1, 0}}), 2), Mat({{0, 0, -1}})));
    EXPECT_XALGO_FAILS(cross(Seq(2, 2), Seq(2, 2), 0),
                       "MATLAB:cross:InvalidDimAorB: A and B must have at least one dimension of length 3.");
    // dim 3 is past a matrix's two dimensions.
    EXPECT_XALGO_FAILS(cross(Seq(2, 2), Seq(2, 2), 3), "Matrix Indexing error");
    // dim 1 needs length 3 down the rows, which the 1x3 lacks.
    EXPECT_XALGO_FAILS(cross(Seq(3, 1), Seq(1, 3), 1),
                       "XMAT:cross:Invalid Dim A or B For Cross Prod: A and B must be of length 3 in the dimension "
                       "in which the cross product is taken.");

    // octave: interp1([1 2 3],[10 20 30],[0 1.5 3 4],"linear","extrap") = [0 15 30 40]
    EXPECT_TRUE(MatEq(interp1(Mat({{1, 2, 3}}), Mat({{10, 20, 30}}), Mat({{0, 1.5, 3, 4}})), Mat({{0, 15, 30, 40}})));
    EXPECT_TRUE(MatEq(interp1(Mat({{1, 2, 3}}), Mat({{10, 20, 30}}), Mat({{2.5, 1.5}})), Mat({{25, 0}})));
    // octave: interp1([1 2 4],[1 4 2],[1.3 2.7 3.9],"linear","extrap")
    const XMatD v = interp1(Mat({{1, 2, 4}}), Mat({{1, 4, 2}}), Mat({{1.3, 2.7, 3.9}}));
    EXPECT_NEAR(v(0), 1.9000000000000001, 1e-15);
    EXPECT_NEAR(v(1), 3.2999999999999998, 1e-15);
    EXPECT_NEAR(v(2), 2.1000000000000001, 1e-15);
    // A single point is refused.
    EXPECT_XALGO_FAILS(interp1(Mat({{1}}), Mat({{1}}), Mat({{1}})),
                       "interp1 requires x and y of equal length with at least two points");

    // octave: [r,c] = ind2sub([3 4],5) -> 2 2; ind2sub([3 4],12) -> 3 4
    XMat<unsigned long> siz(1, 2);
    siz << 3, 4;
    // The result is 1-based: index 5 in a 3x4 is row 2, column 2, and index 12 is row 3, column 4.
    const XMat<unsigned long> s5 = ind2sub(siz, 5), s12 = ind2sub(siz, 12);
    EXPECT_EQ(s5(0), 2u);
    EXPECT_EQ(s5(1), 2u);
    EXPECT_EQ(s12(0), 3u);
    EXPECT_EQ(s12(1), 4u);

    // Case is ignored, but lengths must match.
    EXPECT_TRUE(strcmpi("Pipe", "PIPE"));
    EXPECT_FALSE(strcmpi("Pipe", "Pipes"));

    std::vector<std::uint64_t> indices;
    // Each reference k expands to the block (k-1)*2+1 to k*2, so 1 gives 1, 2 and 3 gives 5, 6.
    GetIndicesRows(Mat({{1, 3}}), indices, 2);
    EXPECT_EQ(indices, (std::vector<std::uint64_t>{1, 2, 5, 6}));
    EXPECT_XALGO_FAILS(GetIndicesRows(Seq(2, 2), indices, 2), "Column reference matrix must be a vector!");
}

TEST(EngineError, ComposedTextOutlivesItsSource)
{
    std::string caught;
    try {
        // composed is destroyed as the throw leaves this block; the check passes only if the
        // caught text is still readable afterwards.
        std::string composed = "Imaging more than one ";
        composed += "measurement not supported.";
        error(composed);
    } catch (const char* text) {
        caught = text;
    }
    EXPECT_EQ(caught, "Imaging more than one measurement not supported.");
    // An empty message is thrown as an empty text rather than skipped.
    EXPECT_EQ(ThrownText([] { error(""); }), "");
}
