#pragma once

#include <pthread.h>

// Shared by Mutex and NamedMutex: initialises a recursive mutex or throws
// OsError naming the step that failed.
void InitRecursiveMutex(pthread_mutex_t& mutex);
