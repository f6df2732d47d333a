#pragma once

#include <cstdint>

#include "Libraries/Infra/Export.h"

namespace Korvat {

// An identifier handed out by the id generator, for devices and result slots.
class SENVARO_EXPORT Id {
public:
    Id() = default;
    explicit Id(int32_t value) : value_(value) {}
    virtual ~Id() = default;

    int32_t Value() const { return value_; }
    bool operator==(const Id& other) const { return value_ == other.value_; }
    bool operator<(const Id& other) const { return value_ < other.value_; }

private:
    int32_t value_ = 0;
};

class IIdGenerator {
public:
    virtual ~IIdGenerator() = default;
    virtual Id Create() = 0;
};

}  // namespace Korvat
