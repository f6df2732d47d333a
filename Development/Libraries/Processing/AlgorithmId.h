#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "Libraries/LibraryServices/SlotId.h"
#include "Libraries/LibraryServices/SlotListWithId.h"

namespace Korvat::Processing {

// A slot id that knows the type of the data behind it. It shares the pool's
// ownership, so the data stays readable after the algorithm is gone, until
// the pool writes that slot again.
template <class T>
class AlgorithmId : public Korvat::SlotId {
public:
    // The empty handle: no result.
    AlgorithmId() = default;
    explicit AlgorithmId(Korvat::SlotId id) : Korvat::SlotId(std::move(id)) { Pool(); }
    ~AlgorithmId() override = default;

    AlgorithmId(const AlgorithmId&) = default;
    AlgorithmId& operator=(const AlgorithmId&) = default;

    bool IsEmpty() const { return !GetOwner(); }

    // The slot's data; valid until the pool writes the slot again. The read
    // lock covers the look-up only.
    const T& GetData() const
    {
        Korvat::SlotListWithId<T>& pool = Pool();
        const T* data = pool.ReadLock(*this);
        pool.ReadUnlock(*this, false);
        return *data;
    }

private:
    Korvat::SlotListWithId<T>& Pool() const
    {
        auto* pool = dynamic_cast<Korvat::SlotListWithId<T>*>(GetOwner().get());
        if (!pool)
            throw std::runtime_error(std::string("Failed while casting to SlotListWithId ") + typeid(T).name());
        return *pool;
    }
};

}  // namespace Korvat::Processing
