#pragma once

#include <cstddef>
#include <streambuf>

namespace fuzz {

// A stream buffer over bytes that cannot seek or tell its length, as a pipe:
// readers then cannot check a stored count against the bytes left and must
// still never let it drive an allocation.
class OneWayBuffer : public std::streambuf {
public:
    OneWayBuffer(const char* data, std::size_t size)
    {
        char* begin = const_cast<char*>(data);
        setg(begin, begin, begin + size);
    }
};

}  // namespace fuzz
