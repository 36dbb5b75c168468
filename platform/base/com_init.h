// Per-thread COM initialisation count. Only the counting and the threading-model rule live here.
#pragma once

#include "platform/base/errors.h"

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

extern "C" {
// Same as CoInitializeEx(reserved, COINIT_APARTMENTTHREADED).
KP_API HRESULT CoInitialize(LPVOID reserved);
// S_OK the first time on a thread, S_FALSE when nested (each needs its CoUninitialize),
// RPC_E_CHANGED_MODE when the model differs from the thread's current one (not counted).
KP_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
KP_API void CoUninitialize();
}

namespace kp::com {
// Successful CoInitialize(Ex) calls on this thread not yet balanced by CoUninitialize.
KP_API int ThreadInitCount();
}  // namespace kp::com
