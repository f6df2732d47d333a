#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Korvat {

// The slot bookkeeping of a pool, independent of the element type: which slot
// is being written, how many readers each slot has and how recently each was
// written. Every operation runs under the one recursive slot mutex.
class SlotListStates {
public:
    struct SlotState {
        bool valid = false;          // written at least once; never cleared
        int32_t readCount = 0;
        int64_t sequenceNumber = 0;  // 64 bits: never wraps in a device's life
    };

    // Throws std::runtime_error "Incorrect number of slots" unless
    // numSlots > minFreeSlots and there is at least one slot.
    SlotListStates(int numSlots, int minFreeSlots);

    // Chooses the slot to write and runs reset(context, index) on its
    // element while the slot mutex is held. If the reset throws, the slot's
    // old content is gone: it turns not valid, no write lock is taken and the
    // failure propagates.
    using ResetElement = void (*)(void* context, int index);
    int WriteLock(ResetElement reset, void* context);
    void WriteUnlock(int index, bool keep);
    void ReadLock(int index);
    void ReadUnlock(int index, bool all);

    int NumSlots() const { return numSlots_; }

private:
    void CheckIndex(int index) const;

    std::recursive_mutex mutex_;
    std::vector<SlotState> states_;
    int32_t writerSlot_ = -1;
    int64_t sequenceCounter_ = 0;
    const int32_t numSlots_;
    const int32_t minFreeSlots_;
};

// A fixed set of preallocated elements handed from one writer to counted
// readers by slot index, without copying. The writer always takes the least
// recently written slot that nobody reads; a first reader of a slot is
// refused while it would leave no more than `minFreeSlots` slots unread.
// Elements are used outside the lock, through the pointers handed out,
// while the matching lock is held.
template <class T>
class SlotList {
public:
    SlotList(int numSlots, int minFreeSlots) : states_(numSlots, minFreeSlots), elements_(numSlots)
    {
        for (std::optional<T>& element : elements_) element.emplace();
    }

    SlotList(const SlotList&) = delete;
    SlotList& operator=(const SlotList&) = delete;

    // The chosen slot's index and its freshly reset element.
    std::pair<int, T*> WriteLock()
    {
        const int index = states_.WriteLock(&SlotList::Reset, &elements_);
        return {index, &*elements_[index]};
    }

    // Completes the write; with `keep` the slot starts with one reader.
    void WriteUnlock(int index, bool keep) { states_.WriteUnlock(index, keep); }

    T* ReadLock(int index)
    {
        states_.ReadLock(index);
        return &*elements_[index];
    }

    // Releases one read lock, or every one with `all`.
    void ReadUnlock(int index, bool all) { states_.ReadUnlock(index, all); }

    int NumSlots() const { return states_.NumSlots(); }

private:
    // Whatever the element held is released now, when the slot is reused.
    static void Reset(void* context, int index)
    {
        std::optional<T>& element = (*static_cast<std::vector<std::optional<T>>*>(context))[index];
        element.reset();
        element.emplace();
    }

    SlotListStates states_;
    std::vector<std::optional<T>> elements_;
};

}  // namespace Korvat
