// The worker pool: every item once, the same threads from job to job, every
// call made and the first failure raised to the caller, and jobs that cannot
// use the workers run on their caller.

#include "Libraries/Infra/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Korvat::Infra::WorkerPool;

TEST(WorkerPool, RunsEveryItemOnceAndStartsOnlyTheThreadsAJobNeeds)
{
    // bound is the thread count given to the pool; started is the number of worker threads it has
    // launched after the whole sequence of jobs.
    struct Case {
        unsigned bound;
        std::vector<std::size_t> counts;
        unsigned started;  // after every count has run
    };
    // The caller takes a share: a job of n items starts at most n - 1.
    for (const Case& c : {Case{4, {0, 1, 2, 3, 4, 5, 17, 1000}, 3}, Case{0, {1, 4, 2, 4, 7, 3}, 6}}) {
        SCOPED_TRACE(c.bound);
        WorkerPool pool(c.bound);
        EXPECT_EQ(pool.started(), 0u);
        for (std::size_t count : c.counts) {
            SCOPED_TRACE(count);
            std::vector<std::atomic<int>> calls(count);
            // Each slot counts its own calls, so a missed or repeated index shows up as a value
            // other than 1.
            pool.run(count, [&](std::size_t i) { calls[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(calls[i].load(), 1) << "item " << i;
        }
        EXPECT_EQ(pool.started(), c.started);
    }
}

TEST(WorkerPool, KeepsItsThreadsFromJobToJob)
{
    WorkerPool pool(3);
    // threads() counts the caller, so 3 means two worker threads.
    EXPECT_EQ(pool.threads(), 3u);
    std::mutex m;
    std::set<std::thread::id> seen;
    for (int job = 0; job < 50; ++job)
        pool.run(64, [&](std::size_t) {
            std::lock_guard<std::mutex> lock(m);
            seen.insert(std::this_thread::get_id());
        });
    // The caller and two workers at most, however many jobs ran.
    EXPECT_LE(seen.size(), 3u);
    // The calling thread always runs a share of the items.
    EXPECT_TRUE(seen.count(std::this_thread::get_id()) == 1);
}

TEST(WorkerPool, MakesEveryCallThenRaisesTheFirstFailureAndStaysUsable)
{
    struct Case {
        unsigned bound;
        std::size_t count;
        std::set<std::size_t> failing;
    };
    // Failures at the first, a middle and the last index, and several failures at once. Bound 1
    // means the caller alone. With several failures, any one of their messages may be the one
    // raised.
    for (const Case& c : {Case{4, 100, {0}}, Case{4, 100, {7}}, Case{4, 100, {99}}, Case{0, 6, {1, 3, 5}},
                          Case{1, 6, {1, 3, 5}}}) {
        SCOPED_TRACE(testing::Message() << c.bound << " " << c.count << " " << *c.failing.begin());
        WorkerPool pool(c.bound);
        std::atomic<int> calls{0}, running{0}, after{0};
        try {
            pool.run(c.count, [&](std::size_t i) {
                calls.fetch_add(1);
                running.fetch_add(1);
                if (c.failing.count(i) != 0)
                    throw std::runtime_error("item " + std::to_string(i));
                running.fetch_sub(1);
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            bool known = false;
            for (std::size_t i : c.failing)
                known = known || what == "item " + std::to_string(i);
            EXPECT_TRUE(known) << what;
        }
        // A failure does not stop the other items: every index is still called.
        EXPECT_EQ(calls.load(), static_cast<int>(c.count));
        // Nothing of the job still runs once run has returned.
        EXPECT_EQ(running.load(), static_cast<int>(c.failing.size()));
        // The pool accepts and completes a new job after a failed one.
        pool.run(10, [&](std::size_t) { after.fetch_add(1); });
        EXPECT_EQ(after.load(), 10);
    }
}

TEST(WorkerPool, NestedAndConcurrentJobsRunOnTheirCaller)
{
    WorkerPool pool(4);
    std::atomic<int> inner{0};
    pool.run(8, [&](std::size_t) {
        const std::thread::id self = std::this_thread::get_id();
        // A job started from inside an item runs entirely on that item's thread, so 8 outer items
        // × 5 inner items = 40 calls.
        pool.run(5, [&](std::size_t) {
            EXPECT_EQ(std::this_thread::get_id(), self);
            inner.fetch_add(1);
        });
    });
    EXPECT_EQ(inner.load(), 40);

    // Two callers at once: each job still runs every item once.
    std::vector<std::atomic<int>> a(500), b(500);
    std::thread other([&] {
        for (int k = 0; k < 20; ++k)
            pool.run(a.size() / 20, [&](std::size_t i) { a[k * 25 + i].fetch_add(1); });
    });
    for (int k = 0; k < 20; ++k)
        pool.run(b.size() / 20, [&](std::size_t i) { b[k * 25 + i].fetch_add(1); });
    other.join();
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].load(), 1);
        EXPECT_EQ(b[i].load(), 1);
    }
}

TEST(WorkerPool, CallersOnSeveralThreadsEachGetEveryItem)
{
    WorkerPool pool;
    constexpr unsigned kCount = 5, kRounds = 200;
    // Plain ints: within one job each index is touched by a single call, and each run returns
    // before that caller's next one starts.
    std::vector<std::vector<int>> sums(3, std::vector<int>(kCount, 0));
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < sums.size(); ++c)
        callers.emplace_back([&, c] {
            for (unsigned round = 0; round < kRounds; ++round)
                pool.run(kCount, [&](std::size_t i) { sums[c][i] += 1; });
        });
    for (std::thread& t : callers)
        t.join();
    for (const auto& s : sums)
        EXPECT_EQ(s, std::vector<int>(kCount, static_cast<int>(kRounds)));
    // Three callers running jobs at the same time still leave only the 4 workers that a 5-item job
    // uses.
    EXPECT_EQ(pool.started(), kCount - 1);
}

TEST(WorkerPool, OneThreadRunsOnTheCaller)
{
    WorkerPool pool(1);
    EXPECT_EQ(pool.threads(), 1u);
    std::vector<std::thread::id> ids;
    pool.run(6, [&](std::size_t) { ids.push_back(std::this_thread::get_id()); });
    // A pool of one thread runs every item on the caller and starts no worker.
    EXPECT_EQ(ids, std::vector<std::thread::id>(6, std::this_thread::get_id()));
    EXPECT_EQ(pool.started(), 0u);
    // At least one processor is always reported as usable.
    EXPECT_GE(WorkerPool::usableProcessors(), 1u);
}

}  // namespace
