// The process's handle table: each HANDLE holds one reference of a kernel object.
#pragma once

#include "platform/base/types.h"
#include "platform/kernel/kernel_object.h"

extern "C" {
// Drops the handle's reference; the object lives on while other references exist
// (a thread keeps running).
KP_API BOOL CloseHandle(HANDLE handle);
}

namespace kp::kern {

// A new handle that takes over the caller's reference of `object`.
HANDLE InsertHandle(Object* object);
// The object behind a handle with a new reference, or empty with ERROR_INVALID_HANDLE.
Ref<Object> ReferenceHandle(HANDLE handle);

// As above, but also empty (ERROR_INVALID_HANDLE) when the object is of another kind.
template <class T>
Ref<T> ReferenceHandleAs(HANDLE handle);

}  // namespace kp::kern

#include "platform/base/errors.h"

template <class T>
kp::kern::Ref<T> kp::kern::ReferenceHandleAs(HANDLE handle)
{
    Ref<Object> any = ReferenceHandle(handle);
    if (!any) return {};
    if (T* typed = dynamic_cast<T*>(any.get())) {
        any.release();
        return Ref<T>(typed);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return {};
}
