// CoDisconnectObject and the hooks behind it: whatever exports objects to other apartments or
// processes registers a hook, and every hook hears the identity (the IUnknown that
// QueryInterface gives) of an object being disconnected, so it can drop its exported entries
// and fail late calls with RPC_E_DISCONNECTED instead of reaching freed memory.
#pragma once

#include "platform/com/runtime/unknwn.h"

extern "C" {
// Runs every hook for the object. Safe from the object's destructor: the hooks must not call
// the object. E_INVALIDARG for a null object.
KP_API HRESULT CoDisconnectObject(IUnknown* pUnk, DWORD dwReserved);
}

namespace kp::com {
using DisconnectHook = void (*)(IUnknown* identity);
// Hooks stay for the life of the process.
KP_API void AddDisconnectHook(DisconnectHook hook);
}  // namespace kp::com
