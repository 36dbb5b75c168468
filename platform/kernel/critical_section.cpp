/*
 * Forwards each call to the pthread mutex inside the caller's struct, which must be initialised
 * before use and destroyed only while unlocked.
 */
#include "platform/kernel/critical_section.h"

extern "C" {

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A thread that enters twice must leave twice; with a default mutex its second enter could
    // deadlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD)
{
    InitializeCriticalSection(section);
    return TRUE;
}

void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(&section->mutex); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    // Nonzero (EBUSY) while another thread holds it; the owner succeeds again and owes one more
    // leave.
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_destroy(&section->mutex); }

}  // extern "C"
