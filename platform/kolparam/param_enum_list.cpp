/*
 * Keeps name and value pairs in insertion order and looks them up by index, or by name or value
 * with a linear scan in which the first match wins. The public methods that touch the items take
 * m_lock and then call Find or Append under it; the mutex is not recursive, so those two must not
 * lock again. Names and values are copied on the way in and out, so a caller may free its own at
 * once.
 */
#include "platform/kolparam/param_enum_list.h"

#include <new>
#include <string_view>

#include "platform/kolparam/value_match.h"

namespace {

// The stored length sets the extent, so embedded NULs take part in comparisons. A null name equals
// an empty one in NameToValue.
std::u16string_view Text(BSTR s) { return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view(); }

// A deep copy of a text that may be null.
HRESULT CopyText(BSTR src, CComBSTR& out)
{
    out.Attach(src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr);
    // A null result is a failed allocation only when there was a text to copy; a null source stays
    // null.
    return (out || !src) ? S_OK : E_OUTOFMEMORY;
}

// Moves a held value into an [out] VARIANT, which holds nothing the callee may free.
void GiveOut(CComVariant& held, VARIANT* out)
{
    *out = held;
    // Both variants now hold the same contents; emptying this one keeps its destructor from
    // freeing what the caller received.
    held.vt = VT_EMPTY;
}

}  // namespace

int CKolParamEnumList::Find(const VARIANT& value) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (kp::kolparam::ValueMatches(value, m_items[i].value)) return int(i);
    return -1;
}

HRESULT CKolParamEnumList::Append(BSTR name, const VARIANT& value)
{
    CComBSTR nameCopy;
    HRESULT hr = CopyText(name, nameCopy);
    if (FAILED(hr)) return hr;
    CComVariant valueCopy;
    // By-reference values are stored as what they point at: the caller's memory is not ours.
    hr = VariantCopyInd(&valueCopy, &value);
    if (FAILED(hr)) return hr;
    try {
        // Growing the list is the last step that can fail. The copies already exist, so the
        // handovers below allocate nothing and no half-filled item stays behind.
        m_items.emplace_back();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    Item& item = m_items.back();
    item.name.Attach(nameCopy.Detach());
    item.value.Attach(&valueCopy);
    return S_OK;
}

HRESULT CKolParamEnumList::GetItem(LONG index, BSTR* name, VARIANT* value)
{
    if (!name || !value) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    // With three items, 1 to 3 pass while 0 and 4 are refused; testing index < 1 first keeps
    // negative numbers from the cast to size_t.
    if (index < 1 || size_t(index) > m_items.size()) return DISP_E_BADINDEX;
    const Item& item = m_items[size_t(index) - 1];
    CComBSTR nameCopy;
    HRESULT hr = CopyText(item.name, nameCopy);
    if (FAILED(hr)) return hr;
    // The value is copied before either out argument is written, so a failure here leaves both as
    // they were.
    CComVariant valueCopy;
    hr = VariantCopy(&valueCopy, &item.value);
    if (FAILED(hr)) return hr;
    *name = nameCopy.Detach();
    GiveOut(valueCopy, value);
    return S_OK;
}

// The list's layout keeps this slot; nothing asks for it.
HRESULT CKolParamEnumList::_Reserved() { return E_NOTIMPL; }

HRESULT CKolParamEnumList::GetCount(LONG* count)
{
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    *count = LONG(m_items.size());
    return S_OK;
}

HRESULT CKolParamEnumList::AddItem(VARIANT value, BSTR name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Duplicates are not looked for: a repeated name or value is appended, and lookups keep
    // finding the earlier item.
    return Append(name, value);
}

HRESULT CKolParamEnumList::CloneList(IKolParamEnumList** clone)
{
    if (!clone) return E_POINTER;
    CComObject<CKolParamEnumList>* copy = nullptr;
    HRESULT hr = CComObject<CKolParamEnumList>::CreateInstance(&copy);
    if (FAILED(hr)) return hr;
    // CreateInstance returns an object with no reference yet; this takes the first one, so an
    // early return below destroys the partial copy.
    CComPtr<IKolParamEnumList> hold(copy);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const Item& item : m_items) {
            hr = copy->Append(item.name, item.value);  // the copy is not shared yet: no lock of its own
            if (FAILED(hr)) return hr;
        }
    }
    *clone = hold.Detach();
    return S_OK;
}

HRESULT CKolParamEnumList::NameToValue(BSTR name, VARIANT* value)
{
    if (!value) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Item& item : m_items) {
        if (Text(item.name) != Text(name)) continue;
        CComVariant valueCopy;
        HRESULT hr = VariantCopy(&valueCopy, &item.value);
        if (FAILED(hr)) return hr;
        GiveOut(valueCopy, value);
        return S_OK;
    }
    return KOLPARAM_E_NOTFOUND;
}

HRESULT CKolParamEnumList::ValueToName(VARIANT value, BSTR* name)
{
    if (!name) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    int i = Find(value);
    if (i < 0) return KOLPARAM_E_NOTFOUND;
    CComBSTR nameCopy;
    HRESULT hr = CopyText(m_items[size_t(i)].name, nameCopy);
    if (FAILED(hr)) return hr;
    *name = nameCopy.Detach();
    return S_OK;
}

HRESULT CKolParamEnumList::GetTypeState(LONG* state)
{
    if (!state) return E_POINTER;
    *state = 0;
    return S_OK;
}

HRESULT CKolParamEnumList::FindValue(VARIANT value, VARIANT* found)
{
    if (!found) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    int i = Find(value);
    if (i < 0) return KOLPARAM_E_NOTFOUND;
    // `value` may share its contents with *found; it is not read after this copy frees them.
    return VariantCopy(found, &m_items[size_t(i)].value);
}

HRESULT CKolParamEnumList::FindValueIndex(VARIANT* value, LONG* index, LONG /*options*/)
{
    if (!value || !index) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    int i = Find(*value);
    if (i < 0) return KOLPARAM_E_NOTFOUND;
    // The caller's value becomes the item's own, type included: a text "5" that matched a VT_I4
    // item comes back as the number 5. The index is written only after this succeeds.
    HRESULT hr = VariantCopy(value, &m_items[size_t(i)].value);
    if (FAILED(hr)) return hr;
    *index = LONG(i + 1);
    return S_OK;
}
