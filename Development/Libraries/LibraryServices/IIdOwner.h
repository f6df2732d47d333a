#pragma once

#include <string>

namespace Korvat {

class SlotId;

// The untyped face of a slot pool, as an id sees it. Pools are owned through
// shared pointers of their own type, never deleted through this interface.
class IIdOwner {
public:
    virtual std::string GetOwnerInfo() = 0;
    // Takes a read lock on the id's slot; false when that was refused.
    virtual bool TryLock(const SlotId& id) = 0;
    // Takes a read lock on the id's slot, or throws.
    virtual void Lock(const SlotId& id) = 0;
    // Releases one read lock of the id's slot.
    virtual void Unlock(const SlotId& id) = 0;

protected:
    ~IIdOwner() = default;
};

}  // namespace Korvat
