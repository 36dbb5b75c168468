// The class object of a test server: one static instance per class, creating a new T each time.
#pragma once

#include "platform/com/runtime/unknwn.h"

template <class T>
class StaticFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *itf = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** itf) override
    {
        *itf = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* object = new T;
        object->AddRef();
        HRESULT hr = object->QueryInterface(iid, itf);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};
