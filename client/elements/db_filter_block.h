// A filter block entry of the optical-element database: its composition and name. It belongs
// to no cassette unit, so it has no position (-1) and a position write cannot be addressed.
#pragma once

#include "client/elements/db_element_impl.h"
#include "client/elements/filter_block_impl.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"

class CDbFilterBlock : public ISupportErrorInfo,
                       public IFilterBlockImpl<IDbElementImpl<IDbFilterBlock, &IID_IDbFilterBlock, 'A', '3', 6>>,
                       public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<CDbFilterBlock, &CLSID_DbFilterBlock> {
public:
    DECLARE_REGISTRY_RESOURCEID(443)
    DECLARE_AGGREGATABLE(CDbFilterBlock)

    BEGIN_COM_MAP(CDbFilterBlock)
        COM_INTERFACE_ENTRY(IDbFilterBlock)
        COM_INTERFACE_ENTRY2(IDispatch, IDbFilterBlock)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT FinalConstruct() { return S_OK; }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT ReportError(HRESULT hr, const char* text) override;
    HRESULT CheckDevice() override;

    HRESULT get_Position(LONG* pVal) override;
    HRESULT put_Position(LONG newVal) override;
    HRESULT put_Data(ElementData newVal) override;
    HRESULT put_FilterBlockData(FilterBlockData newVal) override;

protected:
    LONG CompositionNumber() override { return m_lCode; }
    HRESULT GetElementCode(LONG& code) override;
};
