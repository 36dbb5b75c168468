// The generic IDispatch behind every dual interface: names and calls are resolved from the
// interface's description, arguments coerced to the declared types and handed to the
// member's call thunk.
#pragma once

#include "platform/com/automation/description.h"
#include "platform/com/automation/dispatch.h"

namespace kp::com {

class KP_API Dispatcher {
public:
    explicit Dispatcher(const InterfaceDesc& desc) : desc_(desc) {}

    const InterfaceDesc& Description() const { return desc_; }

    // Member names (first) and parameter names (the rest, giving their positions), compared
    // without regard to ASCII case. DISP_E_UNKNOWNNAME with DISPID_UNKNOWN for names not found.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) const;

    // `itf` is the object's interface pointer for this description (or one derived from it).
    // The thread's error information is cleared first. A failing member gives DISP_E_EXCEPTION
    // with EXCEPINFO.scode = its HRESULT and the source, description and help from the error
    // information it set, which is taken out of the thread's slot (left there only when the
    // caller gave no EXCEPINFO). Success codes other than S_OK come back unchanged.
    HRESULT Invoke(IUnknown* itf, DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) const;

    // A new ITypeInfo over the description (one reference). Only index 0 exists.
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) const;

private:
    const InterfaceDesc& desc_;
};

}  // namespace kp::com
