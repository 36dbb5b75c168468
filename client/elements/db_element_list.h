// CDbElementList: one kind of entry of the controller's optical-element database as a
// fixed-size collection: item i is the entry with code i (1 to N), held in place. Codes 300 to
// 309 are the custom entries an application fills with Add and clears with Remove; the list
// holds no data, each item asks the server. Add and Remove of one list run one at a time, so
// two callers never pick the same free entry.
//
// The kind's policy supplies, for an item: Read (the entry's record read; `*free` when the
// entry is empty) and Clear (the empty record written by Remove).
#pragma once

#include <mutex>
#include <string>

#include "client/link/client_error_report.h"
#include "framework/contained_array_impl.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"
#include "idl/KavroQx.h"

namespace kavroqx {

inline constexpr LONG kFirstAddCode = 300;
inline constexpr LONG kLastAddCode = 309;
inline constexpr HRESULT kListNotCustom = HRESULT(0xE0000515);
inline constexpr HRESULT kListDatabaseFull = HRESULT(0xE0000516);
// An item without a device answers this; Add then takes the entry as free and the write
// reports the missing device.
inline constexpr HRESULT kPublishedNoDevice = HRESULT(0xE01004B9);

}  // namespace kavroqx

template <class T, int N, class Item, class ItemItf, class ListItf, const IID* plistiid, const CLSID* pclsid, class Policy>
class CDbElementList : public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<T, pclsid>,
                       public ISupportErrorInfo,
                       public IContainedArrayImpl<N, 1, Item, ItemItf, CContainedItemCopy<Item, ItemItf>, ListItf,
                                                  plistiid, &LIBID_QXSCOPELib> {
public:
    static constexpr int kCount = N;

    BEGIN_COM_MAP(CDbElementList)
        COM_INTERFACE_ENTRY(ListItf)
        COM_INTERFACE_ENTRY2(IDispatch, ListItf)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT FinalConstruct() { return S_OK; }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *plistiid ? S_OK : S_FALSE; }

    // The entry with `code`, 1 to N (no reference added).
    Item& Entry(LONG code) { return this->GetItem(int(code - 1)); }

    // Fills the first free custom entry (300 first) with `write(item)`. `*pIndex` gets its
    // code before the write, whose result comes back as it is. An entry whose read failed is
    // never taken as free: that failure ends Add with nothing written, unless it only says
    // that there is no device.
    template <class Write>
    HRESULT AddEntry(LONG* pIndex, Write write)
    {
        if (!pIndex) return ReportError(E_POINTER);
        std::lock_guard guard(m_changeLock);
        for (LONG code = kavroqx::kFirstAddCode; code <= kavroqx::kLastAddCode; ++code) {
            Item& item = Entry(code);
            bool free = false;
            const HRESULT read = Policy::Read(item, &free);
            if (read == kavroqx::kPublishedNoDevice) free = true;
            else if (FAILED(read)) return read;
            if (!free) continue;
            *pIndex = code;
            return write(item);
        }
        return ReportError(kavroqx::kListDatabaseFull);
    }

    HRESULT Remove(LONG lIndex) override
    {
        if (lIndex < kavroqx::kFirstAddCode || lIndex > kavroqx::kLastAddCode) return ReportError(kavroqx::kListNotCustom);
        std::lock_guard guard(m_changeLock);
        return Policy::Clear(Entry(lIndex));
    }

    // The list's error report: published code, "Initialized." or the last error as the text.
    HRESULT ReportError(HRESULT hr)
    {
        std::lock_guard guard(m_statusLock);
        return kavroqx::ReportClientError(hr, "", m_status, *pclsid, *plistiid);
    }
    std::string StatusText()
    {
        std::lock_guard guard(m_statusLock);
        return m_status;
    }

private:
    std::mutex m_changeLock;
    std::mutex m_statusLock;
    std::string m_status = "Initialized.";
};

namespace kavroqx {

// Whether an entry's name marks it empty: no name, blanks, or the dashes the server keeps in a
// custom slot that was cleared or never named ("-----", "---------").
inline bool IsEmptyEntryName(BSTR name)
{
    if (!name) return true;
    for (const char16_t* c = name; *c; ++c)
        if (*c != u'-' && *c != u' ') return false;
    return true;
}

// The condenser, filter and mirror entries: an entry whose record reads with an empty name is
// free; writing a record writes only its name, to a custom entry.
struct NamedEntryPolicy {
    template <class Item>
    static HRESULT Read(Item& item, bool* free)
    {
        ElementData data{};
        const HRESULT hr = item.get_Data(&data);
        *free = SUCCEEDED(hr) && IsEmptyEntryName(data.ElementName);
        ::SysFreeString(data.ElementName);
        return hr;
    }
    template <class Item>
    static HRESULT Write(Item& item, const ElementData& record)
    {
        ElementData copy{record.ElementPosition, record.ElementName ? ::SysAllocString(record.ElementName) : nullptr};
        const HRESULT hr = item.put_Data(copy);
        ::SysFreeString(copy.ElementName);
        return hr;
    }
    // A single blank is the name the server takes as "clear this entry" (an empty one the
    // controller refuses).
    template <class Item>
    static HRESULT Clear(Item& item)
    {
        ElementData cleared{0, ::SysAllocString(u" ")};
        const HRESULT hr = item.put_Data(cleared);
        ::SysFreeString(cleared.ElementName);
        return hr;
    }
};

}  // namespace kavroqx
