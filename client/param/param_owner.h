// What an owner object does with its parameter members: publish one through its property
// (get_X gives the member's IDispatch, put_X writes the member's value) and report a device
// value through its hidden setter (put__X stores the number and fires value changed, with no
// device command).
//
//   class CNosepiece : ... {
//       KOL_PARAM_PROPERTY(Position, m_Position)
//       KOL_PARAM_HIDDEN_SETTER(IsMounted, m_IsMounted)
//   };
#pragma once

#include "client/param/param_impl.h"

inline HRESULT GetParamProperty(CKolParamImpl& member, VARIANT* pVal)
{
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    IKolParameter* itf = &member;
    itf->AddRef();
    pVal->vt = VT_DISPATCH;
    pVal->pdispVal = itf;
    return S_OK;
}

inline HRESULT PutParamProperty(CKolParamImpl& member, VARIANT newVal) { return member.put_Value(newVal); }

inline HRESULT PutParamReported(CKolParamImpl& member, LONG value)
{
    member.StoreReportedValue(value);
    member.FireParameterValueChanged();
    return S_OK;
}

#define KOL_PARAM_PROPERTY(Name, member)                                                 \
    HRESULT get_##Name(VARIANT* pVal) override { return GetParamProperty(member, pVal); } \
    HRESULT put_##Name(VARIANT newVal) override { return PutParamProperty(member, newVal); }

#define KOL_PARAM_HIDDEN_SETTER(Name, member) \
    HRESULT put__##Name(LONG newVal) override { return PutParamReported(member, newVal); }
