// Counts the value-changed and info-changed events of the parameter objects it is advised to.
#pragma once

#include <atomic>

#include "idl/KolParam2.h"
#include "platform/com/atl/atlcom.h"

namespace kp::testing {

class EventRecorder final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IKolParameterEvents) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override { return ULONG(--refs); }
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        (dispid == 1 ? valueEvents : infoEvents)++;
        return S_OK;
    }

    // Advises this recorder on the parameter object a property getter gave in `v`.
    HRESULT Watch(const VARIANT& v)
    {
        if (v.vt != VT_DISPATCH || !v.pdispVal) return E_INVALIDARG;
        DWORD cookie = 0;
        return AtlAdvise(v.pdispVal, static_cast<IDispatch*>(this), IID_IKolParameterEvents, &cookie);
    }

    std::atomic<int> refs{0};
    std::atomic<int> valueEvents{0};
    std::atomic<int> infoEvents{0};
};

}  // namespace kp::testing
