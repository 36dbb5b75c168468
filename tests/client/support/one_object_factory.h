// A class object that hands every activation the one object it was made with, so a client
// under test reaches a fake as if a server had made it.
#pragma once

#include "platform/com/rpc/class_registration.h"
#include "platform/com/runtime/single_interface_object.h"

namespace kp::testing {

template <class T>
class OneObjectFactory final : public kp::com::SingleInterfaceObject<IClassFactory, IAgileObject> {
public:
    explicit OneObjectFactory(T* object)
        : kp::com::SingleInterfaceObject<IClassFactory, IAgileObject>(0), object_(object) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer) return CLASS_E_NOAGGREGATION;
        return object_->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    CComPtr<T> object_;
};

// Registers `object` as the local server class `clsid` of this process.
template <class T>
HRESULT RegisterOneObject(REFCLSID clsid, T* object, DWORD* cookie)
{
    auto* factory = new OneObjectFactory<T>(object);
    factory->AddRef();
    HRESULT hr = CoRegisterClassObject(clsid, static_cast<IClassFactory*>(factory), CLSCTX_LOCAL_SERVER,
                                       REGCLS_MULTIPLEUSE, cookie);
    factory->Release();
    return hr;
}

}  // namespace kp::testing
