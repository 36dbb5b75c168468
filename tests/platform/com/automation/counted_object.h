// A tiny dispatch object that only counts its references, to check who AddRefs and Releases.
#pragma once

#include <atomic>

#include "platform/com/automation/dispatch.h"
#include "platform/com/runtime/single_interface_object.h"

namespace kp::testing {

class CountedObject final : public kp::com::OwnedSingleInterfaceObject<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

}  // namespace kp::testing
