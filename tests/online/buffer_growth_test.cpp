// The measurement buffer growing by one slot a frame: records keep their
// contents, the row keeps room to grow into, and odd shapes grow as the matrix
// runtime grows them.

#include <gtest/gtest.h>

#include <string>

#include "Algorithms/Online/Driver/BufferSlots.h"

namespace {

struct_avgMeasurements& appendNumbered(XMat<struct_avgMeasurements>& b, int k)
{
    struct_avgMeasurements& s = BufferSlots::append(b);
    // Texts longer than the short-text buffer, so a record moved by its bytes would show.
    s.Tag = "slot number " + std::to_string(k) + " of a long session";
    s.SourceDir = std::to_string(k);
    s.FrameIndex = k;
    s.S_mat = XMat<std::complex<double>>(2, 3, std::complex<double>(k, -k));
    s.Coordinates.Location = XMat<double>(1, 3, static_cast<double>(k));
    return s;
}

void expectNumbered(const XMat<struct_avgMeasurements>& b, int n)
{
    ASSERT_EQ(b.rows(), 1);
    ASSERT_EQ(b.cols(), n);
    for (int k = 1; k <= n; ++k) {
        const struct_avgMeasurements& s = BufferSlots::slot(b, k);
        ASSERT_EQ(s.Tag, "slot number " + std::to_string(k) + " of a long session");
        ASSERT_EQ(s.SourceDir, std::to_string(k));
        ASSERT_EQ(s.FrameIndex, k);
        ASSERT_EQ(s.S_mat(1, 2), std::complex<double>(k, -k));
        ASSERT_EQ(s.Coordinates.Location(0, 2), k);
    }
}

TEST(BufferGrowth, AppendedSlotsKeepEveryRecord)
{
    XMat<struct_avgMeasurements> b;
    const int n = 1000;
    for (int k = 1; k <= n; ++k)
        appendNumbered(b, k);
    expectNumbered(b, n);

    // Copies, assignment and further growth of a copy leave the original alone.
    XMat<struct_avgMeasurements> copy = b;
    appendNumbered(copy, n + 1);
    expectNumbered(copy, n + 1);
    expectNumbered(b, n);
    b = copy;
    expectNumbered(b, n + 1);
    XMat<struct_avgMeasurements> moved = std::move(copy);
    appendNumbered(moved, n + 2);
    expectNumbered(moved, n + 2);
}

// Handing every stored record over to a new block on each append makes a
// frame's cost grow with the session; with room that doubles, a long session
// moves its records a dozen or so times in all.
TEST(BufferGrowth, ALongRowMovesItsRecordsOnlyWhenItsRoomRunsOut)
{
    XMat<struct_avgMeasurements> b;
    const int n = 5000;
    int moves = 0;
    for (int k = 1; k <= n; ++k) {
        const struct_avgMeasurements* before = b.data();
        appendNumbered(b, k);
        moves += k > 1 && b.data() != before;
    }
    expectNumbered(b, n);
    EXPECT_LE(moves, 14); // log2(5000) < 13

    // Shrinking by assignment or starting over gives the room back.
    b = XMat<struct_avgMeasurements>();
    EXPECT_EQ(b.size(), 0);
    appendNumbered(b, 1);
    expectNumbered(b, 1);
}

TEST(BufferGrowth, AppendedSlotIsADefaultRecord)
{
    XMat<struct_avgMeasurements> b;
    appendNumbered(b, 1);
    const struct_avgMeasurements& s = BufferSlots::append(b);
    EXPECT_EQ(b.cols(), 2);
    EXPECT_TRUE(s.Tag.empty());
    EXPECT_EQ(s.FrameIndex, 0);
    EXPECT_EQ(s.S_mat.size(), 0);
    EXPECT_EQ(s.Coordinates.Location.size(), 0);
}

TEST(BufferGrowth, OddShapesGrowAsTheMatrixRuntimeGrowsThem)
{
    XMat<struct_avgMeasurements> noRows(0, 3);
    BufferSlots::append(noRows).Tag = "new";
    ASSERT_EQ(noRows.rows(), 1);
    ASSERT_EQ(noRows.cols(), 4);
    EXPECT_EQ(noRows(4).Tag, "new");

    XMat<struct_avgMeasurements> emptyRow(1, 0);
    BufferSlots::append(emptyRow);
    EXPECT_EQ(emptyRow.cols(), 1);

    XMat<struct_avgMeasurements> column(2, 1);
    EXPECT_THROW(BufferSlots::append(column), MatlabError);
}

} // namespace
