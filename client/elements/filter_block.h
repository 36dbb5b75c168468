// The filter block mounted at one position of a filter block cassette (names A3; the
// cassette's unit, A3 or A4, comes with put_Port): its code in the cassette setting and its
// composition.
#pragma once

#include "client/elements/element_impl.h"
#include "client/elements/filter_block_impl.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"

class CFilterBlock : public ISupportErrorInfo,
                     public IFilterBlockImpl<IElementImpl<IFilterBlock, &IID_IFilterBlock, 'A', '3'>>,
                     public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<CFilterBlock, &CLSID_FilterBlock> {
public:
    DECLARE_REGISTRY_RESOURCEID(442)
    DECLARE_AGGREGATABLE(CFilterBlock)

    BEGIN_COM_MAP(CFilterBlock)
        COM_INTERFACE_ENTRY(IFilterBlock)
        COM_INTERFACE_ENTRY2(IDispatch, IFilterBlock)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT FinalConstruct() { return S_OK; }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT ReportError(HRESULT hr, const char* text) override;
    HRESULT CheckDevice() override;

    HRESULT get_Code(LONG* pVal) override;
    HRESULT put_Code(LONG newVal) override;
    HRESULT put_FilterBlockData(FilterBlockData newVal) override;
    HRESULT put_Port(EnumPort newVal) override;

protected:
    LONG CompositionNumber() override { return m_lPosition; }
    HRESULT GetElementCode(LONG& code) override;
};
