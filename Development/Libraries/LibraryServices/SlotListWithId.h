#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "Libraries/LibraryServices/IIdOwner.h"
#include "Libraries/LibraryServices/Id.h"
#include "Libraries/LibraryServices/SlotId.h"
#include "Libraries/LibraryServices/SlotList.h"

namespace Korvat {

// Id number <-> slot index, both sides unique. Kept out of line so that the
// pool header stays light for the many places that include it.
class SlotIdMap {
public:
    SlotIdMap();
    ~SlotIdMap();
    SlotIdMap(const SlotIdMap&) = delete;
    SlotIdMap& operator=(const SlotIdMap&) = delete;

    // The slot the id names; throws std::invalid_argument "Invalid id".
    int SlotOf(const SlotId& id) const;
    bool Contains(int32_t number) const;
    void Insert(int32_t number, int slot);
    void EraseSlot(int slot);
    void Clear();

private:
    struct Map;
    std::unique_ptr<Map> map_;
};

// A slot pool whose written slots are named by fresh ids from an id
// generator. Whoever holds an id can lock and release its slot through the
// pool's IIdOwner face without knowing T. Always create it with
// std::make_shared: the ids it hands out share its ownership.
template <class T>
class SlotListWithId final : public IIdOwner, public std::enable_shared_from_this<SlotListWithId<T>> {
public:
    SlotListWithId(std::shared_ptr<IIdGenerator> idGenerator, int numSlots, int minFreeSlots,
                   std::string ownerInfo)
        : idGenerator_(std::move(idGenerator)),
          slots_(numSlots, minFreeSlots),
          ownerInfo_(std::move(ownerInfo))
    {
    }

    SlotListWithId(const SlotListWithId&) = delete;
    SlotListWithId& operator=(const SlotListWithId&) = delete;

    std::string GetOwnerInfo() override { return ownerInfo_; }

    bool TryLock(const SlotId& id) override
    {
        try {
            ReadLock(id);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    void Lock(const SlotId& id) override { ReadLock(id); }
    void Unlock(const SlotId& id) override { ReadUnlock(id, false); }

    // Opens the oldest unread slot for writing under a new id; the id of the
    // slot's previous content stops naming it.
    std::pair<SlotId, T*> WriteLock()
    {
        // Both checked before a slot is taken, so a misuse cannot leave the
        // pool with a write that nobody can complete.
        std::shared_ptr<IIdOwner> self = this->shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(idMutex_);
        if (!idGenerator_) throw std::runtime_error("No id generator");

        auto [index, element] = slots_.WriteLock();
        ids_.EraseSlot(index);
        int32_t number = 0;
        try {
            number = idGenerator_->Create().Value();
            if (ids_.Contains(number)) throw std::runtime_error("Duplicated Id?");
            ids_.Insert(number, index);
        } catch (...) {
            // The slot is left written and reset, without an id.
            slots_.WriteUnlock(index, false);
            throw;
        }
        return {SlotId(number, std::move(self)), element};
    }

    void WriteUnlock(const SlotId& id, bool keep)
    {
        std::lock_guard<std::recursive_mutex> lock(idMutex_);
        slots_.WriteUnlock(SlotOf(id), keep);
    }

    T* ReadLock(const SlotId& id)
    {
        std::lock_guard<std::recursive_mutex> lock(idMutex_);
        return slots_.ReadLock(SlotOf(id));
    }

    void ReadUnlock(const SlotId& id, bool all)
    {
        std::lock_guard<std::recursive_mutex> lock(idMutex_);
        slots_.ReadUnlock(SlotOf(id), all);
    }

    virtual void SetIdGenerator(std::shared_ptr<IIdGenerator> idGenerator)
    {
        std::lock_guard<std::recursive_mutex> lock(idMutex_);
        idGenerator_ = std::move(idGenerator);
    }

    // Forgets every id; read locks held now stay on their slots.
    virtual void clean()
    {
        std::lock_guard<std::recursive_mutex> lock(idMutex_);
        ids_.Clear();
    }

private:
    // An id of another pool may carry the same number: it names nothing here.
    int SlotOf(const SlotId& id) const
    {
        if (id.GetOwner().get() != static_cast<const IIdOwner*>(this))
            throw std::invalid_argument("Invalid id");
        return ids_.SlotOf(id);
    }

    std::recursive_mutex idMutex_;
    std::shared_ptr<IIdGenerator> idGenerator_;
    SlotList<T> slots_;
    const std::string ownerInfo_;
    SlotIdMap ids_;
};

}  // namespace Korvat
