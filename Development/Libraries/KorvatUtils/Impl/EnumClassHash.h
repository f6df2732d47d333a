#pragma once

#include <cstddef>

namespace Korvat {

// Hashes an enumerator by its numeric value, for maps keyed by scoped enums.
struct EnumClassHash {
    template <class T>
    std::size_t operator()(T value) const
    {
        return static_cast<std::size_t>(value);
    }
};

}  // namespace Korvat
