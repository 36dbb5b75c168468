// CKolParMemRange: a range parameter with its range object embedded. The owner builds it in
// place from a descriptor and a {initial, lower, upper, increment} record; the initial value
// is not checked against the bounds.
#pragma once

#include <type_traits>

#include "client/param/param_member.h"

template <class T, VARTYPE VT>
class CKolParMemRange : public CKolParamImplRange<T, VT>, public CKolParamMember {
    static_assert((VT == VT_I4 && std::is_same_v<T, LONG>) || (VT == VT_R8 && std::is_same_v<T, double>),
                  "range parameters exist for VT_I4 and VT_R8");

public:
    using Record = std::conditional_t<VT == VT_I4, ParamRangeLong, ParamRangeDouble>;

    CKolParMemRange(IDispatch* pOwner, const ParamDescriptor& desc, const Record& record)
        : CKolParamImplRange<T, VT>(),
          CKolParamMember(pOwner, desc, InitialValue(record), static_cast<CKolParamImplRange<T, VT>*>(this))
    {
        this->SetRangeFields(record.lower, record.upper, record.increment);
        m_dwFlags = (desc.flags & ~DWORD(PARAM_KIND_ENUM)) | PARAM_KIND_RANGE | PARAM_TYPE_FIXED;
        if (!desc.format && record.increment == T(1)) m_strFormat = "%.0lf";
    }
    ~CKolParMemRange() override { DetachRange(); }

private:
    static VARIANT InitialValue(const Record& record)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT;
        if constexpr (VT == VT_I4) v.lVal = record.initial;
        else v.dblVal = record.initial;
        return v;
    }
};
