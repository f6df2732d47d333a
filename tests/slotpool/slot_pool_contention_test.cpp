#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Libraries/LibraryServices/SlotListWithId.h"
#include "SlotPoolTestSupport.h"

namespace {

using Korvat::SlotId;
using Korvat::SlotListWithId;

constexpr int kSamples = 512;

struct ContentionFrame {
    int number = -1;
    std::vector<int> samples;  // every sample equals `number`
};
using ContentionPool = SlotListWithId<ContentionFrame>;

// The last frame the writer published, for readers to pick up.
class Mailbox {
public:
    void Put(const SlotId& id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = id;
    }
    SlotId Get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return latest_;
    }

private:
    std::mutex mutex_;
    SlotId latest_;
};

// Which elements readers are inside right now, so that the writer can check
// it was never handed one of them.
class ReadersInside {
public:
    void Enter(const ContentionFrame* f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++inside_[f];
    }
    void Leave(const ContentionFrame* f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --inside_[f];
    }
    int Count(const ContentionFrame* f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return inside_[f];
    }

private:
    std::mutex mutex_;
    std::map<const ContentionFrame*, int> inside_;
};

struct Shared {
    std::shared_ptr<ContentionPool> pool;
    ReadersInside inside;
    std::atomic<int64_t> overlaps{0};
    Mailbox mailbox;
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    std::vector<std::atomic<int64_t>> reads;
    std::atomic<int64_t> torn{0};
    explicit Shared(int readers, int slots, int minFree)
        : pool(std::make_shared<ContentionPool>(std::make_shared<SlotPoolTest::CountingIdGenerator>(), slots,
                                      minFree, "RecordingBlockLib")),
          reads(readers)
    {
    }
};

// A frame read under its lock must be whole and must not change while held.
void Reader(Shared& s, int me)
{
    ++s.started;
    while (!s.done.load()) {
        const SlotId id = s.mailbox.Get();
        if (id.Value() < 0) {
            std::this_thread::yield();
            continue;
        }
        ContentionFrame* frame = nullptr;
        try {
            frame = s.pool->ReadLock(id);
        } catch (const std::exception&) {
            continue;  // rewritten, being written or no free slot left: take the next one
        }
        s.inside.Enter(frame);
        // Hold the frame a little while, checking it before and after.
        bool whole = true;
        for (int pass = 0; pass < 3; ++pass) {
            whole = whole && frame->number == id.Value() &&
                    static_cast<int>(frame->samples.size()) == kSamples;
            for (int v : frame->samples) whole = whole && v == id.Value();
            std::this_thread::yield();
        }
        if (!whole) ++s.torn;
        s.inside.Leave(frame);
        try {
            id.Unlock();
        } catch (const std::exception&) {
            ++s.overlaps;  // the slot was taken from under its reader
        }
        ++s.reads[me];
    }
}

bool EveryReaderRead(Shared& s)
{
    for (const auto& r : s.reads) {
        if (r.load() == 0) return false;
    }
    return true;
}

// The writer runs until it has written `frames` frames and every reader has
// seen at least one; it yields while every slot is being read.
int64_t RunWriter(Shared& s, int frames, bool keep)
{
    const int readers = static_cast<int>(s.reads.size());
    while (s.started.load() < readers) std::this_thread::yield();
    int64_t noFreeSlot = 0;
    SlotId previous;
    for (int written = 0; written < frames || !EveryReaderRead(s);) {
        std::pair<SlotId, ContentionFrame*> slot;
        try {
            slot = s.pool->WriteLock();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "No free slots");
            ++noFreeSlot;
            std::this_thread::yield();
            continue;
        }
        auto& [id, frame] = slot;
        if (s.inside.Count(frame) != 0) ++s.overlaps;
        frame->number = id.Value();
        frame->samples.assign(kSamples, id.Value());
        if (s.inside.Count(frame) != 0) ++s.overlaps;
        s.pool->WriteUnlock(id, keep);
        s.mailbox.Put(id);
        // With keep, the writer holds the newest frame until the next is out.
        if (keep && previous.Value() >= 0) previous.Unlock();
        previous = id;
        ++written;
        if (written > 50 * frames) {
            ADD_FAILURE() << "readers made no progress";
            break;
        }
    }
    s.done = true;
    return noFreeSlot;
}

int64_t RunPool(Shared& s, int frames, bool keep)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < static_cast<int>(s.reads.size()); ++i) {
        threads.emplace_back(Reader, std::ref(s), i);
    }
    const int64_t noFreeSlot = RunWriter(s, frames, keep);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(s.overlaps.load(), 0);
    EXPECT_EQ(s.torn.load(), 0);
    EXPECT_TRUE(EveryReaderRead(s));
    return noFreeSlot;
}

TEST(SlotPoolContention, MinimumFreeSlotsKeepTheWriterGoing)
{
    // Readers can never hold more than one of the three slots, so the
    // writer always finds a slot.
    Shared s(4, 3, 2);
    EXPECT_EQ(RunPool(s, 20000, false), 0);
}

TEST(SlotPoolContention, WriterKeepingEachFrameSharesItWithReaders)
{
    Shared s(4, 3, 2);
    RunPool(s, 20000, true);
}

TEST(SlotPoolContention, NoMinimumLetsReadersFillThePool)
{
    // Two slots, no minimum: readers may hold both, and the writer waits.
    Shared s(6, 2, 0);
    RunPool(s, 20000, false);
}

}  // namespace
