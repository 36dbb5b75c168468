// A condenser entry of the optical-element database: finds and sets the condenser cassette
// position that holds its code ("19A2"/"11A2").
#pragma once

#include "client/elements/db_element_impl.h"
#include "client/elements/element_impl.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"

// Joins a database entry for code A2 with five cassette positions to COM error reporting. The base
// keeps the code and calls back into CheckDevice, ReportError and get_Position here, so these
// overrides shape its results too.
class CDbCondenser : public ISupportErrorInfo,
                     public IDbElementImpl<IDbCondenser, &IID_IDbCondenser, 'A', '2', 5>,
                     public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<CDbCondenser, &CLSID_DbCondenser> {
public:
    DECLARE_REGISTRY_RESOURCEID(413)
    DECLARE_AGGREGATABLE(CDbCondenser)

    BEGIN_COM_MAP(CDbCondenser)
        COM_INTERFACE_ENTRY(IDbCondenser)
        COM_INTERFACE_ENTRY2(IDispatch, IDbCondenser)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT FinalConstruct() { return S_OK; }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT ReportError(HRESULT hr, const char* text) override;
    // WriteTurretPosition calls this before its query, so put_Position sends nothing without a
    // device.
    HRESULT CheckDevice() override;

    HRESULT get_SupportFirmVersion(BSTR* pVal) override;
    // Also supplies the position part of the base's get_Data, where an unknown position arrives as
    // -1.
    HRESULT get_Position(LONG* pVal) override;
    HRESULT put_Position(LONG newVal) override;
    HRESULT IsPositionValid(LONG lPosition, EnumStatus* pStatus) override;
};
