/*
 * Tests the event's rules. A Set is held until a single wait takes it, Clear drops a pending Set,
 * and one Set releases every thread already waiting. WaitAll needs every event, and WaitAny
 * reports which one fired. Timeouts arrive as an XException, whose fields ExpectTimeout checks.
 */
#include "Core/xCore/xCore.Linux/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Libraries/ProjectUtils/XException.h"

namespace {

// The error code ExpectTimeout requires of a timed-out wait.
constexpr ErrorsList kWaitEventFailed = 0xE0059;

// Runs `wait` and returns the XException it raised; fails the test if none.
template <class Fn>
XException CaptureRaise(Fn wait)
{
    try {
        wait();
    } catch (const XException& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    // Reached only after ADD_FAILURE; the blank exception lets the caller's checks run and fail
    // too.
    return XException(0, "", 0, "", 0, "", "", "", 0);
}

void ExpectTimeout(const XException& e, const char* function)
{
    EXPECT_EQ(e.Code(), kWaitEventFailed);
    EXPECT_EQ(e.Description(), "WaitEvent failed");
    EXPECT_EQ(e.Reason(), -2);
    EXPECT_EQ(e.Function(), function);
    EXPECT_EQ(e.Severity(), 1);
}

void WaitUntilWaiting(Event& event, int count)
{
    // Without this, Set could run before all threads block, and threads arriving after it would
    // not be released.
    while (event.Waiters() < count)
        std::this_thread::yield();
}

}  // namespace

TEST(Event, ASetIsRememberedForOneWaitOnly)
{
    Event e;
    EXPECT_EQ(e.Set(), 0);
    EXPECT_EQ(e.Set(), 0);
    // Two Sets leave one pending signal, so the first Wait returns 0 and the next times out.
    EXPECT_EQ(e.Wait(100), 0);
    ExpectTimeout(CaptureRaise([&] { e.Wait(1); }), "Wait");
}

TEST(Event, ClearUndoesAPendingSet)
{
    Event e;
    e.Set();
    EXPECT_EQ(e.Clear(), 0);
    ExpectTimeout(CaptureRaise([&] { e.Wait(1); }), "Wait");
}

TEST(Event, OneSetReleasesEveryThreadWaitingAtThatMoment)
{
    // A zero limit and a long one must both block until the Set, since WaitUntilWaiting sees all
    // four threads waiting first.
    for (int ms : {0, 600000}) {
        SCOPED_TRACE(ms);
        Event e;
        constexpr int kWaiters = 4;
        std::atomic<int> released{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kWaiters; ++i)
            threads.emplace_back([&] {
                if (e.Wait(ms) == 0)
                    ++released;
            });
        WaitUntilWaiting(e, kWaiters);
        e.Set();
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(released.load(), kWaiters);
        // Every released waiter left the event not set.
        ExpectTimeout(CaptureRaise([&] { e.Wait(1); }), "Wait");
    }
}

TEST(Event, WaitAllWaitsForEveryEvent)
{
    EXPECT_EQ(Event::WaitAll({}, 5), 0);

    Event a, b;
    a.Set();
    b.Set();
    // WaitAll consumes both Sets, so a later Wait on a times out.
    EXPECT_EQ(Event::WaitAll({&a, &b}, 1000), 0);
    ExpectTimeout(CaptureRaise([&] { a.Wait(1); }), "Wait");

    a.Set();
    ExpectTimeout(CaptureRaise([&] { Event::WaitAll({&a, &b}, 1); }), "Wait");
}

TEST(Event, WaitAllWithoutLimitDoesNotTimeOutOnLaterEvents)
{
    Event a, b;
    b.Set();
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = Event::WaitAll({&a, &b}, 0); });
    // A limit of 0 would have timed out at once instead of waiting for a.
    WaitUntilWaiting(a, 1);
    a.Set();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(Event, WaitAnyReturnsThePositionOfASetEvent)
{
    Event a, b, c;
    c.Set();
    // Positions are 0-based in list order, so c, the third, gives 2.
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), 2);
    b.Set();
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 1000), 1);
    // c was consumed by the first call.
    ExpectTimeout(CaptureRaise([&] { Event::WaitAny({&a, &b, &c}, 0); }), "WaitAny");
}

TEST(Event, WaitAnyOverNothingTimesOut)
{
    ExpectTimeout(CaptureRaise([] { Event::WaitAny({}, 0); }), "WaitAny");
    ExpectTimeout(CaptureRaise([] { Event::WaitAny({}, 2); }), "WaitAny");
}
