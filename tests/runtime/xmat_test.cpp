/*
 * Tests XMat, an Eigen-based matrix that follows MATLAB conventions. A single index is 1-based and
 * can grow the matrix, while two integers keep Eigen's 0-based meaning. Index vectors return
 * MatRef views that can be read or assigned through. Record element types are counted to check
 * construction and destruction. Tuple assignment from a pointer is guarded. xmatRow and col build
 * the row and column inputs.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "Algorithms/Runtime/XMat.h"
#include "StandInRecord.h"

namespace {

// Builds a 1xN matrix by copying the list into its storage.
XMat<double> xmatRow(std::initializer_list<double> v)
{
    XMat<double> m(1, static_cast<Eigen::Index>(v.size()));
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

XMat<double> col(std::initializer_list<double> v)
{
    // Transposes the row to make a column.
    return xmatRow(v).transpose();
}

} // namespace

TEST(XMatTest, ConstructionForms)
{
    EXPECT_EQ(XMat<double>().size(), 0);
    EXPECT_EQ(XMat<double>(0, 0).rows(), 0);
    XMat<double> fives(2, 2, 5.0);
    EXPECT_TRUE((fives.array() == 5.0).all());
    // A scalar gives a 1x1 matrix, read back by linear index 1.
    XMat<double> one(3.5);
    ASSERT_EQ(one.rows(), 1);
    ASSERT_EQ(one.cols(), 1);
    EXPECT_EQ(one(1), 3.5);

    XMat<double> a = xmatRow({-1, 2});
    // The boolean comparison converts to a 0/1 double mask.
    XMat<double> mask = a.array() > 0.0;
    EXPECT_EQ(mask, xmatRow({0, 1}));

    XMat<std::complex<double>> z(std::complex<double>(1, 2));
    EXPECT_EQ(z(1), std::complex<double>(1, 2));
    // Other element-type changes are spelled out.
    XMat<float> f(xmatRow({1.5, 2.5}));
    EXPECT_EQ(f(2), 2.5f);
}

TEST(XMatTest, LinearAccessGrowsOnlyRows)
{
    // Even a read through the non-const single index grows the empty matrix to a 1x1 holding 0.
    XMat<double> empty;
    EXPECT_EQ(empty(1), 0.0);
    EXPECT_EQ(empty.rows(), 1);
    EXPECT_EQ(empty.cols(), 1);

    XMat<double> r = xmatRow({1, 2, 3});
    // Reading index 4 of a 1x3 row grows it to 1x4, and the new element is 0.
    r(4) = r(4);
    EXPECT_EQ(r, xmatRow({1, 2, 3, 0}));

    // On a column, linear indices walk down the rows, so reading index 2 changes nothing.
    XMat<double> c = col({1, 2, 3});
    EXPECT_EQ(c(2), 2.0);
    EXPECT_EQ(c.rows(), 3);
    EXPECT_EQ(c.cols(), 1);

    XMat<double> m(2, 3);
    // << fills row by row, but linear indices run down the columns. Index 1 is 1, index 2 is 4 and
    // index 3 is 2.
    m << 1, 2, 3, 4, 5, 6;
    EXPECT_EQ(m(3), 2.0); // element (1, 2)
    EXPECT_EQ(m(1, 0), 4.0); // two integers keep Eigen's 0-based meaning

    XMat<double> zeroRows(0, 2);
    // A 0x2 matrix indexed at 3 becomes 1x3.
    zeroRows(3) = 7;
    EXPECT_EQ(zeroRows.rows(), 1);
    EXPECT_EQ(zeroRows.cols(), 3);
    EXPECT_EQ(zeroRows(3), 7.0);
}

TEST(XMatTest, RecordMatricesConstructGrowAndDestroy)
{
    // liveCount counts existing struct_standIn records, so every construction and destruction
    // shows up in it.
    const int before = struct_standIn::liveCount;
    {
        // A 2x2 matrix constructs four records.
        XMat<struct_standIn> recs(2, 2);
        EXPECT_EQ(struct_standIn::liveCount, before + 4);
        XMat<struct_standIn> rowOfRecs;
        for (int k = 1; k <= 20; ++k) {
            // Each index past the end grows the row. The long tag makes each string own its
            // memory, which has to survive the row's reallocations.
            rowOfRecs(k).Tag = "a fairly long tag that leaves the small buffer " + std::to_string(k);
            rowOfRecs(k).Time = xmatRow({double(k)});
        }
        for (int k = 1; k <= 20; ++k) {
            EXPECT_EQ(rowOfRecs(k).Tag, "a fairly long tag that leaves the small buffer " + std::to_string(k));
            EXPECT_EQ(rowOfRecs(k).Time(1), k);
        }
        // A growing row's spare room holds no records.
        EXPECT_EQ(struct_standIn::liveCount, before + 4 + 20);
        XMat<struct_standIn> resized = rowOfRecs;
        // Going from twenty to three elements adds exactly three live records to the count, and
        // their tags are empty.
        resized.resize(1, 3);
        EXPECT_EQ(struct_standIn::liveCount, before + 4 + 20 + 3);
        EXPECT_TRUE(resized(3).Tag.empty());
        // Builds one record from an EmptyMatrix value.
        struct_standIn one(EmptyMatrix{});
        one.Tag = "x";
        // A single record becomes a 1x1 matrix.
        XMat<struct_standIn> single(one);
        EXPECT_EQ(single(1).Tag, "x");
        XMat<struct_standIn> copy = rowOfRecs;
        EXPECT_EQ(copy(20).Tag, rowOfRecs(20).Tag);
    }
    // Leaving the scope destroys every record made inside it.
    EXPECT_EQ(struct_standIn::liveCount, before);
}

TEST(XMatTest, ViewShapes)
{
    struct Case {
        XMat<double> m;
        XMat<double> idx;
        Eigen::Index rows, cols;
    };
    XMat<double> idx22(2, 2);
    idx22 << 1, 2, 3, 4;
    // A vector source keeps its own orientation whatever the index vector's shape is. A matrix
    // index, or a matrix source, gives the index's shape.
    for (const Case& c : {Case{xmatRow({10, 20, 30, 40, 50}), col({2, 4}), 1, 2},
                          Case{col({10, 20, 30, 40, 50}), xmatRow({2, 4}), 2, 1},
                          Case{xmatRow({10, 20, 30, 40, 50}), idx22, 2, 2},
                          Case{XMat<double>(3, 3, 1.0), xmatRow({2, 4}), 1, 2}}) {
        XMat<double> m = c.m;
        MatRef<double> v = m(c.idx);
        EXPECT_EQ(v.rows(), c.rows);
        EXPECT_EQ(v.cols(), c.cols);
    }
    const XMat<double> ro = xmatRow({10, 20, 30, 40, 50});
    // On a const matrix the view has no target. Unlike the non-const row case, it takes the column
    // shape of the index.
    MatRef<double> rv = ro(col({2, 4}));
    EXPECT_EQ(rv.rows(), 2);
    EXPECT_EQ(rv.cols(), 1);
    EXPECT_EQ(rv.target, nullptr);
    EXPECT_EQ(XMat<double>(rv), col({20, 40}));

    XMat<double> m = xmatRow({10, 20, 30});
    // An index of 2.7 truncates to 2 and picks 20.
    EXPECT_EQ(XMat<double>(m(xmatRow({2.7}))), xmatRow({20})); // truncation toward zero
    EXPECT_EQ(XMat<double>(m((xmatRow({1, 2}).array() + 1).matrix())), xmatRow({20, 30}));
}

TEST(XMatTest, AssignThroughViews)
{
    XMat<double> m = xmatRow({1, 2, 3, 4, 5});
    // A scalar is written to each indexed place.
    m(xmatRow({1, 3, 5})) = XMat<double>(7.0);
    EXPECT_EQ(m, xmatRow({7, 2, 7, 4, 7}));
    // Index 2 appears twice, and the later value 9 wins.
    m(xmatRow({2, 2})) = xmatRow({8, 9});
    EXPECT_EQ(m, xmatRow({7, 9, 7, 4, 7}));
    // An empty index assigns nothing, even with two values offered.
    m(XMat<double>(1, 0)) = xmatRow({1, 2});
    EXPECT_EQ(m, xmatRow({7, 9, 7, 4, 7}));

    XMat<double> src = xmatRow({100, 200, 300});
    // Reads src at 3 and 1, then writes 300 to place 4 and 100 to place 5.
    m(xmatRow({4, 5})) = src(xmatRow({3, 1}));
    EXPECT_EQ(m, xmatRow({7, 9, 7, 300, 100}));

    // Three targets and two values raise MatlabError.
    EXPECT_THROW(m(xmatRow({1, 2, 3})) = xmatRow({1, 2}), MatlabError);
}

TEST(XMatTest, RowAndColumnViews)
{
    XMat<double> m(3, 3);
    m << 1, 2, 3, 4, 5, 6, 7, 8, 9;
    // Here the size_t column is 1-based. Rows 3 and 1 of column 2 give 8 and 2.
    EXPECT_EQ(XMat<double>(m(xmatRow({3, 1}), std::size_t(2))), col({8, 2}));
    // Rows {1,3} crossed with columns {3,2} give 3,2 on the first row and 9,8 on the second.
    XMat<double> two = m(xmatRow({1, 3}), xmatRow({3, 2}));
    XMat<double> want(2, 2);
    want << 3, 2, 9, 8;
    EXPECT_EQ(two, want);

    // Row 2 in 1-based terms is Eigen's row(1).
    m.SubRowAllCols(xmatRow({2})) = XMat<double>(0.0);
    EXPECT_EQ(m.row(1).sum(), 0.0);
    m.AllRowsSubCol(xmatRow({3})) = col({-1, -2, -3});
    EXPECT_EQ(XMat<double>(m.col(2)), col({-1, -2, -3}));

    const XMat<double> ro = m;
    // The const form returns a copy of rows 3 and 1. Row 3 reads 7, 8, -3 after the column write
    // above.
    XMat<double> rows = ro.SubRowAllCols(col({3, 1}));
    EXPECT_EQ(rows.rows(), 2);
    EXPECT_EQ(XMat<double>(rows.row(0)), xmatRow({7, 8, -3}));

    // A 2x2 index is not a vector, and each error names the offending argument.
    XMat<double> bad(2, 2, 1.0);
    const char* refVec = "operator()(const MatrixBase<U>& refVec, size_t idx) const : refVec must be a vector!";
    try {
        (void)m(bad, std::size_t(1));
        FAIL();
    } catch (const MatlabError& e) {
        EXPECT_STREQ(e.what(), refVec);
    }
    try {
        (void)m(bad, bad);
        FAIL();
    } catch (const MatlabError& e) {
        EXPECT_STREQ(e.what(), "operator()(const MatrixBase<U>& refVec1, const MatrixBase<U>& refVec2): refVec1 must be a vector!");
    }
    try {
        (void)m(xmatRow({1}), bad);
        FAIL();
    } catch (const MatlabError& e) {
        EXPECT_STREQ(e.what(), "operator()(const MatrixBase<U>& refVec1, const MatrixBase<U>& refVec2): refVec2 must be a vector!");
    }
    EXPECT_THROW(m.SubRowAllCols(bad), MatlabError);
}

TEST(XMatTest, PointerAssignmentGuardInTuples)
{
    XMat<double> a, b = xmatRow({1, 2});
    XMat<double> other;
    // Assigning b a pointer to itself leaves it unchanged.
    std::tie(a, b) = std::make_tuple(xmatRow({5}), &b);
    EXPECT_EQ(a, xmatRow({5}));
    EXPECT_EQ(b, xmatRow({1, 2}));
    a = XMat<double>();
    try {
        // The first element of the tuple is assigned before the foreign pointer throws, so a
        // already holds 6.
        std::tie(a, b) = std::make_tuple(xmatRow({6}), &other);
        FAIL();
    } catch (const MatlabError& e) {
        EXPECT_STREQ(e.what(), "Illegal pointer assignment of XMat");
    }
    EXPECT_EQ(a, xmatRow({6}));

    // A literal 0 is the number, not a null pointer.
    a = 0;
    EXPECT_EQ(a, xmatRow({0}));
    const XMat<double>* self = &a;
    // A pointer to the matrix itself is accepted and leaves its value as it was.
    a = self;
    EXPECT_EQ(a, xmatRow({0}));
}
