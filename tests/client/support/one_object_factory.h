// A class object that hands every activation the one object it was made with, so a client
// under test reaches a fake as if a server had made it.
#pragma once

#include <atomic>

#include "platform/com/rpc/class_registration.h"

namespace kp::testing {

template <class T>
class OneObjectFactory final : public IClassFactory {
public:
    explicit OneObjectFactory(T* object) : object_(object) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IClassFactory && riid != IID_IAgileObject) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer) return CLASS_E_NOAGGREGATION;
        return object_->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> refs_{0};
    CComPtr<T> object_;
};

// Registers `object` as the local server class `clsid` of this process.
template <class T>
HRESULT RegisterOneObject(REFCLSID clsid, T* object, DWORD* cookie)
{
    auto* factory = new OneObjectFactory<T>(object);
    factory->AddRef();
    HRESULT hr = CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, cookie);
    factory->Release();
    return hr;
}

}  // namespace kp::testing
