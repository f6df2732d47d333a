/*
 * Tests the matrix wrapper, its one-based indexed views, the 3-D cube, the cell array and
 * Korvat::Matrix3D, checking both values and the exact failure texts. A view is a MatRef that
 * carries the selected values, the one-based linear indices they came from and a target pointer.
 * Assigning to a view writes back through those indices, and the assignment is refused when the
 * target is const, the value is too short or the target has shrunk. ViewMat and ViewSeq build the
 * inputs, and MatEq compares shape as well as elements.
 */
#include "Core/Algo/Source/Matrix3D.h"
#include "Core/Algo/Source/Runtime.h"
#include "Core/Algo/Source/XMat.h"

#include "test_util.h"

#include <cstring>

#include <cmath>
#include <vector>

using namespace Xalgo;

namespace {

// Rows are filled in order, and every row is taken to be as long as the first.
XMatD ViewMat(std::initializer_list<std::initializer_list<double>> rows)
{
    XMatD m(rows.size(), rows.begin()->size());
    Eigen::Index i = 0;
    for (const auto& r : rows) {
        Eigen::Index j = 0;
        for (double v : r)
            m(i, j++) = v;
        ++i;
    }
    return m;
}

// Fills by linear index, which runs down the columns, so ViewSeq(3, 2) holds 1 2 3 in its first
// column and 4 5 6 in its second; the index tests below depend on this layout.
XMatD ViewSeq(std::uint64_t rows, std::uint64_t cols)
{
    XMatD m(rows, cols);
    for (Eigen::Index k = 0; k < m.size(); ++k)
        m(k) = static_cast<double>(k + 1);
    return m;
}

// Turns a braced list into the vector type of MatRef::indices so that EXPECT_EQ can compare them.
std::vector<std::uint64_t> Idx(std::initializer_list<std::uint64_t> v) { return v; }

}  // namespace

TEST(XMatValues, ScalarConversion)
{
    // A default-constructed matrix converts to NaN instead of failing.
    EXPECT_TRUE(std::isnan(static_cast<double>(XMatD())));
    const double nan = static_cast<double>(XMatD());
    std::uint64_t bits;
    std::memcpy(&bits, &nan, sizeof bits);
    // The exact bit pattern of that NaN is pinned, not only that it is NaN.
    EXPECT_EQ(bits, 0x7FF8000000000000ull);
    EXPECT_EQ(static_cast<double>(XMatD(4.5)), 4.5);
    EXPECT_XALGO_FAILS(static_cast<double>(ViewSeq(1, 2)), "Can't convert a matrix with more than one element to scalar");
}

TEST(XMatValues, ConstructionFromExpressions)
{
    const XMatD a = ViewMat({{-4, 9}});
    // A negative input yields NaN element-wise rather than a failure, and sqrt(9) yields 3.
    const XMatD root = a.array().sqrt();
    EXPECT_TRUE(std::isnan(root(0)));
    EXPECT_EQ(root(1), 3.0);

    // Converts a logical mask to doubles 0 and 1 through XMatB.
    const XMatD mask = XMatB((a.array() >= 0).matrix());  // logical to numbers
    EXPECT_TRUE(MatEq(mask, ViewMat({{0, 1}})));
    const XMatC quotient = XMatC(ViewMat({{1, 2}}).cast<cd>()).array() / XMatC(ViewMat({{1, 1}}).cast<cd>()).conjugate().array();
    EXPECT_EQ(quotient(1), cd(2, 0));
    // A 3x2 matrix times a 2x4 matrix gives 3x4.
    const XMatD product = ViewSeq(3, 2) * ViewSeq(4, 2).transpose();
    EXPECT_EQ(product.rows(), 3);
    EXPECT_EQ(product.cols(), 4);
    const XMatC empty(0, 5);
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.cols(), 5);
}

