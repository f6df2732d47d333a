/*
 * Tests the Linux mutex and thread wrappers. One shared helper checks that both the plain and the
 * named mutex can be re-locked by their owner and that they serialise four worker threads. OsError
 * is checked as a std::exception with a formatted message. Thread is driven through a Job record,
 * whose gate event or kill flag lets each test decide when the thread function may finish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "Core/xCore/xCore.Linux/Mutex.h"
#include "Core/xCore/xCore.Linux/NamedMutex.h"
#include "Core/xCore/xCore.Linux/OsError.h"
#include "Core/xCore/xCore.Linux/Thread.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

// Works for any type whose lock(), lock(timeout) and unlock() return 0 on success. Both unlocks
// are needed: a lock still held here would stop every worker thread below from ever acquiring the
// mutex.
template <class M>
void ExpectRecursiveAndExclusive(M& mutex)
{
    EXPECT_EQ(mutex.lock(), 0);
    EXPECT_EQ(mutex.lock(5), 0);  // the same thread again
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_EQ(mutex.unlock(), 0);

    // counter is a plain long, so two overlapping increments would lose an update and leave the
    // total below 4 x 20000 = 80000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                mutex.lock();
                ++counter;
                mutex.unlock();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

// Shared between a test and its thread function. gate is what WaitForGate blocks on. self is
// published only after the Thread exists, and ran records that the function reached its end.
struct Job {
    Event* gate = nullptr;
    std::atomic<Thread*> self{nullptr};
    std::atomic<bool> ran{false};
};

uint32_t WaitForGate(void* data)
{
    auto* job = static_cast<Job*>(data);
    job->gate->Wait(0);
    job->ran = true;
    return 0;
}

uint32_t RunUntilKilled(void* data)
{
    auto* job = static_cast<Job*>(data);
    Thread* self = nullptr;
    // Polls until the test has stored the Thread pointer and a kill was requested on it; self is
    // atomic because the thread may start before the test assigns it.
    while (!(self = job->self.load()) || !self->IsKillRequested())
        std::this_thread::yield();
    job->ran = true;
    return 0;
}

}  // namespace

TEST(Mutex, IsRecursiveAndExcludesOtherThreads)
{
    Mutex mutex;
    ExpectRecursiveAndExclusive(mutex);
    NamedMutex named("device-lock");
    ExpectRecursiveAndExclusive(named);
}

TEST(Mutex, CreationFailureIsAStandardException)
{
    const OsError error("pthread_mutex_init", ENOMEM);
    const std::exception& asStd = error;
    EXPECT_EQ(std::string(asStd.what()), "pthread_mutex_init returns " + std::to_string(ENOMEM));
    EXPECT_EQ(error.Error(), ENOMEM);
}

TEST(Thread, JoinWaitsForTheFunctionAndJoinsOnce)
{
    Event gate;
    Job job;
    job.gate = &gate;
    Thread thread(&WaitForGate, &job);

    // Still running: the time-out raises and the thread stays joinable.
    try {
        // With the gate still closed, a 1 ms join cannot succeed; the code and reason of the
        // raised XException are compared exactly.
        thread.Join(1);
        FAIL() << "no exception";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0xE0059);
        EXPECT_EQ(e.Reason(), -2);
    }
    EXPECT_FALSE(job.ran.load());

    gate.Set();
    EXPECT_EQ(thread.Join(0), 0);
    EXPECT_TRUE(job.ran.load());
    EXPECT_EQ(thread.Join(0), 0);  // already joined: nothing left to wait for
}

TEST(Thread, KillEndsACooperativeFunctionAndJoinsIt)
{
    Job job;
    Thread thread(&RunUntilKilled, &job);
    // self is set only after construction, which RunUntilKilled tolerates by polling; ran is
    // already true once Kill() returns, so Kill waits for the function to end.
    job.self = &thread;
    thread.Kill();
    EXPECT_TRUE(job.ran.load());
    EXPECT_TRUE(thread.IsKillRequested());
}

TEST(Thread, DestructionJoinsARunningThread)
{
    Job job;
    {
        Thread thread(&RunUntilKilled, &job);
        job.self = &thread;
    }
    EXPECT_TRUE(job.ran.load());
}
