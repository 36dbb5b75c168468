// Counts the value-changed and info-changed events of the parameter objects it is advised to.
#pragma once

#include <atomic>

#include "idl/KolParam2.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/runtime/single_interface_object.h"

namespace kp::testing {

class EventRecorder final : public kp::com::OwnedSingleInterfaceObject<IDispatch> {
public:
    EventRecorder() : OwnedSingleInterfaceObject(0) {}
    bool AnswersAlso(REFIID riid) const override { return riid == IID_IKolParameterEvents; }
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

    std::atomic<int> valueEvents{0};
    std::atomic<int> infoEvents{0};
};

}  // namespace kp::testing
