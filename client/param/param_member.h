// CKolParamMember: the parameter object that owners embed, one per watchable property. It
// is not creatable; its class identifier names it as the source of its errors.
#pragma once

#include "client/param/param_error.h"
#include "client/param/param_impl.h"

class CKolParamMember : public CComCoClass<CKolParamMember, &CLSID_KolParamMember>, public CKolParamImpl {
public:
    using CKolParamImpl::CKolParamImpl;

    // References count on the owner; without one the parameter lives as long as its holder.
    ULONG AddRef() override { return Owner() ? Owner()->AddRef() : 1; }
    ULONG Release() override { return Owner() ? Owner()->Release() : 1; }
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return _InternalQueryInterface(iid, ppv); }
};
