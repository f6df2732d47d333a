#pragma once

#include <pthread.h>

#include <cstdint>

// A recursive mutex. Construction failures throw OsError (a std::exception).
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Blocks until owned; the timeout is accepted for callers that pass one
    // and has no effect. The operating system's result, 0 on success.
    int lock(uint32_t timeout = UINT32_MAX);
    // Releases one level of ownership.
    int unlock();

private:
    pthread_mutex_t mutex_;
};
