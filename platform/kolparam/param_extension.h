// The parameter extension object: a parameter's InvokeExtension hands its commands here.
// No command is defined, so every one is refused with E_NOTIMPL.
#pragma once

#include "idl/KolParam2.h"
#include "platform/com/atl/atlcom.h"

class CKolParamExtension : public CComObjectRootEx<CComMultiThreadModel>,
                           public CComCoClass<CKolParamExtension, &CLSID_KolParamExtension>,
                           public IDispatchImpl<IKolParamExtension, &IID_IKolParamExtension, &LIBID_KolParam2Lib> {
public:
    DECLARE_REGISTRY_RESOURCEID(102)
    BEGIN_COM_MAP(CKolParamExtension)
        COM_INTERFACE_ENTRY(IKolParamExtension)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT Execute(IDispatch* parameter, LONG command, VARIANT argument, VARIANT* result) override;
};
