#pragma once

#include <cstdint>

#include "Libraries/LibraryServices/Id.h"

// Numbers the frames of one recording-buffer pool 1, 2, 3, ...; the pool
// asks for ids under its own lock.
class TrivialIdGenerator : public Korvat::IIdGenerator {
public:
    Korvat::Id Create() override;

private:
    uint32_t lastId = 0;
};
