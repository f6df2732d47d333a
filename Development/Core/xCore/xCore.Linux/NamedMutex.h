#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

// The same recursive mutex as Mutex. The name is accepted and not used: the
// mutex is local to the process.
class NamedMutex {
public:
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    int lock(uint32_t timeout = UINT32_MAX);
    int unlock();

private:
    pthread_mutex_t mutex_;
};
