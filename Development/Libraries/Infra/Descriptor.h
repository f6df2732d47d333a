#pragma once

#include <unistd.h>

namespace Korvat::Infra {

// An open file descriptor, closed when it goes; a negative one is none.
struct Descriptor {
    int fd;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace Korvat::Infra
