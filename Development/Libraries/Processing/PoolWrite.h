#pragma once

#include <memory>
#include <tuple>

#include "Libraries/LibraryServices/SlotListWithId.h"
#include "Libraries/Processing/AlgorithmId.h"

namespace Korvat::Processing {

// One write into a result pool. Whatever fails between taking the write lock
// and publishing, the lock is given back, so that the pool keeps accepting
// writes; no handle names such a slot.
template <class T>
class PoolWrite {
public:
    explicit PoolWrite(Korvat::SlotListWithId<T>& pool) : pool_(pool) { std::tie(id_, data_) = pool_.WriteLock(); }
    ~PoolWrite()
    {
        if (!published_) {
            try {
                pool_.WriteUnlock(id_, false);
            } catch (...) {
            }
        }
    }
    PoolWrite(const PoolWrite&) = delete;
    PoolWrite& operator=(const PoolWrite&) = delete;

    T& Data() { return *data_; }

    // Releases the write without keeping a read lock; the handle of the slot.
    AlgorithmId<T> Publish()
    {
        pool_.WriteUnlock(id_, false);
        published_ = true;
        return AlgorithmId<T>(id_);
    }

private:
    Korvat::SlotListWithId<T>& pool_;
    Korvat::SlotId id_;
    T* data_ = nullptr;
    bool published_ = false;
};

}  // namespace Korvat::Processing
