/*
 * Puts a COM object over a record description, so that generic code can create, copy and free
 * records and reach their fields by name. The object keeps no record data: each call gets the
 * record's memory from the caller and combines it with the description's offsets and types.
 * Reading a field builds on a by-reference view that is then copied, while writing prepares a
 * value of the field's type and moves it in. The free functions at the end connect these objects
 * to VT_RECORD VARIANTs and to lookup by GUID.
 */
#include "platform/com/automation/record_info.h"

#include <cstring>

#include "platform/base/bstr.h"
#include "platform/base/text.h"
#include "platform/com/automation/record.h"
#include "platform/com/automation/variant_types.h"
#include "platform/com/runtime/single_interface_object.h"

namespace kp::com {
namespace {

class RecordInfo final : public SingleInterfaceObject<IRecordInfo> {
public:
    explicit RecordInfo(const RecordDesc& d) : d_(d) {}

    HRESULT RecordInit(void* pvNew) override
    {
        if (!pvNew) return E_INVALIDARG;
        std::memset(pvNew, 0, d_.size);
        return S_OK;
    }
    HRESULT RecordClear(void* pvExisting) override
    {
        if (!pvExisting) return E_INVALIDARG;
        // The qualifier is needed: inside the class the plain name means this method, not the
        // function that works on a description.
        com::RecordClear(d_, pvExisting);
        return S_OK;
    }
    HRESULT RecordCopy(void* pvExisting, void* pvNew) override
    {
        if (!pvExisting || !pvNew) return E_INVALIDARG;
        // Without this check the clearing below would wipe the source. `pvNew` must already hold a
        // valid or zeroed record, since its strings are freed.
        if (pvExisting == pvNew) return S_OK;
        com::RecordClear(d_, pvNew);
        return com::RecordCopy(d_, pvExisting, pvNew);
    }
    HRESULT GetGuid(GUID* pguid) override
    {
        if (!pguid) return E_INVALIDARG;
        *pguid = d_.guid;
        return S_OK;
    }
    HRESULT GetName(BSTR* pbstrName) override
    {
        if (!pbstrName) return E_INVALIDARG;
        *pbstrName = bstr::FromUtf8(d_.name);
        return *pbstrName ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetSize(ULONG* pcbSize) override
    {
        if (!pcbSize) return E_INVALIDARG;
        *pcbSize = d_.size;
        return S_OK;
    }
    HRESULT GetTypeInfo(ITypeInfo** ppTypeInfo) override
    {
        if (ppTypeInfo) *ppTypeInfo = nullptr;
        return E_NOTIMPL;
    }

    HRESULT GetField(void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField) override
    {
        VARIANT view;
        // The view points into the record and owns nothing except, for a nested record, the info
        // created for it.
        HRESULT hr = GetFieldNoCopy(pvData, szFieldName, &view, nullptr);
        if (FAILED(hr)) return hr;
        VARIANT copy;
        VariantInit(&copy);
        hr = VariantCopyInd(&copy, &view);
        if (view.vt == (VT_BYREF | VT_RECORD)) view.pRecInfo->Release();  // the copy holds its own
        if (FAILED(hr)) return hr;
        // The old value is cleared only after the copy exists, so a failed copy leaves *pvarField
        // unchanged. It must therefore be an initialized VARIANT.
        hr = VariantClear(pvarField);
        if (FAILED(hr)) {
            VariantClear(&copy);
            return hr;
        }
        *pvarField = copy;
        return S_OK;
    }
    HRESULT GetFieldNoCopy(void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField, void** ppvDataCArray) override
    {
        if (ppvDataCArray) *ppvDataCArray = nullptr;
        if (!pvData || !pvarField) return E_INVALIDARG;
        // Whatever the VARIANT held before is overwritten, not freed. The type is set last, so it
        // stays VT_EMPTY on the failures below.
        VariantInit(pvarField);
        const RecordFieldDesc* f = Field(szFieldName);
        if (!f) return TYPE_E_ELEMENTNOTFOUND;
        void* at = static_cast<uint8_t*>(pvData) + f->offset;
        if (f->vt == VT_RECORD) {
            if (!f->record) return DISP_E_BADVARTYPE;
            pvarField->pRecInfo = CreateRecordInfo(*f->record);
            if (!pvarField->pRecInfo) return E_OUTOFMEMORY;
        }
        pvarField->vt = VARTYPE(VT_BYREF | f->vt);
        // `byref` shares its storage with `pvRecord`, so for a nested record this also sets the
        // data pointer beside `pRecInfo`. The view is valid only as long as the record's memory.
        pvarField->byref = at;
        return S_OK;
    }

    HRESULT PutField(ULONG wFlags, void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField) override
    {
        if (!pvData || !pvarField || !(wFlags & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF))) return E_INVALIDARG;
        const RecordFieldDesc* f = Field(szFieldName);
        if (!f) return TYPE_E_ELEMENTNOTFOUND;
        uint8_t* at = static_cast<uint8_t*>(pvData) + f->offset;
        VARIANT value;
        VariantInit(&value);
        // The new value is made completely before the field is touched, so a failed conversion
        // keeps the old one. A text "12" put into a VT_I4 field arrives here as the number 12.
        HRESULT hr = f->vt == VT_RECORD ? VariantCopyInd(&value, pvarField)
                                        : VariantChangeType(&value, pvarField, 0, f->vt);
        if (FAILED(hr)) return hr;
        if (f->vt == VT_RECORD) {
            // Only the same record: its fields are copied over the old ones.
            const RecordDesc* given = value.vt == VT_RECORD ? RecordDescOf(value.pRecInfo) : nullptr;
            // Descriptions are compared by address. A field without a nested description fails
            // here too, because `given` is known to be non-null by then, so `f->record` can be
            // dereferenced below.
            hr = !given || given != f->record || !value.pvRecord ? DISP_E_TYPEMISMATCH : S_OK;
            if (SUCCEEDED(hr)) {
                // com::RecordCopy does not free what its target held, so the old strings go first.
                // If the copy then fails, the field is left zeroed.
                com::RecordClear(*f->record, at);
                hr = com::RecordCopy(*f->record, value.pvRecord, at);
            }
            VariantClear(&value);
            return hr;
        }
        // Ownership moves into the record and `value` comes back empty, so it needs no clearing
        // here.
        StoreField(*f, at, value);
        return S_OK;
    }
    HRESULT PutFieldNoCopy(ULONG wFlags, void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField) override
    {
        // The record takes what the VARIANT owns: it must be of the field's type already.
        if (!pvData || !pvarField || !(wFlags & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF))) return E_INVALIDARG;
        const RecordFieldDesc* f = Field(szFieldName);
        if (!f) return TYPE_E_ELEMENTNOTFOUND;
        // Nothing is converted, and a by-reference VARIANT is refused because its type differs
        // from the field's. After success the caller's VARIANT is empty and no longer owns the
        // string.
        if (pvarField->vt != f->vt || f->vt == VT_RECORD) return DISP_E_TYPEMISMATCH;
        StoreField(*f, static_cast<uint8_t*>(pvData) + f->offset, *pvarField);
        return S_OK;
    }

