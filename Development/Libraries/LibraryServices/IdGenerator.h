#pragma once

#include <cstdint>
#include <mutex>

#include "Libraries/LibraryServices/Id.h"

namespace Korvat::LibraryServices {

// Hands out 0, 1, 2, ... for the life of one services object.
class IdGenerator : public Korvat::IIdGenerator {
public:
    Korvat::Id Create() override;

private:
    std::recursive_mutex mutex_;
    int32_t counter_ = 0;
};

}  // namespace Korvat::LibraryServices
