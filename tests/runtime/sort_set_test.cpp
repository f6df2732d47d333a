/*
 * Checks the runtime's sort, set and equality helpers against expected matrices. Most cases match
 * Octave, and the comments mark where they do not. NaN cases need their own comparison, because
 * NaN never equals itself. Input data comes from the row, col, mat and colon builders.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <pthread.h>

#include "RuntimeTestData.h"

using namespace RuntimeTest;

namespace {
// A quiet NaN used to check where NaN ends up, since EXPECT_EQ cannot match NaN against NaN.
const double kSortNaN = std::nan("");

// Checks the shapes first, then walks both buffers in storage order. Two NaNs at the same position
// count as equal, which plain == would reject.
bool sameWithNaN(const XMat<double>& a, const XMat<double>& b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return false;
    for (Eigen::Index i = 0; i < a.size(); ++i)
        if (!(a.data()[i] == b.data()[i] || (std::isnan(a.data()[i]) && std::isnan(b.data()[i]))))
            return false;
    return true;
}
} // namespace

TEST(SortSetTest, SortInPlace)
{
    XMat<double> m = row({3, 1, 2});
    // The bounds are 0-based and inclusive, so 0 and 2 cover all three elements.
    sort(m, 0, 2);
    EXPECT_EQ(m, row({1, 2, 3}));
    m = row({3, 1, 2});
    // Only positions 1 and 2 take part. They already hold 1 and 2, so the 3 at position 0 stays
    // where it is.
    sort(m, 1, 2);
    EXPECT_EQ(m, row({3, 1, 2}));
    // Octave: sort([2 7 1 8])
    m = row({2, 7, 1, 8});
    sort(m, 0, 3);
    EXPECT_EQ(m, row({1, 2, 7, 8}));
    // NaN positions follow the partitioning, unlike Octave (NaN last).
    m = row({kSortNaN, 2, 1});
    // A NaN compares false with everything, so these expected orders record where the partitioning
    // happens to leave it.
    sort(m, 0, 2);
    EXPECT_TRUE(sameWithNaN(m, row({1, kSortNaN, 2})));
    m = row({2, kSortNaN, 1});
    sort(m, 0, 2);
    EXPECT_TRUE(sameWithNaN(m, row({1, 2, kSortNaN})));
}

TEST(SortSetTest, OrderedInputKeepsTheStackShallow)
{
    // Partitioning an ordered range peels one element per level; on a 64 KiB
    // stack this only completes when the recursion stays logarithmic.
    struct Job {
        // Holds 1 to 6000, so the sorts below see both a descending and an ascending run of that
        // length.
        XMat<double> data = colon(1, 6000);
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 64 * 1024 = 65536 bytes, far less than a deep recursion over 6000 elements would need.
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      XMat<double>& m = static_cast<Job*>(p)->data;
                      // Reversing gives 6000 down to 1. The first sort gets descending input, and
                      // the second gets input that is already ascending.
                      m.reverseInPlace();
                      sort(m, 0, static_cast<std::int32_t>(m.size() - 1));
                      sort(m, 0, static_cast<std::int32_t>(m.size() - 1));
                      return nullptr;
                  },
                  &job),
              0);
    // Joins before reading job.data, so the thread has finished with it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.data, colon(1, 6000));
}

TEST(SortSetTest, SortColumnsWithPositions)
{
    // Octave: [s, i] = sort([3 1; 1 2; 2 0])
    auto [v, p] = sort_mat_with_idx(mat(3, 2, {3, 1, 1, 2, 2, 0}));
    // mat lists its values row by row. Each column is sorted on its own, and p holds the 1-based
    // source row of each value. Column 1 {3,1,2} becomes {1,2,3} from rows {2,3,1}, and column 2
    // {1,2,0} becomes {0,1,2} from rows {3,1,2}.
    EXPECT_EQ(v, mat(3, 2, {1, 0, 2, 1, 3, 2}));
    EXPECT_EQ(p, mat(3, 2, {2, 3, 3, 1, 1, 2}));
    auto [vn, pn] = sort_mat_with_idx(col({kSortNaN, 2, kSortNaN, 1}));
    // Only the first two places are checked. The 1 comes from row 4 and the 2 from row 2, and the
    // NaN places are left unchecked.
    EXPECT_EQ(vn(1), 1.0);
    EXPECT_EQ(pn(1), 4.0);
    EXPECT_EQ(pn(2), 2.0);
}

TEST(SortSetTest, UniqueAndSets)
{
    // The result is sorted and keeps the row shape.
    EXPECT_EQ(unique(row({3, 1, 3})), row({1, 3}));
    // Octave: unique([3 1 3; 2 1 2])'
    EXPECT_EQ(unique(mat(2, 3, {3, 1, 3, 2, 1, 2})), col({1, 2, 3}));
    // Each NaN is kept as its own entry, after the numbers.
    EXPECT_TRUE(sameWithNaN(unique(row({kSortNaN, kSortNaN, 1})), row({1, kSortNaN, kSortNaN})));
    EXPECT_EQ(unique(A().transpose() * A()), col({-79, -7, 14, 62, 122}));
    EXPECT_EQ(unique(XMat<double>()).size(), 0);

    // Keeps a's order and repeats, unlike Octave's sorted set.
    EXPECT_EQ(setdiff(row({1, 2, 3, 4, 2}), row({4, 2})), row({1, 3}));
    // Elements of a that are not in b keep their order and their repeats.
    EXPECT_EQ(setdiff(row({3, 1, 3}), row({2})), row({3, 1, 3}));
    // Removing everything leaves a 1x0 row.
    XMat<double> none = setdiff(row({5, 6}), row({5, 6}));
    EXPECT_EQ(none.rows(), 1);
    EXPECT_EQ(none.cols(), 0);
    // A row and a column are refused together, even though both are vectors.
    EXPECT_EQ(errorOf([] { setdiff(row({1, 2}), col({1, 2})); }), "setdiff only works for vectors for now");

    // Octave: ismember([1 2; 3 4], [4 1])
    XMat<bool> in = ismember(mat(2, 2, {1, 2, 3, 4}), row({4, 1}));
    // The mask has the first argument's shape. With 1 and 4 in the set, the row-listed 2x2 gives
    // {1,0,0,1}.
    EXPECT_EQ(XMat<double>(in), mat(2, 2, {1, 0, 0, 1}));
    // NaN is never a member.
    XMat<bool> withNaN = ismember(mat(2, 2, {1, 2, kSortNaN, 4}), row({4, 1}));
    EXPECT_EQ(XMat<double>(withNaN), mat(2, 2, {1, 0, 0, 1}));

    // The first mask marks a's elements found in b, and the second marks b's elements found in a.
    auto [fa, fb] = ismember_local(row({5, 1, 2}), row({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fa, row({1, 1, 1}));
    EXPECT_EQ(fb, row({1, 1, 0, 0, 1, 0}));
    auto [ga, gb] = ismember_local(row({1, 2, 3, 4, 5, 6}), row({5, 9}));
    EXPECT_EQ(ga, row({0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(gb, row({1, 0}));

    // Two empty matrices of different shapes are not equal.
    EXPECT_FALSE(isequal(zeros(0, 3), zeros(3, 0)));
    // NaN is never equal, unlike Octave's isequaln.
    EXPECT_FALSE(isequal(row({1, kSortNaN}), row({1, kSortNaN})));
    EXPECT_TRUE(isequal(row({1, 2}), row({1, 2})));
    EXPECT_TRUE(isequal(zeros(0, 2), zeros(0, 2)));
}