    HRESULT GetFieldNames(ULONG* pcNames, BSTR* rgBstrNames) override
    {
        if (!pcNames) return E_INVALIDARG;
        if (!rgBstrNames) {
            *pcNames = d_.fieldCount;
            return S_OK;
        }
        // *pcNames is the room in the array on entry and the number written on return: room for 2
        // names of a record with 5 fields yields the first 2.
        ULONG n = *pcNames < d_.fieldCount ? *pcNames : d_.fieldCount;
        for (ULONG i = 0; i < n; ++i) {
            rgBstrNames[i] = bstr::FromUtf8(d_.fields[i].name);
            if (!rgBstrNames[i]) {
                // Names already made are freed, so the caller owns none of them after a failure.
                for (ULONG k = 0; k < i; ++k) SysFreeString(rgBstrNames[k]);
                return E_OUTOFMEMORY;
            }
        }
        *pcNames = n;
        return S_OK;
    }
    // Two separate info objects match when they lead to the same description, whichever object is
    // asked.
    BOOL IsMatchingType(IRecordInfo* other) override { return other && RecordDescOf(other) == &d_; }

    void* RecordCreate() override { return RecordAlloc(d_); }
    HRESULT RecordCreateCopy(void* pvSource, void** ppvDest) override
    {
        if (!pvSource || !ppvDest) return E_INVALIDARG;
        *ppvDest = nullptr;
        void* copy = RecordAlloc(d_);
        if (!copy) return E_OUTOFMEMORY;
        HRESULT hr = com::RecordCopy(d_, pvSource, copy);
        if (FAILED(hr)) {
            RecordFree(d_, copy);
            return hr;
        }
        *ppvDest = copy;
        return S_OK;
    }
    HRESULT RecordDestroy(void* pvRecord) override
    {
        RecordFree(d_, pvRecord);
        return S_OK;
    }

