/*
 * Frees and deep-copies the strings held inside a record's memory, guided by the record's field
 * descriptions. Each walk goes over the fields, handles BSTR slots and descends into nested
 * records, which lie inside the same block at their field's offset. Memory from RecordAlloc starts
 * zeroed, so it can be cleared or freed at any time.
 */
#include "platform/com/automation/record.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/bstr.h"

namespace kp::com {
namespace {

void ClearFields(const RecordDesc& record, uint8_t* base)
{
    for (uint16_t i = 0; i < record.fieldCount; ++i) {
        const RecordFieldDesc& f = record.fields[i];
        if (f.vt == VT_BSTR) {
            auto* s = reinterpret_cast<BSTR*>(base + f.offset);
            // The slot is emptied after freeing, so clearing the same record twice frees nothing
            // twice.
            SysFreeString(*s);
            *s = nullptr;
        } else if (f.vt == VT_RECORD && f.record) {
            ClearFields(*f.record, base + f.offset);
        }
    }
}

HRESULT CopyStrings(const RecordDesc& record, const uint8_t* src, uint8_t* dst)
{
    for (uint16_t i = 0; i < record.fieldCount; ++i) {
        const RecordFieldDesc& f = record.fields[i];
        if (f.vt == VT_BSTR) {
            BSTR from = *reinterpret_cast<const BSTR*>(src + f.offset);
            // Copying by stored length keeps characters after an embedded null. A null string
            // stays null and is not taken for a failed allocation.
            BSTR copy = from ? SysAllocStringLen(from, SysStringLen(from)) : nullptr;
            *reinterpret_cast<BSTR*>(dst + f.offset) = copy;
            if (from && !copy) return E_OUTOFMEMORY;
        } else if (f.vt == VT_RECORD && f.record) {
            HRESULT hr = CopyStrings(*f.record, src + f.offset, dst + f.offset);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// Clears every BSTR slot before copying, so a failed copy frees only what it made.
void NullStrings(const RecordDesc& record, uint8_t* base)
{
    for (uint16_t i = 0; i < record.fieldCount; ++i) {
        const RecordFieldDesc& f = record.fields[i];
        if (f.vt == VT_BSTR) *reinterpret_cast<BSTR*>(base + f.offset) = nullptr;
        else if (f.vt == VT_RECORD && f.record) NullStrings(*f.record, base + f.offset);
    }
}

}  // namespace

void RecordClear(const RecordDesc& record, void* data)
{
    if (!data) return;
    // Strings must be freed before the memory is zeroed, or their pointers would be lost.
    ClearFields(record, static_cast<uint8_t*>(data));
    std::memset(data, 0, record.size);
}

HRESULT RecordCopy(const RecordDesc& record, const void* src, void* dst)
{
    if (!src || !dst) return E_POINTER;
    // Copying a record onto itself would null its own strings before they could be read.
    if (src == dst) return S_OK;
    // The raw copy brings over plain values but also the source's string pointers. They are nulled
    // at once, because the clean-up after a failed copy would otherwise free strings that still
    // belong to `src`.
    std::memcpy(dst, src, record.size);
    auto* d = static_cast<uint8_t*>(dst);
    NullStrings(record, d);
    HRESULT hr = CopyStrings(record, static_cast<const uint8_t*>(src), d);
    if (FAILED(hr)) RecordClear(record, dst);
    return hr;
}

void* RecordAlloc(const RecordDesc& record)
{
    // calloc may return null for a size of zero, which would look like running out of memory.
    return std::calloc(1, record.size ? record.size : 1);
}

void RecordFree(const RecordDesc& record, void* data)
{
    if (!data) return;
    RecordClear(record, data);
    std::free(data);
}

}  // namespace kp::com
