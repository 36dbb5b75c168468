// The accessor forms of a parameter property pair X / _X beyond those of param_owner.h
// (KOL_PARAM_PROPERTY: get_X and put_X; KOL_PARAM_HIDDEN_SETTER: put__X with a long):
//
//   KOL_PARAM_GETTER(Name, member)                 get_X alone (a property without a VARIANT setter)
//   KOL_PARAM_SETTER(Name, member)                 put_X alone (a write-through property without a getter)
//   KOL_PARAM_HIDDEN_SETTER_AS(Name, member, T)    put__X taking an enumeration T
//   KOL_PARAM_HIDDEN_SETTER_DOUBLE(Name, member)   put__X taking a double
//   KOL_PARAM_STORED_GETTER(Name, member)          get__X: the stored long, no device query
//   KOL_PARAM_STORED_GETTER_DOUBLE(Name, member)   get__X: the stored double
//   KOL_PARAM_NO_VALUE_GETTER(Name)                get__X: S_OK, writes nothing
//
// Every store goes through the parameter's owner side (StoreReportedValue) and fires value
// changed, also when the value did not change; none checks a range or a list.
#pragma once

#include "client/param/param_owner.h"

inline HRESULT PutParamReportedDouble(CKolParamImpl& member, double value)
{
    member.StoreReportedValue(value);
    member.FireParameterValueChanged();
    return S_OK;
}

inline HRESULT GetParamStoredLong(CKolParamImpl& member, LONG* pVal)
{
    if (!pVal) return E_POINTER;
    CComVariant stored = member.StoredValue();
    *pVal = stored.vt == VT_R8 ? LONG(stored.dblVal) : stored.lVal;
    return S_OK;
}

inline HRESULT GetParamStoredDouble(CKolParamImpl& member, double* pVal)
{
    if (!pVal) return E_POINTER;
    CComVariant stored = member.StoredValue();
    *pVal = stored.vt == VT_I4 ? double(stored.lVal) : stored.dblVal;
    return S_OK;
}

#define KOL_PARAM_GETTER(Name, member) \
    HRESULT get_##Name(VARIANT* pVal) override { return GetParamProperty(member, pVal); }
#define KOL_PARAM_SETTER(Name, member) \
    HRESULT put_##Name(VARIANT newVal) override { return PutParamProperty(member, newVal); }
#define KOL_PARAM_HIDDEN_SETTER_AS(Name, member, Type) \
    HRESULT put__##Name(Type newVal) override { return PutParamReported(member, LONG(newVal)); }
#define KOL_PARAM_HIDDEN_SETTER_DOUBLE(Name, member) \
    HRESULT put__##Name(double newVal) override { return PutParamReportedDouble(member, newVal); }
#define KOL_PARAM_STORED_GETTER(Name, member) \
    HRESULT get__##Name(LONG* pVal) override { return GetParamStoredLong(member, pVal); }
#define KOL_PARAM_STORED_GETTER_DOUBLE(Name, member) \
    HRESULT get__##Name(double* pVal) override { return GetParamStoredDouble(member, pVal); }
#define KOL_PARAM_NO_VALUE_GETTER(Name) \
    HRESULT get__##Name(LONG*) override { return S_OK; }
