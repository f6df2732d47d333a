#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "Libraries/LibraryServices/IIdOwner.h"
#include "Libraries/LibraryServices/Id.h"

namespace Korvat {

// The id of one written slot of a pool, with a shared reference to the pool
// that issued it. Ids compare by number only; the owner takes no part.
// Dropping an id releases the pool reference, never a lock.
class SlotId : public Id {
public:
    SlotId() : Id(-1) {}
    SlotId(int32_t number, std::shared_ptr<IIdOwner> owner)
        : Id(number), owner_(std::move(owner)) {}
    ~SlotId() override = default;

    SlotId(const SlotId&) = default;
    SlotId& operator=(const SlotId&) = default;

    const std::shared_ptr<IIdOwner>& GetOwner() const { return owner_; }

    // One read lock on the slot, through the pool.
    void Lock() const { Owner().Lock(*this); }
    // Releases one read lock on the slot, through the pool.
    void Unlock() const { Owner().Unlock(*this); }

private:
    IIdOwner& Owner() const
    {
        if (!owner_) throw std::runtime_error("No owner in SlotId");
        return *owner_;
    }

    std::shared_ptr<IIdOwner> owner_;
};

}  // namespace Korvat
