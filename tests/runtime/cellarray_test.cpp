/*
 * Exercises CellArray's 1-based call operator, which grows the array into a row, plus brace-list
 * and move assignment, the pointer-assignment guard and deletion by 1-based index. Each step
 * checks the rows and cols bookkeeping alongside the element count.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "Algorithms/Runtime/CellArray.h"
#include "Algorithms/Runtime/cube3d.h"
#include "StandInRecord.h"

TEST(CellArrayTest, GrowsToARowWhenIndexedPastTheEnd)
{
    CellArray<XMat<double>> cells;
    EXPECT_EQ(cells.rows, 1u);
    EXPECT_EQ(cells.cols, 0u);
    // Reading cells(3) grows to three default entries and a 1 by 3 row.
    EXPECT_EQ(cells(3).size(), 0);
    EXPECT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells.cols, 3u);

    CellArray<double> shaped;
    shaped.resize(6);
    shaped.rows = 2;
    shaped.cols = 3;
    shaped(2) = 4.0;
    EXPECT_EQ(shaped.rows, 2u);
    // Index 7 is past the six entries, so the 2 by 3 shape is replaced by a 1 by 7 row.
    shaped(7) = 1.0;
    EXPECT_EQ(shaped.rows, 1u);
    EXPECT_EQ(shaped.cols, 7u);

    CellArray<struct_standIn> recs;
    recs(2).Tag = "second";
    EXPECT_EQ(recs.size(), 2u);
    // [] is 0-based, so recs[1] is the entry recs(2) created.
    EXPECT_EQ(recs[1].Tag, "second");
    EXPECT_THROW(recs(0), MatlabError);
}

TEST(CellArrayTest, BraceListsMovesAndGuard)
{
    CellArray<cube3dD> cubes;
    cubes(5);
    cubes = {cube3dD(1, 1, 1), cube3dD(2, 2, 2)};
    EXPECT_EQ(cubes.size(), 2u);
    EXPECT_EQ(cubes.cols, 2u);
    cubes = {};
    EXPECT_EQ(cubes.cols, 0u);

    CellArray<std::string> texts = {"a", "b", "c"};
    CellArray<std::string> taken = std::move(texts);
    EXPECT_EQ(taken.size(), 3u);
    EXPECT_TRUE(texts.empty());
    // Moving empties the source but leaves its cols at 3.
    EXPECT_EQ(texts.cols, 3u);

    CellArray<std::string> other;
    // Assigning a pointer to itself is accepted; any other pointer throws and leaves the contents
    // unchanged.
    std::tie(taken) = std::make_tuple(&taken);
    EXPECT_EQ(taken.size(), 3u);
    try {
        taken = &other;
        FAIL();
    } catch (const MatlabError& e) {
        EXPECT_STREQ(e.what(), "Illegal pointer assignment of CellArray");
    }
    EXPECT_EQ(taken.size(), 3u);
}

TEST(CellArrayTest, DeletingEntriesClosesTheGap)
{
    CellArray<std::string> texts = {"a", "b", "c", "d", "e"};
    XMat<double> drop(1, 3);
    // Indexes are 1-based, and the repeated 4 removes "d" only once.
    drop << 4, 2, 4;
    texts.DeleteEntries(drop);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.end()), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(texts.cols, 3u);
    texts.DeleteEntry(1);
    EXPECT_EQ(texts[0], "c");
    EXPECT_EQ(texts.cols, 2u);
    // Only two entries remain, so index 3 throws.
    EXPECT_THROW(texts.DeleteEntry(3), MatlabError);
}
