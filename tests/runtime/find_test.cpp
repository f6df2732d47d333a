/*
 * Tests find, the runtime's search for nonzero or true elements, together with the index-list
 * builders GetIndicesRows and GetIndicesCols. Positions are 1-based and column-major. The result
 * shape depends on the input: a row gives a row, while a column, a matrix or a cube gives a
 * column. It also depends on the mode, and on whether anything was found.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RuntimeTestData.h"

using namespace RuntimeTest;

TEST(FindTest, PositionsAndShapes)
{
    EXPECT_EQ(find(row({0, 3, 0, 5})), row({2, 4}));
    EXPECT_EQ(find(col({0, 3, 0, 5})), col({2, 4}));
    // [0 1; 1 0] is stored as 0, 1, 1, 0, so the hits are at positions 2 and 3. NaN counts as
    // nonzero.
    EXPECT_EQ(find(mat(2, 2, {0, 1, 1, 0})), col({2, 3}));
    EXPECT_EQ(find(row({std::nan(""), 0})), row({1}));
    // Unlike Octave (1 x 0), nothing found is 0 x 0 whatever the shape.
    XMat<double> none = find(row({0, 0, 0}));
    EXPECT_EQ(none.rows(), 0);
    EXPECT_EQ(none.cols(), 0);
    // A count keeps only the first hits; a count of 0 still returns one position.
    EXPECT_EQ(find(row({5, 6, 7}), 2), row({1, 2}));
    EXPECT_EQ(find(row({5, 6, 7}), 0), row({1}));

    XMat<double> a = A();
    EXPECT_EQ(find(a.array() > 4.0), col({5, 6}));
    EXPECT_EQ(find((a.array() >= 1.0) && (a.array() <= 3.0)), col({1, 2, 3}));
    XMat<bool> mask = a.array() < 0.0;
    EXPECT_EQ(find(!mask.array()), col({1, 2, 3, 5, 6, 7}));
    // Transposing changes the traversal to A's row order, 3, -1, 4, 1, 5, -9, 2, 6, -5, so the
    // negatives fall at 2, 6 and 9.
    EXPECT_EQ(find(mask.transpose()), col({2, 6, 9}));
    EXPECT_EQ(find(row({1, 2, 1, 1}).array() == 1.0, 2), row({1, 3}));
}

TEST(FindTest, Modes)
{
    XMat<double> x = row({1, 0, 1, 1});
    // "last" always gives a column, unlike Octave.
    EXPECT_EQ(find(x.array() > 0.0, 2, "last"), col({3, 4}));
    EXPECT_EQ(find(row({0, 2, 3}).array() > 0.0, 1, "first"), row({2}));
    XMat<double> none = find(row({1, 2}).array() > 5.0, 1, "last");
    EXPECT_EQ(none.rows(), 0);
    EXPECT_EQ(none.cols(), 1);
    // A fractional count is treated differently by the two modes: 1.5 yields one hit with "first"
    // but two with "last". The mode name is case-sensitive.
    EXPECT_EQ(find(x.array() > 0.0, 1.5, "first").size(), 1);
    EXPECT_EQ(find(x.array() > 0.0, 1.5, "last").size(), 2);
    EXPECT_EQ(errorOf([&] { find(x.array() > 0.0, 1, "First"); }), "Invalid mode in find");
}

TEST(FindTest, CubeMasks)
{
    cube3dU8 c(2, 2, 2);
    c[1] = 1;
    c[4] = 7;
    // Any nonzero byte counts as a hit, and an empty search over a cube gives 0 x 1.
    EXPECT_EQ(find(c), col({2, 5}));
    XMat<double> none = find(cube3dU8(2, 2, 2));
    EXPECT_EQ(none.rows(), 0);
    EXPECT_EQ(none.cols(), 1);
}

TEST(FindTest, IndexListBuilders)
{
    std::vector<unsigned long> idx(20, 99);
    // The builders overwrite idx rather than appending to it. Rows 2 and 3 of a row length of 4
    // give the 1-based blocks 5 to 8 and 9 to 12.
    GetIndicesRows(row({2, 3}), idx, 4);
    EXPECT_EQ(idx, (std::vector<unsigned long>{5, 6, 7, 8, 9, 10, 11, 12}));
    // For each of 3 rows r (from 0), the listed columns 2 and 4 give r * 5 + column: 2, 4, 7, 9,
    // 12, 14.
    GetIndicesCols(col({2, 4}), idx, 5, 3);
    EXPECT_EQ(idx, (std::vector<unsigned long>{2, 4, 7, 9, 12, 14}));
    XMat<double> rows = row({1, 2});
    // A boolean mask is read as column numbers, true as 1 and false as 0, so each row gives r * 5
    // + 1 and then r * 5 + 0.
    GetIndicesCols(rows.array() <= 1.0, idx, 5, 2);
    EXPECT_EQ(idx, (std::vector<unsigned long>{1, 0, 6, 5}));

    const std::string text = "Column reference matrix must be a vector!";
    for (const XMat<double>& bad : {XMat<double>(2, 2, 1.0), XMat<double>()}) {
        EXPECT_EQ(errorOf([&] { GetIndicesRows(bad, idx, 4); }), text);
        EXPECT_EQ(errorOf([&] { GetIndicesCols(bad, idx, 4, 4); }), text);
    }
    // A 2 x 2 matrix and a 0 x 0 matrix are both refused, but a 1 x 0 vector gives an empty list.
    GetIndicesRows(XMat<double>(1, 0), idx, 4);
    EXPECT_TRUE(idx.empty());
}