    const RecordDesc& Desc() const { return d_; }

private:
    ~RecordInfo() = default;

    // Names are compared exactly, including case, after conversion to UTF-8. A null name finds
    // nothing, so the callers answer TYPE_E_ELEMENTNOTFOUND as for an unknown one.
    const RecordFieldDesc* Field(LPCOLESTR name) const
    {
        if (!name) return nullptr;
        const std::string wanted = text::ToUtf8(name);
        for (uint16_t i = 0; i < d_.fieldCount; ++i)
            if (wanted == d_.fields[i].name) return &d_.fields[i];
        return nullptr;
    }

    // Takes `value` (of the field's type, not a record) into the field; the old value is freed.
    static void StoreField(const RecordFieldDesc& f, uint8_t* at, VARIANT& value)
    {
        if (f.vt == VT_BSTR) SysFreeString(*reinterpret_cast<BSTR*>(at));
        // For a string only the pointer is copied, not the text. Copying just the field's own
        // width leaves the neighbouring fields intact.
        std::memcpy(at, &value.llVal, f.vt == VT_BSTR ? sizeof(BSTR) : automation::NumberSize(f.vt));
        // Reset rather than cleared: VariantClear would free the string that the record now owns.
        VariantInit(&value);
    }

    // A reference, not a copy: matching relies on the description's address, and the description
    // must outlive this object.
    const RecordDesc& d_;
};

}  // namespace

// Gives null instead of throwing when memory runs out, which the callers here report as
// E_OUTOFMEMORY.
IRecordInfo* CreateRecordInfo(const RecordDesc& record) { return new (std::nothrow) RecordInfo(record); }

const RecordDesc* RecordDescOf(IRecordInfo* info)
{
    if (!info) return nullptr;
    // Objects of this class give their description directly, without a lookup. Any other
    // implementation is asked for its GUID, which is then searched for among the known records.
    if (auto* own = dynamic_cast<RecordInfo*>(info)) return &own->Desc();
    GUID guid{};
    if (FAILED(info->GetGuid(&guid)) || guid == GUID{}) return nullptr;
    return FindRecord(guid);
}

HRESULT InitRecordVariant(VARIANT& v, const RecordDesc& record)
{
    IRecordInfo* info = CreateRecordInfo(record);
    void* data = info ? info->RecordCreate() : nullptr;
    // Covers both a missing info and missing record memory. `v` is written only after both exist,
    // so it is unchanged on failure.
    if (!data) {
        if (info) info->Release();
        return E_OUTOFMEMORY;
    }
    v.vt = VT_RECORD;
    v.pvRecord = data;
    v.pRecInfo = info;
    return S_OK;
}

HRESULT CopyRecordVariant(VARIANT& dst, const VARIANT& value, const RecordDesc& record)
{
    // Unwraps one level of reference to a VARIANT, so the type and record checks see the inner
    // value. The VT_BYREF bit is masked out next, which lets a record held by reference pass as
    // well.
    const VARIANT& src = value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal ? *value.pvarVal : value;
    if ((src.vt & ~VT_BYREF) != VT_RECORD || !src.pvRecord || RecordDescOf(src.pRecInfo) != &record)
        return DISP_E_TYPEMISMATCH;
    return VariantCopyInd(&dst, &src);
}

}  // namespace kp::com

extern "C" KP_API HRESULT GetRecordInfoFromGuids(REFGUID, ULONG, ULONG, LCID, REFGUID rGuidTypeInfo,
                                                 IRecordInfo** ppRecInfo)
{
    if (!ppRecInfo) return E_INVALIDARG;
    *ppRecInfo = nullptr;
    // Only the record's own GUID takes part in the search. The result pointer was set to null
    // before, so it is null on each failure from here on.
    const kp::com::RecordDesc* d = kp::com::FindRecord(rGuidTypeInfo);
    if (!d) return TYPE_E_ELEMENTNOTFOUND;
    *ppRecInfo = kp::com::CreateRecordInfo(*d);
    return *ppRecInfo ? S_OK : E_OUTOFMEMORY;
}
