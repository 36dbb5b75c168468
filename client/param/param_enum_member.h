// Enumerated parameters: a VT_I4 value out of a list of named values, kept in a parameter
// enumeration list object. CKolParMemTypedEnum gives each type-library enumeration its own
// class; all behave the same.
#pragma once

#include "client/param/param_member.h"

template <class T, VARTYPE VT>
class CKolParMemEnum;

template <>
class CKolParMemEnum<LONG, VT_I4> : public CKolParamMember {
public:
    // `items`: {value, name} entries up to the first one without a name, whose value is the
    // initial value (not checked against the list).
    CKolParMemEnum(IDispatch* pOwner, const ParamDescriptor& desc, const ParamEnumItem* items)
        : CKolParamMember(pOwner, desc, VARIANT{}, nullptr)
    {
        m_dwFlags = (desc.flags & ~DWORD(PARAM_KIND_RANGE)) | PARAM_KIND_ENUM | PARAM_TYPE_FIXED;
        InitEnumeration(items);
    }
};

template <class E>
class CKolParMemTypedEnum : public CKolParMemEnum<LONG, VT_I4> {
public:
    using CKolParMemEnum<LONG, VT_I4>::CKolParMemEnum;
};
