/*
 * Implements the slot bookkeeping under one recursive mutex. The writer takes the unread slot with
 * the lowest sequence number, and WriteUnlock stamps that slot with the next counter value.
 * Readers are counted per slot. Each write must be closed by WriteUnlock before the next
 * WriteLock. A slot is readable only after it has been written and only while it is not being
 * written.
 */
#include "Libraries/LibraryServices/SlotList.h"

#include <limits>
#include <stdexcept>

namespace Korvat {

SlotListStates::SlotListStates(int numSlots, int minFreeSlots)
    : numSlots_(numSlots), minFreeSlots_(minFreeSlots)
{
    // For example, 3 slots with minFreeSlots 3 are refused, and so are 0 slots.
    if (numSlots <= minFreeSlots || numSlots < 1) {
        throw std::runtime_error("Incorrect number of slots");
    }
    states_.resize(static_cast<std::size_t>(numSlots));
}

void SlotListStates::CheckIndex(int index) const
{
    if (index < 0 || index >= numSlots_) throw std::out_of_range("Slot id is out of range");
}

int SlotListStates::WriteLock(ResetElement reset, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (writerSlot_ != -1) throw std::runtime_error("Write lock is already taken");

    // Oldest write first; never-written slots (sequence 0) first of all, in
    // index order. The minimum of free slots does not restrict the writer.
    int candidate = -1;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (int i = 0; i < numSlots_; ++i) {
        const SlotState& s = states_[i];
        // The strict < keeps the lowest index among equal sequence numbers. A slot whose reset
        // failed keeps its old number, so it is chosen again first.
        if (s.readCount == 0 && s.sequenceNumber < best) {
            candidate = i;
            best = s.sequenceNumber;
        }
    }
    if (candidate < 0) throw std::runtime_error("No free slots");

    try {
        reset(context, candidate);
    } catch (...) {
        states_[candidate].valid = false;
        throw;
    }
    writerSlot_ = candidate;
    return candidate;
}

void SlotListStates::WriteUnlock(int index, bool keep)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CheckIndex(index);
    if (index != writerSlot_) throw std::runtime_error("Write lock can not be freed");
    SlotState& s = states_[index];
    s.valid = true;
    // The first completed write gets 1, so every written slot ranks after the never-written ones,
    // which stay at 0.
    s.sequenceNumber = ++sequenceCounter_;
    writerSlot_ = -1;
    // The writer's own reader is not subject to the minimum of free slots.
    if (keep) ++s.readCount;
}

void SlotListStates::ReadLock(int index)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CheckIndex(index);
    SlotState& s = states_[index];
    if (index == writerSlot_ || !s.valid) throw std::invalid_argument("Invalid read lock slot id");
    // Only a slot's first reader is checked. With 4 slots and minFreeSlots 2, unread is 3 and the
    // lock is allowed, leaving 2; the next first reader sees unread 2 and is refused.
    if (s.readCount <= 0) {
        int unread = 0;
        for (const SlotState& other : states_) unread += other.readCount == 0;
        if (minFreeSlots_ >= unread) throw std::runtime_error("The read lock cannot be obtained");
    }
    ++s.readCount;
}

void SlotListStates::ReadUnlock(int index, bool all)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CheckIndex(index);
    SlotState& s = states_[index];
    // Unlocking a slot with no readers leaves its count at 0; with all, every reader is dropped at
    // once.
    if (s.readCount > 0) --s.readCount;
    if (all) s.readCount = 0;
}

}  // namespace Korvat
