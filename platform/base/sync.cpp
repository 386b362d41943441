// Engine semaphores and critical sections: recursive mutexes.
#include <mutex>

#include "plat/sync.h"

extern "C" {

HSEMAPHORE EngCreateSemaphore() {
    // When memory runs out, the nothrow form gives a null handle instead of letting an exception
    // cross the C boundary.
    auto *m = new (std::nothrow) std::recursive_mutex;
    return reinterpret_cast<HSEMAPHORE>(m);
}

void EngAcquireSemaphore(HSEMAPHORE hsem) {
    if (hsem) reinterpret_cast<std::recursive_mutex *>(hsem)->lock();
}

void EngReleaseSemaphore(HSEMAPHORE hsem) {
    if (hsem) reinterpret_cast<std::recursive_mutex *>(hsem)->unlock();
}

// Deleting null does nothing, but no thread may still hold the mutex.
void EngDeleteSemaphore(HSEMAPHORE hsem) { delete reinterpret_cast<std::recursive_mutex *>(hsem); }

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The thread that owns the section may enter again, and each entry needs its own leave.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    cs->initialised = 1;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(&cs->mutex); }

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(&cs->mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    // Clearing the flag afterwards turns a repeated delete into a no-op.
    if (cs->initialised) pthread_mutex_destroy(&cs->mutex);
    cs->initialised = 0;
}

}  // extern "C"
