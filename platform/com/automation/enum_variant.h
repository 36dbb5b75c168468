// Enumerator over a collection's items (the object behind DISPID_NEWENUM).
#pragma once

#include "platform/com/automation/variant.h"
#include "platform/com/runtime/unknwn.h"

struct IEnumVARIANT : IUnknown {
    // S_FALSE when fewer than celt items were left; pCeltFetched may be null.
    virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;

protected:
    ~IEnumVARIANT() = default;
};
KP_DECLARE_IID(IEnumVARIANT, "00020404-0000-0000-C000-000000000046");
