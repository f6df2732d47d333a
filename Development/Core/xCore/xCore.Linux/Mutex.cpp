/*
 * Mutex methods call pthread directly. Construction throws OsError through InitRecursiveMutex, and
 * lock ignores its timeout.
 */
#include "Core/xCore/xCore.Linux/Mutex.h"

#include "Core/xCore/xCore.Linux/RecursiveMutexInit.h"

Mutex::Mutex()
{
    InitRecursiveMutex(mutex_);
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&mutex_);
}

int Mutex::lock(uint32_t /*timeout*/)
{
    return pthread_mutex_lock(&mutex_);
}

int Mutex::unlock()
{
    return pthread_mutex_unlock(&mutex_);
}
