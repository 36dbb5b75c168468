// The objective mounted at one position of the nosepiece (device code A0): its record, its
// code in the nosepiece setting ("19A0"/"11A0"), its Z-escape flag ("1BA0"/"13A0") and its
// memorized-focus flag ("19AB").
#pragma once

#include "client/elements/element_impl.h"
#include "client/elements/objective_impl.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"

class CObjective : public ISupportErrorInfo,
                   public IObjectiveImpl<IElementImpl<IObjective, &IID_IObjective, 'A', '0'>, true>,
                   public CComObjectRootEx<CComMultiThreadModel>,
                   public CComCoClass<CObjective, &CLSID_Objective> {
public:
    DECLARE_REGISTRY_RESOURCEID(440)
    DECLARE_AGGREGATABLE(CObjective)

    BEGIN_COM_MAP(CObjective)
        COM_INTERFACE_ENTRY(IObjective)
        COM_INTERFACE_ENTRY2(IDispatch, IObjective)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT FinalConstruct() { return S_OK; }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT ReportError(HRESULT hr, const char* text) override;
    HRESULT CheckDevice() override;

    HRESULT put_Code(LONG newVal) override;
    HRESULT get_IsZEscape(EnumStatus* pVal) override;
    HRESULT put_IsZEscape(EnumStatus newVal) override;
    HRESULT put_DeviceCode(BSTR newVal) override;
    HRESULT get_IsMemorizedFocus(EnumStatus* pVal) override;
};
