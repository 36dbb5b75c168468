// The class-object exports every in-process server library has: DllGetClassObject hands out
// the module's class factories and DllCanUnloadNow answers from its lock count. Registration
// differs between libraries, so each writes its own DllRegisterServer/DllUnregisterServer.
#pragma once

#include "platform/base/types.h"
#include "platform/com/atl/com_module.h"
#include "platform/module/module_entry.h"

// `module` is an expression giving the library's CComModule*.
#define KP_INPROC_CLASS_OBJECT_EXPORTS(module)                                                     \
    extern "C" KP_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)         \
    {                                                                                              \
        KP_MODULE_USE();                                                                           \
        return (module)->GetClassObject(rclsid, riid, ppv);                                        \
    }                                                                                              \
    extern "C" KP_API HRESULT DllCanUnloadNow()                                                    \
    {                                                                                              \
        KP_MODULE_USE();                                                                           \
        return (module)->GetLockCount() == 0 ? S_OK : S_FALSE;                                     \
    }
