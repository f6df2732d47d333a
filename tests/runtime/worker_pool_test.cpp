// The engine's worker pool: every item once, failures raised to the caller,
// the same threads from job to job, and jobs that cannot use the workers run
// on their caller.

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Algorithms/Runtime/WorkerPool.h"

namespace {

TEST(WorkerPool, RunsEveryItemOnceForEveryCount)
{
    WorkerPool pool(4);
    for (std::size_t count : {0u, 1u, 2u, 3u, 4u, 5u, 17u, 1000u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> calls(count);
        pool.run(count, [&](std::size_t i) { calls[i].fetch_add(1); });
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(calls[i].load(), 1) << "item " << i;
    }
}

TEST(WorkerPool, KeepsItsThreadsFromJobToJob)
{
    WorkerPool pool(3);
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
    EXPECT_TRUE(seen.count(std::this_thread::get_id()) == 1);
}

TEST(WorkerPool, RaisesTheFirstFailureAfterTheJobEndsAndStaysUsable)
{
    WorkerPool pool(4);
    for (std::size_t failing : {0u, 7u, 99u}) {
        SCOPED_TRACE(failing);
        std::atomic<int> running{0}, after{0};
        try {
            pool.run(100, [&](std::size_t i) {
                running.fetch_add(1);
                if (i == failing)
                    throw std::runtime_error("item " + std::to_string(i));
                running.fetch_sub(1);
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "item " + std::to_string(failing));
        }
        // Nothing of the job still runs once run has returned.
        EXPECT_EQ(running.load(), 1);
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

TEST(WorkerPool, OneThreadRunsOnTheCaller)
{
    WorkerPool pool(1);
    EXPECT_EQ(pool.threads(), 1u);
    std::vector<std::thread::id> ids;
    pool.run(6, [&](std::size_t) { ids.push_back(std::this_thread::get_id()); });
    EXPECT_EQ(ids, std::vector<std::thread::id>(6, std::this_thread::get_id()));
    EXPECT_GE(WorkerPool::usableProcessors(), 1u);
}

} // namespace
