#include "Libraries/Infra/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using Korvat::Infra::Parallel::For;

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Runs the loop and returns the [begin, end) range each worker thread took,
// ordered by begin. Workers stay alive until the loop joins them, so thread
// ids are not reused within one call.
Ranges WorkerRanges(int first, int last, uint32_t minimum, uint32_t maximum, uint32_t factor)
{
    std::mutex m;
    std::map<std::thread::id, std::vector<int>> byThread;
    For(first, last,
        [&](int i) {
            std::lock_guard<std::mutex> lock(m);
            byThread[std::this_thread::get_id()].push_back(i);
        },
        minimum, maximum, factor);

    Ranges ranges;
    for (const auto& [id, indices] : byThread) {
        for (std::size_t k = 1; k < indices.size(); ++k)
            EXPECT_EQ(indices[k], indices[k - 1] + 1) << "a worker runs its range in order";
        ranges.emplace_back(indices.front(), indices.back() + 1);
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

}  // namespace

TEST(ParallelFor, RangeIsCutIntoRoundedChunksWithTheRestOnTheLastWorker)
{
    // minimum == maximum pins the worker count whatever the machine reports.
    struct Case { int first, last; uint32_t n, factor; Ranges want; };
    for (const Case& c : {
             Case{0, 100, 4, 1, {{0, 25}, {25, 50}, {50, 75}, {75, 100}}},
             Case{0, 10, 16, 1, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}},
             Case{0, 10, 8, 2, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}},
             // chunk = round(11 / 4) = 3: the fourth worker takes what is left
             Case{0, 10, 4, 1, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
             // chunk = round(11 / 3) = 4: the range runs out after three workers
             Case{0, 10, 3, 1, {{0, 4}, {4, 8}, {8, 10}}},
             Case{0, 9, 2, 1, {{0, 5}, {5, 9}}},
             // the count is applied after the maximum, so it may exceed it
             Case{0, 12, 2, 3, {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 12}}},
             Case{-5, 5, 1, 1, {{-5, 5}}},
             Case{3, 40, 1, 0, {{3, 40}}},
         }) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " n=" + std::to_string(c.n) +
                     " x" + std::to_string(c.factor));
        EXPECT_EQ(WorkerRanges(c.first, c.last, c.n, c.n, c.factor), c.want);
    }
}

TEST(ParallelFor, EmptyRangeCallsNothing)
{
    std::atomic<int> calls{0};
    For(5, 5, [&](int) { ++calls; }, 1, 1000, 2);
    For(7, 3, [&](int) { ++calls; }, 1, 1000, 2);
    EXPECT_EQ(calls.load(), 0);
}

TEST(ParallelFor, EveryIndexRunsOnceWithTheDefaultWorkerCount)
{
    for (int round = 0; round < 3; ++round) {
        std::vector<std::atomic<int>> hits(37);
        For(0, 37, [&](int i) { ++hits[static_cast<std::size_t>(i)]; }, 1, 1000, 2);
        for (std::size_t i = 0; i < hits.size(); ++i)
            EXPECT_EQ(hits[i].load(), 1) << i;
    }
}

TEST(ParallelFor, WorkerFailureIsRaisedOnTheCallerAfterAllWorkersFinished)
{
    std::atomic<int> done{0};
    try {
        For(0, 8,
            [&](int i) {
                if (i == 5)
                    throw std::out_of_range("chip 5 did not answer");
                ++done;
            },
            8, 8, 1);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "chip 5 did not answer");
    }
    // Every other worker ran to its end before the loop returned.
    EXPECT_EQ(done.load(), 7);
}

TEST(ParallelFor, FailureOnTheSingleWorkerStopsItsRange)
{
    std::vector<int> seen;
    EXPECT_THROW(For(0, 6,
                     [&](int i) {
                         seen.push_back(i);
                         if (i == 2)
                             throw std::runtime_error("stop");
                     },
                     1, 1, 1),
                 std::runtime_error);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}
