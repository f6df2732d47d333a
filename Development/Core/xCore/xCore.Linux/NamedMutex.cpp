/*
 * NamedMutex repeats Mutex: a recursive pthread mutex local to the process, with both the name and
 * the lock timeout ignored.
 */
#include "Core/xCore/xCore.Linux/NamedMutex.h"

#include "Core/xCore/xCore.Linux/RecursiveMutexInit.h"

NamedMutex::NamedMutex(const std::string& /*name*/)
{
    InitRecursiveMutex(mutex_);
}

NamedMutex::~NamedMutex()
{
    pthread_mutex_destroy(&mutex_);
}

int NamedMutex::lock(uint32_t /*timeout*/)
{
    return pthread_mutex_lock(&mutex_);
}

int NamedMutex::unlock()
{
    return pthread_mutex_unlock(&mutex_);
}
