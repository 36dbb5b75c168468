// Critical sections: recursive per thread, with a non-blocking TryEnter.
#pragma once

#include <pthread.h>

#include "platform/base/types.h"

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

extern "C" {
KP_API void InitializeCriticalSection(CRITICAL_SECTION* section);
// The spin count is not used; always TRUE.
KP_API BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD spinCount);
KP_API void EnterCriticalSection(CRITICAL_SECTION* section);
KP_API BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
KP_API void LeaveCriticalSection(CRITICAL_SECTION* section);
KP_API void DeleteCriticalSection(CRITICAL_SECTION* section);
}
