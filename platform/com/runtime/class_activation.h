// Creating objects by class identifier. In-process servers are found through
// HKCR\CLSID\{clsid}\InprocServer32 (default value: the library's path); the library is loaded
// once and its DllGetClassObject asked once per class: the class object is kept for the life of
// the process and reused by every later activation. ThreadingModel values are not looked at:
// objects are created on the calling thread.
#pragma once

#include "platform/com/runtime/unknwn.h"

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Export of an in-process server library.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);

extern "C" {
// CO_E_NOTINITIALIZED on a thread that has not called CoInitialize(Ex). REGDB_E_CLASSNOTREG
// when no server of an allowed context is registered. A class object this process registered
// (CoRegisterClassObject) comes first; the class object of a class registered only as a local
// server stays in its process (CO_E_SERVER_EXEC_FAILURE).
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the library cannot be loaded, CO_E_ERRORINDLL
// when it has no DllGetClassObject.
KP_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// CoGetClassObject, then IClassFactory::CreateInstance; for a class registered only as a local
// server, the object is created in the server's process (kp::com::ActivateLocalServer).
KP_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
}
