// Waits on one object or on any of several, with time-outs.
#pragma once

#include <functional>

#include "platform/base/types.h"

#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED 0x80u
#define WAIT_ABANDONED_0 0x80u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u
#define SYNCHRONIZE 0x00100000u

extern "C" {
KP_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Wait-any only: waitAll must be FALSE (ERROR_INVALID_PARAMETER otherwise).
KP_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
}

namespace kp::kern {

// Wait-any over `handles`. `extra` (may be empty) is checked after the handles each time the
// thread wakes; Thread::Wake() wakes it for that. Returns WAIT_OBJECT_0 + count when `extra`
// held, else as WaitForMultipleObjects.
KP_API DWORD WaitAny(DWORD count, const HANDLE* handles, DWORD milliseconds, const std::function<bool()>& extra);

}  // namespace kp::kern