TEST(XMatViews, AllRowsSubColAndSubRowAllCols)
{
    XMatD a = ViewSeq(3, 4);
    // Indices are one-based and listed column by column, so columns 2 and 3 of a 3-row matrix are
    // 4 to 6 and then 7 to 9.
    MatRef<double> cols = a.AllRowsSubCol(ViewMat({{2, 3}}));
    EXPECT_EQ(cols.indices, Idx({4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(MatEq(cols.values, ViewMat({{4, 7}, {5, 8}, {6, 9}})));

    // Row 2 of a 3x4 matrix steps by the row count: 2, 5, 8, 11.
    MatRef<double> row = a.SubRowAllCols(XMatD(2.0));
    EXPECT_EQ(row.indices, Idx({2, 5, 8, 11}));
    // Assigning to the view writes the values through into a.
    row = ViewMat({{-1, -2, -3, -4}});
    EXPECT_TRUE(MatEq(a, ViewMat({{1, 4, 7, 10}, {-1, -2, -3, -4}, {3, 6, 9, 12}})));

    XMatD b = ViewSeq(3, 2);
    // Rows 2 and 3 of a 3x2 matrix give 2, 3 and then 5, 6: within each column the selected rows
    // come first. A column of row numbers works as well as a row.
    EXPECT_EQ(b.SubRowAllCols(ViewMat({{2}, {3}})).indices, Idx({2, 3, 5, 6}));
    EXPECT_EQ(b.AllRowsSubCol(XMatD(2.0)).indices, Idx({4, 5, 6}));
    // A 2x2 index is not a vector and is refused.
    EXPECT_XALGO_FAILS(b.AllRowsSubCol(ViewSeq(2, 2)), "Column reference matrix must be a vector!");
    // colon(2, 1, 3) is the range 2:3 and gives the same indices as the explicit list.
    EXPECT_EQ(b.SubRowAllCols(colon(2, 1, 3)).indices, Idx({2, 3, 5, 6}));
}

TEST(XMatViews, IndexShapesFollowTheTarget)
{
    XMatD row = ViewMat({{10, 20, 30}});
    // The index order is kept, so the picks come out as 30, 10.
    MatRef<double> v = row(ViewMat({{3, 1}}));
    EXPECT_TRUE(MatEq(v.values, ViewMat({{30, 10}})));
    EXPECT_EQ(v.indices, Idx({3, 1}));
    // A row target gives a row result even when the index is a column.
    EXPECT_TRUE(MatEq(row(ViewMat({{3}, {1}})).values, ViewMat({{30, 10}})));  // the target is a row
    const XMatD& constRow = row;
    // On a const target the result takes the index's shape and gets a null target, which makes the
    // view read-only.
    MatRef<double> ro = constRow(ViewMat({{3}, {1}}));
    EXPECT_TRUE(MatEq(ro.values, ViewMat({{30}, {10}})));
    EXPECT_EQ(ro.target, nullptr);

    XMatD column = ViewMat({{10}, {20}, {30}});
    // A column target gives a column result even when the index is a row.
    EXPECT_TRUE(MatEq(column(ViewMat({{3, 1}})).values, ViewMat({{30}, {10}})));

    XMatD square = ViewSeq(2, 2);
    // A matrix index takes its own shape, and {1,3;2,4} lists square's linear order, so the result
    // equals square.
    EXPECT_TRUE(MatEq(square(ViewMat({{1, 3}, {2, 4}})).values, square));
    EXPECT_EQ(ViewSeq(1, 5)(ViewMat({{2.9}})).indices, Idx({2}));  // truncated toward zero

    XMatD five = ViewSeq(1, 5);
    MatRef<double> range = five(colon(2, 1, 3));
    EXPECT_TRUE(MatEq(range.values, ViewMat({{2, 3}})));

    // View to view writes through; an empty view takes the other one.
    five(ViewMat({{4, 5}})) = five(ViewMat({{1, 2}}));
    // Positions 4 and 5 receive the old values of positions 1 and 2, and 1 to 3 stay as they were.
    EXPECT_TRUE(MatEq(five, ViewMat({{1, 2, 3, 1, 2}})));
    // A default MatRef has no target. Assigning a view to it takes over that view's target and
    // indices instead of writing values.
    MatRef<double> later;
    later = five(ViewMat({{3}}));
    EXPECT_EQ(later.target, &five);
    EXPECT_EQ(later.indices, Idx({3}));
}

TEST(XMatViews, ComparisonMasks)
{
    XMatD f = ViewMat({{1, 2, 3, 4}});
    // A logical mask picks the positions where it is true, here 3 and 4.
    MatRef<double> above = f(f.array() >= 2.5);
    EXPECT_TRUE(MatEq(above.values, ViewMat({{3, 4}})));
    EXPECT_EQ(above.indices, Idx({3, 4}));
    MatRef<double> none = f(f.array() > 10);
    // No match on a row target gives an empty 1x0 row.
    EXPECT_EQ(none.values.rows(), 1);
    EXPECT_EQ(none.values.cols(), 0);
    // A masked assignment needs one value per true position, which is two here.
    f(f.array() < 2.5) = ViewMat({{0, 0}});
    EXPECT_TRUE(MatEq(f, ViewMat({{0, 0, 3, 4}})));
}

TEST(XMatViews, RefuseIndicesOutsideTheTarget)
{
    XMatD a = ViewSeq(3, 4);
    const XMatD before = a;
    // 13 is one past the 12 elements; 0 and -1 lie before the one-based start; NaN is refused as
    // well.
    for (const XMatD& idx : {ViewMat({{13}}), ViewMat({{0}}), ViewMat({{-1}}), ViewMat({{std::nan("")}})}) {
        SCOPED_TRACE(idx(0));
        EXPECT_XALGO_FAILS(a(idx), "Index exceeds matrix dimensions.");
    }
    // Column 5 of a 4-column matrix.
    EXPECT_XALGO_FAILS(a.AllRowsSubCol(ViewMat({{5}})), "Index exceeds matrix dimensions.");
    EXPECT_XALGO_FAILS(a.SubRowAllCols(ViewMat({{4}})), "Index exceeds matrix dimensions.");  // would spill into column 2

    MatRef<double> view = a(ViewMat({{11, 12}}));
    // Two indices with one value are refused rather than broadcast.
    EXPECT_XALGO_FAILS(view = XMatD(7.0), "Assigned matrix has fewer elements than the indexed view");
    a.resize(2, 2);  // the view now points past the target
    // The bounds are checked again at assignment against the current size, and 11 and 12 now lie
    // past 4 elements.
    EXPECT_XALGO_FAILS(view = ViewMat({{1, 2}}), "Index exceeds matrix dimensions.");
    const XMatD& ro = before;
    MatRef<double> readOnly = ro(ViewMat({{1}}));
    EXPECT_XALGO_FAILS(readOnly = XMatD(1.0), "Cannot assign to a read-only indexed view");
}

TEST(XMatViews, ComplexViews)
{
    XMatC c(2, 2);
    c << cd(1, 1), cd(2, 2), cd(3, 3), cd(4, 4);
    // The comma initializer fills row by row, so column 2 holds (2,2) and then (4,4).
    MatRef<cd> v = c.AllRowsSubCol(XMatD(2.0));
    EXPECT_EQ(v.values(0), cd(2, 2));
    v = XMatC(ViewMat({{9}, {8}}).cast<cd>());
    // Real values assigned through a complex view arrive with a zero imaginary part.
    EXPECT_EQ(c(0, 1), cd(9, 0));
    EXPECT_EQ(c(1, 1), cd(8, 0));
}

TEST(CubeValues, SizeSubtractionAndAccess)
{
    cube3d<double> a(2, 3, 4, 1.0), b(4, 3, 2, 0.25);
    // Construction sets both fixed marker values.
    EXPECT_EQ(a.marker1, -9999);
    EXPECT_EQ(a.marker2, -99999);
    // b holds the same 24 elements in another shape and is accepted. The result keeps a's sizes,
    // and element 23 is 1 - 0.25 = 0.75.
    const cube3d<double> d = a - b;
    EXPECT_EQ(d.size(1), 2u);
    EXPECT_EQ(d.size(2), 3u);
    EXPECT_EQ(d.size(3), 4u);
    EXPECT_EQ(d[23], 0.75);
    // 8 elements against 12 are refused.
    EXPECT_XALGO_FAILS(cube3d<double>(2, 2, 2) - cube3d<double>(2, 2, 3), "Matrix sizes are not aligned");
    // size() accepts only dimensions 1 to 3.
    EXPECT_XALGO_FAILS(a.size(0), "dim can be 1 to 3");
    EXPECT_XALGO_FAILS(a.size(4), "dim can be 1 to 3");

    cube3d<double> c(2, 3, 4);
    c(2, 1, 3) = 5;  // ((3-1)*3 + 0)*2 + 1
    EXPECT_EQ(c[13], 5);
    // The first dimension has size 2, so the one-based index 3 is refused.
    EXPECT_XALGO_FAILS(c(3, 1, 1), "Index exceeds matrix dimensions.");
    // A zero dimension makes the cube empty even with a fill value.
    EXPECT_TRUE(cube3d<double>(2, 0, 5, 7.0).empty());

    cube3d<bool> mask(2, 2, 2, false);
    mask(2, 2, 2) = true;
    // (2,2,2) is the last of 8 elements, at zero-based linear index 7.
    EXPECT_TRUE(mask[7]);
    mask.resize(2, 2, 3);  // keeps the elements, new ones false
    EXPECT_TRUE(mask(2, 2, 2));
    EXPECT_FALSE(mask(2, 2, 3));
}

TEST(CellArrayValues, AccessGrowsTheList)
{
    CellArray<double> cells;
    // One-based access past the end grows the list to 3 entries, and new entries are 0.
    cells(3) = 4.0;
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], 0.0);
    EXPECT_EQ(cells[2], 4.0);
    // Growing the list leaves rows at 0.
    EXPECT_EQ(cells.rows, 0u);
    // Index 0 lies before the one-based start.
    EXPECT_XALGO_FAILS(cells(0), "Index exceeds matrix dimensions.");
}

TEST(Matrix3D, ElementAccessByLayout)
{
    // The last argument selects the layout, and the indices are zero-based. With 1, the element
    // (1,0,2) lands at 1 + 2*(0 + 3*2) = 13. With 0, it lands at 2 + 4*(0 + 3*1) = 14.
    Korvat::Matrix3D<double> first(2, 3, 4, 1), last(2, 3, 4, 0);
    first(1, 0, 2) = 1.0;
    last(1, 0, 2) = 1.0;
    EXPECT_EQ(first.Data()[13], 1.0);
    EXPECT_EQ(last.Data()[14], 1.0);
    try {
        // Index 2 exceeds the first size of 2. This class throws std::runtime_error, not bare
        // text.
        first(2, 0, 0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Out of boundaries");
    }
    Korvat::Matrix3D<double> other;
    EXPECT_THROW(other = std::move(last), std::runtime_error);  // layouts differ
    // A move between equal layouts succeeds and leaves the source with Size1 0.
    other = std::move(first);
    EXPECT_EQ(other.Size1(), 2u);
    EXPECT_EQ(first.Size1(), 0u);
}
