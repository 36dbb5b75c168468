// Class objects a server offers to other processes. The first registration of an AppID binds
// the AppID's endpoint (under its run lock, so one server serves it); the last revocation
// closes it. Activation requests are served by the registered class object on the apartment
// that registered it; one for a class not registered yet waits for it (servers register their
// classes one after the other), up to 30 s.
#pragma once

#include <memory>

#include "platform/com/runtime/unknwn.h"
#include "platform/rpc/frame.h"

#define REGCLS_SINGLEUSE 0u
#define REGCLS_MULTIPLEUSE 1u
#define REGCLS_MULTI_SEPARATE 2u
#define REGCLS_SUSPENDED 4u
#define REGCLS_SURROGATE 8u

extern "C" {
// CLSCTX_LOCAL_SERVER must be among the contexts (CLSCTX_REMOTE_SERVER is accepted and has no
// effect). The class object also serves activations of this process itself. Only
// REGCLS_MULTIPLEUSE and REGCLS_MULTI_SEPARATE (E_INVALIDARG otherwise). CO_E_NOTINITIALIZED
// on a thread without CoInitialize(Ex); HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) while another
// process serves the class's AppID.
KP_API HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                                     DWORD* lpdwRegister);
// CO_E_OBJNOTREG for an unknown cookie. From then on the process counts as stopping:
// activations of classes no longer registered get CO_E_SERVER_STOPPING.
KP_API HRESULT CoRevokeClassObject(DWORD dwRegister);
// The process is stopping: from now on every activation from another process gets
// CO_E_SERVER_STOPPING, also one already queued for the registering apartment, and the client
// starts a successor once this process stops serving its endpoint. A local server that ends
// with its last object calls this when it decides to quit, before it posts its quit, so that
// no new object is created only to die with the process. There is no way back.
KP_API HRESULT CoSuspendClassObjects();
}

namespace kp::com {

class ProcessChannel;

// The class object registered in this process for `clsid` (one reference), or null.
KP_API IUnknown* FindRegisteredClassObject(REFCLSID clsid);

// ACTIVATE (clsid | iid) from a peer; its reply is u32 HRESULT | object reference (on success).
void ServeActivation(const std::shared_ptr<ProcessChannel>& channel, rpc::Frame&& frame);

}  // namespace kp::com
