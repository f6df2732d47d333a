/*
 * Exercises SlotList, a fixed set of slots that one writer fills in turn while readers lock
 * finished slots by index. Each test drives the pool only through WriteLock/WriteUnlock and
 * ReadLock/ReadUnlock. It then checks which index the writer is handed, which readers the
 * minimum-free rule admits, and which misuse is refused with which exception text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Libraries/LibraryServices/SlotList.h"
#include "SlotPoolTestSupport.h"

namespace {

using Korvat::SlotList;
using SlotPoolTest::ExpectThrow;

struct Frame {
    std::vector<int> samples;
};

// Writes one frame into the next slot and returns the slot's index.
int Write(SlotList<Frame>& pool, int value, bool keep = false)
{
    // WriteLock yields the index and the element; with keep, WriteUnlock leaves the caller a read
    // lock on the slot, as the kept-write test shows.
    auto [index, frame] = pool.WriteLock();
    frame->samples.assign(4, value);
    pool.WriteUnlock(index, keep);
    return index;
}

TEST(SlotList, ConstructionNeedsMoreSlotsThanTheMinimumFree)
{
    // The table expects a pool only for the four first cases; (0, -1) shows that having more slots
    // than the minimum is not enough on its own.
    struct Case { int slots, minFree; bool ok; };
    for (const Case& c : {Case{3, 2, true}, Case{2, 1, true}, Case{2, 0, true}, Case{1, 0, true},
                          Case{3, 3, false}, Case{2, 2, false}, Case{2, 3, false},
                          Case{0, -1, false}, Case{-2, -5, false}}) {
        SCOPED_TRACE(testing::Message() << c.slots << " slots, " << c.minFree << " free");
        if (c.ok) {
            SlotList<Frame> pool(c.slots, c.minFree);
            EXPECT_EQ(pool.NumSlots(), c.slots);
        } else {
            ExpectThrow<std::runtime_error>([&] { SlotList<Frame> pool(c.slots, c.minFree); },
                                            "Incorrect number of slots");
        }
    }
}

TEST(SlotList, WriterTakesSlotsInIndexOrderThenTheOldestUnread)
{
    SlotList<Frame> pool(3, 0);
    EXPECT_EQ(Write(pool, 10), 0);
    EXPECT_EQ(Write(pool, 11), 1);
    EXPECT_EQ(Write(pool, 12), 2);
    EXPECT_EQ(Write(pool, 13), 0);  // written first

    // Slot 1 is now the oldest; a reader keeps it, so slot 2 goes next.
    EXPECT_EQ(pool.ReadLock(1)->samples, std::vector<int>(4, 11));
    // Slots 2 and 0 were written after slot 1, so with slot 1 under a reader the writer cycles
    // over those two.
    EXPECT_EQ(Write(pool, 14), 2);
    EXPECT_EQ(Write(pool, 15), 0);
    pool.ReadUnlock(1, false);
    // Once the reader leaves, slot 1 holds the oldest frame (11) and is taken next.
    EXPECT_EQ(Write(pool, 16), 1);
}

TEST(SlotList, WriteResetsTheElementAndKeepsOthers)
{
    SlotList<Frame> pool(2, 0);
    Write(pool, 7);
    auto [index, frame] = pool.WriteLock();
    EXPECT_EQ(index, 1);
    // The writer gets a freshly built element, not the old contents, while slot 0 keeps its four
    // 7s.
    EXPECT_TRUE(frame->samples.empty());
    pool.WriteUnlock(index, false);
    EXPECT_EQ(pool.ReadLock(0)->samples, std::vector<int>(4, 7));

    // Slot 0 is still read-locked from above, so the writer returns to slot 1.
    auto [again, reused] = pool.WriteLock();
    EXPECT_EQ(again, 1);
    EXPECT_TRUE(reused->samples.empty());
}

TEST(SlotList, TwoSlotsOneFree)
{
    SlotList<Frame> pool(2, 1);
    const int first = Write(pool, 1);
    pool.ReadLock(first);
    pool.ReadLock(first);  // further readers need no admission
    // Slot 0 is read and one slot must stay free, so the writer can only use slot 1, and admitting
    // a reader there is refused.
    const int second = Write(pool, 2);
    EXPECT_EQ(second, 1);
    ExpectThrow<std::runtime_error>([&] { pool.ReadLock(second); },
                                    "The read lock cannot be obtained");
    auto [next, frame] = pool.WriteLock();
    EXPECT_EQ(next, second);
    (void)frame;
}

TEST(SlotList, ThreeSlotsTwoFree)
{
    SlotList<Frame> pool(3, 2);
    const int a = Write(pool, 1);
    const int b = Write(pool, 2);
    pool.ReadLock(a);
    ExpectThrow<std::runtime_error>([&] { pool.ReadLock(b); }, "The read lock cannot be obtained");
    // The extra readers of a need no admission; the unlock with true then drops all six read locks
    // on it.
    for (int i = 0; i < 5; ++i) pool.ReadLock(a);
    pool.ReadUnlock(a, true);  // all of them at once
    pool.ReadLock(b);          // now admitted
}

TEST(SlotList, KeptWriteIgnoresTheMinimumAndCanExhaustThePool)
{
    SlotList<Frame> pool(3, 2);
    const int a = Write(pool, 1);
    pool.ReadLock(a);
    // The minimum is reached, yet each kept write takes a reader.
    const int b = Write(pool, 2, true);
    const int c = Write(pool, 3, true);
    EXPECT_NE(b, c);
    // a is held by its reader and b and c by the kept writes, so no slot remains.
    ExpectThrow<std::runtime_error>([&] { pool.WriteLock(); }, "No free slots");
    pool.ReadUnlock(b, false);
    EXPECT_EQ(Write(pool, 4), b);
}

TEST(SlotList, ReadLocksAloneExhaustAPoolWithoutMinimum)
{
    SlotList<Frame> pool(2, 0);
    pool.ReadLock(Write(pool, 1));
    pool.ReadLock(Write(pool, 2));
    ExpectThrow<std::runtime_error>([&] { pool.WriteLock(); }, "No free slots");
}

TEST(SlotList, MisuseIsRefusedAndChangesNothing)
{
    SlotList<Frame> pool(3, 0);
    auto [writing, frame] = pool.WriteLock();
    (void)frame;
    // Slot 0 is being written and slot 2 was never written, so neither is readable; each kind of
    // misuse has its own exception type and text.
    ExpectThrow<std::runtime_error>([&] { pool.WriteLock(); }, "Write lock is already taken");
    ExpectThrow<std::invalid_argument>([&] { pool.ReadLock(writing); }, "Invalid read lock slot id");
    ExpectThrow<std::invalid_argument>([&] { pool.ReadLock(2); }, "Invalid read lock slot id");
    ExpectThrow<std::runtime_error>([&] { pool.WriteUnlock(2, false); }, "Write lock can not be freed");
    for (int bad : {-1, 3}) {
        SCOPED_TRACE(bad);
        ExpectThrow<std::out_of_range>([&] { pool.WriteUnlock(bad, false); }, "Slot id is out of range");
        ExpectThrow<std::out_of_range>([&] { pool.ReadLock(bad); }, "Slot id is out of range");
        ExpectThrow<std::out_of_range>([&] { pool.ReadUnlock(bad, false); }, "Slot id is out of range");
    }
    pool.WriteUnlock(writing, false);
    ExpectThrow<std::runtime_error>([&] { pool.WriteUnlock(writing, false); },
                                    "Write lock can not be freed");

    // Releasing what nobody holds is accepted and leaves no debt behind.
    pool.ReadUnlock(writing, false);
    pool.ReadUnlock(1, true);
    // The never-written slots 1 and 2 come first, then slot 0, so the stray ReadUnlock calls left
    // no reader count behind.
    EXPECT_EQ(Write(pool, 5), 1);
    EXPECT_EQ(Write(pool, 6), 2);
    EXPECT_EQ(Write(pool, 7), writing);
}

struct Fragile {
    static inline bool failNext = false;
    static inline int alive = 0;
    Fragile()
    {
        if (failNext) {
            failNext = false;
            throw std::runtime_error("no memory for the frame");
        }
        ++alive;
    }
    ~Fragile() { --alive; }
};

// An element that cannot be rebuilt must not leave the pool stuck in a write
// nor let anyone read the destroyed element.
TEST(SlotList, FailedElementResetLeavesThePoolUsable)
{
    // Both statics persist across tests, so the count starts from zero here.
    Fragile::alive = 0;
    {
        SlotList<Fragile> pool(2, 0);
        EXPECT_EQ(Fragile::alive, 2);
        pool.WriteUnlock(pool.WriteLock().first, false);  // slot 0
        pool.WriteUnlock(pool.WriteLock().first, false);  // slot 1

        Fragile::failNext = true;
        // Both slots are written, so this write rebuilds slot 0; its old element is gone and the
        // new one failed, leaving one alive.
        ExpectThrow<std::runtime_error>([&] { pool.WriteLock(); }, "no memory for the frame");
        EXPECT_EQ(Fragile::alive, 1);
        ExpectThrow<std::invalid_argument>([&] { pool.ReadLock(0); }, "Invalid read lock slot id");
        pool.ReadLock(1);

        auto [index, element] = pool.WriteLock();  // not "already taken"
        // Slot 1 is read-locked, so the writer retries slot 0 and this time builds its element.
        EXPECT_EQ(index, 0);
        EXPECT_NE(element, nullptr);
        pool.WriteUnlock(index, false);
        pool.ReadLock(0);
        EXPECT_EQ(Fragile::alive, 2);
    }
    // Destroying the pool destroys every element.
    EXPECT_EQ(Fragile::alive, 0);
}

}  // namespace
