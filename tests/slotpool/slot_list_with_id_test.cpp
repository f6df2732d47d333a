/*
 * Tests SlotListWithId, which pairs each SlotList slot with an id from an IIdGenerator and acts as
 * owner of the ids it issues. Readers and the writer address slots by SlotId. The pool refuses ids
 * that no longer name their slot or that carry another owner, and an id can lock and unlock itself
 * through its owner. The tests cover id issue, ids going stale on rewrite, clean(), generator
 * failures and how issued ids keep the pool alive.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Libraries/LibraryServices/SlotListWithId.h"
#include "SlotPoolTestSupport.h"

namespace {

using Korvat::SlotId;
using Korvat::SlotListWithId;
using SlotPoolTest::CountingIdGenerator;
using SlotPoolTest::ExpectThrow;

struct Result {
    int frame = -1;
};
using Pool = SlotListWithId<Result>;

// Each pool gets its own counting generator, so ids restart at firstId per pool; shared ownership
// is needed because WriteLock throws bad_weak_ptr otherwise.
std::shared_ptr<Pool> MakePool(int slots, int minFree, int32_t firstId = 0)
{
    return std::make_shared<Pool>(std::make_shared<CountingIdGenerator>(firstId), slots, minFree,
                                  "Tracker");
}

SlotId Write(Pool& pool, int frame, bool keep = false)
{
    auto [id, result] = pool.WriteLock();
    result->frame = frame;
    pool.WriteUnlock(id, keep);
    return id;
}

TEST(SlotListWithId, IdsComeFromTheGeneratorAndNameThePool)
{
    auto pool = MakePool(3, 2, 100);
    EXPECT_EQ(pool->GetOwnerInfo(), "Tracker");
    const SlotId a = Write(*pool, 1);
    const SlotId b = Write(*pool, 2);
    EXPECT_EQ(a.Value(), 100);
    EXPECT_EQ(b.Value(), 101);
    // The owner stored in each id is the pool itself, seen through its IIdOwner base.
    EXPECT_EQ(a.GetOwner().get(), static_cast<Korvat::IIdOwner*>(pool.get()));

    EXPECT_EQ(pool->ReadLock(b)->frame, 2);
    pool->ReadUnlock(b, false);

    // Through the id itself, as a typed handle elsewhere would.
    b.Lock();
    // Lock and TryLock each take a read lock through the owner, so two Unlock calls release the
    // slot.
    EXPECT_TRUE(b.GetOwner()->TryLock(b));
    b.Unlock();
    b.Unlock();

    // A new generator applies from the next write: ids continue at 7, not 102.
    pool->SetIdGenerator(std::make_shared<CountingIdGenerator>(7));
    EXPECT_EQ(Write(*pool, 3).Value(), 7);
}

TEST(SlotListWithId, AnIdStopsNamingItsSlotWhenTheSlotIsRewritten)
{
    auto pool = MakePool(2, 0);
    const SlotId old = Write(*pool, 1);
    Write(*pool, 2);
    auto [fresh, result] = pool->WriteLock();  // takes the slot of `old`
    (void)result;
    // old was issued for slot 0, which the writer took back, so every call through it fails with
    // the id-level message, and TryLock answers false instead of throwing.
    ExpectThrow<std::invalid_argument>([&] { pool->ReadLock(old); }, "Invalid id");
    ExpectThrow<std::invalid_argument>([&] { pool->ReadUnlock(old, false); }, "Invalid id");
    ExpectThrow<std::invalid_argument>([&] { old.Lock(); }, "Invalid id");
    EXPECT_FALSE(pool->TryLock(old));

    // The new id names a slot still being written.
    ExpectThrow<std::invalid_argument>([&] { pool->ReadLock(fresh); }, "Invalid read lock slot id");
    EXPECT_FALSE(pool->TryLock(fresh));
    pool->WriteUnlock(fresh, false);
    ExpectThrow<std::runtime_error>([&] { pool->WriteUnlock(fresh, false); },
                                    "Write lock can not be freed");
    // Nothing was stored through result, so fresh reads the reset element with frame -1.
    EXPECT_EQ(pool->ReadLock(fresh)->frame, -1);
}

TEST(SlotListWithId, IdsOfAnotherPoolWithTheSameNumberAreRefused)
{
    auto pool = MakePool(2, 0);
    auto other = MakePool(2, 0);
    const SlotId mine = Write(*pool, 5);
    const SlotId theirs = Write(*other, 9);
    // Both generators start at 0, so the ids differ only in their owner.
    ASSERT_EQ(mine.Value(), theirs.Value());
    ExpectThrow<std::invalid_argument>([&] { pool->ReadLock(theirs); }, "Invalid id");
    EXPECT_FALSE(pool->TryLock(theirs));
    // An id with no owner is refused even when its value is one this pool issued.
    ExpectThrow<std::invalid_argument>([&] { pool->ReadLock(SlotId(mine.Value(), nullptr)); }, "Invalid id");
    EXPECT_EQ(pool->ReadLock(mine)->frame, 5);
    EXPECT_EQ(other->ReadLock(theirs)->frame, 9);
    // The owner still leads back to the pool's own type.
    EXPECT_EQ(dynamic_cast<decltype(pool.get())>(mine.GetOwner().get()), pool.get());
}

TEST(SlotListWithId, CleanForgetsIdsButNotReaders)
{
    auto pool = MakePool(2, 0);
    // held keeps its write's read lock, which clean() does not release.
    const SlotId held = Write(*pool, 1, true);
    const SlotId ready = Write(*pool, 2);
    // clean() forgets which id names which slot, so every call by an earlier id fails.
    pool->clean();
    for (const SlotId* id : {&held, &ready}) {
        ExpectThrow<std::invalid_argument>([&] { pool->ReadLock(*id); }, "Invalid id");
        ExpectThrow<std::invalid_argument>([&] { pool->ReadUnlock(*id, true); }, "Invalid id");
        ExpectThrow<std::invalid_argument>([&] { pool->WriteUnlock(*id, false); }, "Invalid id");
    }
    // The slot kept by `held` can never be freed by id: only the other
    // slot is written from now on.
    for (int frame = 3; frame < 6; ++frame) {
        const SlotId id = Write(*pool, frame);
        EXPECT_EQ(pool->ReadLock(id)->frame, frame);
        pool->ReadUnlock(id, false);
    }
    ExpectThrow<std::runtime_error>(
        [&] {
            // The kept write takes the only writable slot, leaving WriteLock none.
            Write(*pool, 6, true);
            pool->WriteLock();
        },
        "No free slots");
}

class FixedIdGenerator : public Korvat::IIdGenerator {
public:
    Korvat::Id Create() override { return Korvat::Id(42); }
};

TEST(SlotListWithId, DuplicatedIdCompletesTheWriteWithoutAnId)
{
    auto pool = std::make_shared<Pool>(std::make_shared<FixedIdGenerator>(), 3, 0, "RecorderSim");
    // FixedIdGenerator returns 42 each time, so the second write collides with first's id.
    const SlotId first = Write(*pool, 1);
    ExpectThrow<std::runtime_error>([&] { pool->WriteLock(); }, "Duplicated Id?");
    EXPECT_EQ(pool->ReadLock(first)->frame, 1);  // untouched

    // The write was closed, so the pool is not stuck, and the first id
    // still names its own slot.
    pool->ReadUnlock(first, false);
    // A generator counting from 0 no longer produces 42, so writes succeed again.
    pool->SetIdGenerator(std::make_shared<CountingIdGenerator>(0));
    const SlotId next = Write(*pool, 2);
    EXPECT_EQ(next.Value(), 0);
    EXPECT_EQ(pool->ReadLock(first)->frame, 1);
}

class FailingIdGenerator : public Korvat::IIdGenerator {
public:
    Korvat::Id Create() override { throw std::runtime_error("generator gone"); }
};

TEST(SlotListWithId, AFailedOrMissingGeneratorLeavesNoWriteOpen)
{
    auto pool = std::make_shared<Pool>(std::make_shared<FailingIdGenerator>(), 2, 0, "Tracker");
    // The generator's own exception reaches the caller unchanged, and the next WriteLock is not
    // refused as already taken.
    ExpectThrow<std::runtime_error>([&] { pool->WriteLock(); }, "generator gone");
    pool->SetIdGenerator(nullptr);
    ExpectThrow<std::runtime_error>([&] { pool->WriteLock(); }, "No id generator");
    pool->SetIdGenerator(std::make_shared<CountingIdGenerator>());
    EXPECT_EQ(pool->ReadLock(Write(*pool, 3))->frame, 3);
}

TEST(SlotListWithId, APoolOutsideSharedOwnershipRefusesToWrite)
{
    Pool pool(std::make_shared<CountingIdGenerator>(), 2, 0, "Tracker");
    // Built on the stack, this pool has no shared_ptr owner.
    EXPECT_THROW(pool.WriteLock(), std::bad_weak_ptr);
    // Nothing was taken: reading a slot that no id names is all that fails.
    ExpectThrow<std::invalid_argument>([&] { pool.ReadLock(SlotId(0, nullptr)); }, "Invalid id");
}

TEST(SlotListWithId, AnIdWithoutOwner)
{
    const SlotId none;
    EXPECT_EQ(none.Value(), -1);
    EXPECT_EQ(none.GetOwner(), nullptr);
    ExpectThrow<std::runtime_error>([&] { none.Lock(); }, "No owner in SlotId");
    ExpectThrow<std::runtime_error>([&] { none.Unlock(); }, "No owner in SlotId");
    // Equality compares values only, ignoring the owner.
    EXPECT_TRUE(SlotId(3, nullptr) == SlotId(3, MakePool(2, 0)));
}

TEST(SlotListWithId, ThePoolLivesAsLongAsItsOwnerOrAnyIssuedId)
{
    std::weak_ptr<Pool> watch;
    SlotId survivor;
    {
        auto pool = MakePool(3, 2);
        watch = pool;
        Write(*pool, 1);
        // The kept write leaves a read lock, and survivor holds its owner, so the pool outlives
        // the local shared_ptr.
        survivor = Write(*pool, 2, true);
    }
    ASSERT_FALSE(watch.expired());  // the id keeps it
    EXPECT_EQ(watch.lock()->ReadLock(survivor)->frame, 2);
    // One Unlock releases the kept lock and one the ReadLock just taken; clearing survivor then
    // drops the last reference.
    survivor.Unlock();
    survivor.Unlock();
    survivor = SlotId();
    // No clean() was called, yet nothing keeps the pool any more.
    EXPECT_TRUE(watch.expired());
}

}  // namespace
