// An objective entry of the optical-element database: its record, and the nosepiece position
// that holds its code ("19A0"/"11A0"). Z escape belongs to mounted objectives only.
#pragma once

#include "client/elements/db_element_impl.h"
#include "client/elements/objective_impl.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"

class CDbObjective : public ISupportErrorInfo,
                     public IObjectiveImpl<IDbElementImpl<IDbObjective, &IID_IDbObjective, 'A', '0', 6>, false>,
                     public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<CDbObjective, &CLSID_DbObjective> {
public:
    DECLARE_REGISTRY_RESOURCEID(441)
    DECLARE_AGGREGATABLE(CDbObjective)

    BEGIN_COM_MAP(CDbObjective)
        COM_INTERFACE_ENTRY(IDbObjective)
        COM_INTERFACE_ENTRY2(IDispatch, IDbObjective)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT FinalConstruct() { return S_OK; }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT ReportError(HRESULT hr, const char* text) override;
    HRESULT CheckDevice() override;

    HRESULT get_Position(LONG* pVal) override;
    HRESULT put_Position(LONG newVal) override;
    HRESULT get_IsZEscape(EnumStatus* pVal) override;
    HRESULT put_IsZEscape(EnumStatus newVal) override;
};
