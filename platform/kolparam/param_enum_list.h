// The parameter enumeration list: an ordered list of {name, value} items that an enumerated
// parameter keeps as its set of allowed values. Called from any thread of the process.
#pragma once

#include <deque>
#include <mutex>

#include "idl/KolParam2.h"
#include "platform/com/atl/atlcom.h"

class CKolParamEnumList : public CComObjectRootEx<CComMultiThreadModel>,
                          public CComCoClass<CKolParamEnumList, &CLSID_KolParamEnumList>,
                          public IDispatchImpl<IKolParamEnumList, &IID_IKolParamEnumList, &LIBID_KolParam2Lib> {
public:
    DECLARE_REGISTRY_RESOURCEID(101)
    BEGIN_COM_MAP(CKolParamEnumList)
        COM_INTERFACE_ENTRY(IKolParamEnumList)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    // Indexes are 1-based. Failures leave the list and the caller's out arguments as they were:
    // E_POINTER for a null out pointer, DISP_E_BADINDEX for an index outside 1..count,
    // KOLPARAM_E_NOTFOUND for a name or value that no item has.
    HRESULT GetItem(LONG index, BSTR* name, VARIANT* value) override;
    HRESULT _Reserved() override;
    HRESULT GetCount(LONG* count) override;
    HRESULT AddItem(VARIANT value, BSTR name) override;
    HRESULT CloneList(IKolParamEnumList** clone) override;
    HRESULT NameToValue(BSTR name, VARIANT* value) override;
    HRESULT ValueToName(VARIANT value, BSTR* name) override;
    HRESULT GetTypeState(LONG* state) override;
    // `found` receives the matching item's value (it may be the caller's own `value`).
    HRESULT FindValue(VARIANT value, VARIANT* found) override;
    HRESULT FindValueIndex(VARIANT* value, LONG* index, LONG options) override;

private:
    struct Item {
        CComBSTR name;
        CComVariant value;
    };

    // Index of the first item whose value matches, or -1. Caller holds m_lock.
    int Find(const VARIANT& value) const;
    // Appends deep copies; on failure the list is as before. Caller holds m_lock.
    HRESULT Append(BSTR name, const VARIANT& value);

    mutable std::mutex m_lock;
    std::deque<Item> m_items;
};
