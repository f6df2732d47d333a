/*
 * Builds a recursive mutex through the attribute steps in order. Before throwing an OsError named
 * after the failed call, it destroys whatever it had already created.
 */
#include "Core/xCore/xCore.Linux/RecursiveMutexInit.h"

#include "Core/xCore/xCore.Linux/OsError.h"

void InitRecursiveMutex(pthread_mutex_t& mutex)
{
    pthread_mutexattr_t attr;
    if (const int rc = pthread_mutexattr_init(&attr))
        throw OsError("pthread_mutexattr_init", rc);
    if (const int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE)) {
        pthread_mutexattr_destroy(&attr);
        throw OsError("pthread_mutexattr_settype", rc);
    }
    if (const int rc = pthread_mutex_init(&mutex, &attr)) {
        pthread_mutexattr_destroy(&attr);
        throw OsError("pthread_mutex_init", rc);
    }
    // When only the attribute teardown fails, the mutex is destroyed as well, so no throw leaves
    // an initialised mutex behind.
    if (const int rc = pthread_mutexattr_destroy(&attr)) {
        pthread_mutex_destroy(&mutex);
        throw OsError("pthread_mutexattr_destroy", rc);
    }
}
