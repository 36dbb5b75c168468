// CMountedElement: what the mounted condenser, excitation filter and barrier filter share
// beyond IElementImpl: their interface map, error report and device check.
#pragma once

#include "client/elements/element_impl.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"

// Supplies the COM plumbing for an element class T that exposes interface I. Element behaviour
// comes from IElementImpl, which gets the two unit characters C1 and C2, while T is used only for
// the class object. Device-bound work relies on CheckDevice to stop it while no device is bound.
template <class T, class I, const IID* piid, const CLSID* pclsid, char C1, char C2>
class CMountedElement : public ISupportErrorInfo,
                        public IElementImpl<I, piid, C1, C2>,
                        public CComObjectRootEx<CComMultiThreadModel>,
                        public CComCoClass<T, pclsid> {
public:
    BEGIN_COM_MAP(CMountedElement)
        COM_INTERFACE_ENTRY(I)
        COM_INTERFACE_ENTRY2(IDispatch, I)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT FinalConstruct() { return S_OK; }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }

    // Adds this class's own CLSID and interface ID, which the shared link code has to be given to
    // report an error for the concrete element.
    HRESULT ReportError(HRESULT hr, const char* text) override
    {
        return this->ReportLinkError(hr, text, *pclsid, *piid);
    }

    HRESULT CheckDevice() override { return this->BoundDevice() ? S_OK : kavroqx::kElementNoDevice; }

    HRESULT get_SupportFirmVersion(BSTR* pVal) override
    {
        return IElementImpl<I, piid, C1, C2>::get_SupportFirmVersion(pVal);
    }
};
