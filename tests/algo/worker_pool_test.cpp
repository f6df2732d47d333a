/*
 * Tests WorkerPool and its use in delay-and-sum imaging. Run(count, task) calls the task once for
 * each index from 0 to count-1. Pool threads are created only as runs need them and are kept for
 * later runs. A task's exception reaches the caller only after every index has run, and several
 * caller threads can share one pool. The last test checks that frames sharing one FrameWorkspace
 * reuse its pool and match the single-worker image exactly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/Algo/Source/WorkerPool.h"
#include "algo/pipeline_fixture.h"

namespace Xalgo {
namespace {

TEST(WorkerPool, RunsEveryIndexOnceAndKeepsItsThreadsAcrossRuns)
{
    WorkerPool pool;
    // A new pool starts with no threads.
    EXPECT_EQ(pool.Threads(), 0u);
    // The counts rise and fall, and the largest is 7.
    for (unsigned count : {1u, 4u, 2u, 4u, 7u, 3u}) {
        SCOPED_TRACE(count);
        // Atomic counters, since indices run on several threads at once.
        std::vector<std::atomic<int>> seen(count);
        pool.Run(count, [&](unsigned i) { seen[i].fetch_add(1); });
        for (unsigned i = 0; i < count; ++i)
            EXPECT_EQ(seen[i].load(), 1) << i;
    }
    // The caller takes a share: never more threads than the largest run
    // less one.
    EXPECT_EQ(pool.Threads(), 6u);
}

TEST(WorkerPool, RaisesTheFirstFailureAfterEveryCallAndStaysUsable)
{
    WorkerPool pool;
    std::atomic<int> ran{0};
    try {
        pool.Run(6, [&](unsigned i) {
            ran.fetch_add(1);
            // Three of the six indices throw, so only the message prefix is checked, not which
            // index won.
            if (i % 2 == 1)
                throw std::runtime_error("index " + std::to_string(i));
        });
        ADD_FAILURE() << "nothing was raised";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("index ", 0), 0u);
    }
    // A throwing index does not stop the others.
    EXPECT_EQ(ran.load(), 6);
    ran = 0;
    // The pool stays usable after a failed run.
    pool.Run(6, [&](unsigned) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 6);
}

TEST(WorkerPool, CallersOnSeveralThreadsTakeTurns)
{
    WorkerPool pool;
    constexpr unsigned kCount = 5, kRounds = 200;
    // Each caller writes only its own row, and each index only its own cell, so plain ints
    // suffice.
    std::vector<std::vector<int>> sums(3, std::vector<int>(kCount, 0));
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < sums.size(); ++c)
        callers.emplace_back([&, c] {
            for (unsigned round = 0; round < kRounds; ++round)
                pool.Run(kCount, [&](unsigned i) { sums[c][i] += 1; });
        });
    for (std::thread& t : callers)
        t.join();
    for (const auto& s : sums)
        EXPECT_EQ(s, std::vector<int>(kCount, static_cast<int>(kRounds)));
    // The largest run is 5, so there are 4 threads.
    EXPECT_EQ(pool.Threads(), kCount - 1);
}

TEST(DelayAndSum, TheFramesOfASessionShareItsThreadsAndImageAsAlone)
{
    PipelineTest::Scene scene(8, 20, 20, 25);
    scene.Prepare();
    SetDasWorkerCount(1);
    // The single-worker image serves as the reference.
    const CubeC alone = scene.Image();
    SetDasWorkerCount(4);
    FrameWorkspace workspace;
    for (int frame = 0; frame < 3; ++frame) {
        const CubeC image =
            std::get<0>(Model_AlgDAS(scene.S, scene.freqs, scene.cfg, scene.data, scene.constants, 0.0, workspace))[0];
        // Exact equality, with no tolerance.
        EXPECT_TRUE(image == alone) << frame;
        // Four workers mean the caller plus 3 pool threads, and the same 3 are kept across frames.
        EXPECT_EQ(workspace.pool.Threads(), 3u) << frame;
    }
    // The worker count is a global setting, so it is restored for later tests.
    SetDasWorkerCount(0);
}

}  // namespace
}  // namespace Xalgo
