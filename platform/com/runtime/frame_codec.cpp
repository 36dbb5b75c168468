/*
 * Turns VARIANTs, method parameters, Invoke arguments, records and error information into the
 * bytes of a call frame and back. WriteValue and ReadValue are the core: arrays of variants
 * recurse through them, and interface pointers are handed to the ObjRefCodec. Each reader must
 * take the same fields in the same order as its writer, since nothing in the frame marks where a
 * value ends. Reads are checked against the bytes left, so a short frame fails instead of being
 * read past its end. PrepareParams must run before ReadParams, which reads records into the memory
 * it allocated.
 */
#include "platform/com/runtime/frame_codec.h"

#include <cstring>

#include "platform/com/automation/variant_types.h"
#include "platform/base/bstr.h"
#include "platform/com/automation/record_info.h"
#include "platform/com/automation/safearray.h"

namespace kp::com {
namespace {

// Sent in place of a length, so that a null string and an empty one (length 0) arrive as different
// values.
constexpr uint32_t kNullBstr = 0xFFFFFFFFu;
// Arrays of variants of arrays ...: deep enough for any real value, shallow enough for the stack.
constexpr int kMaxDepth = 8;

// Bytes of a plain value of this type on the wire; 0 for the rest.
size_t PlainSize(VARTYPE vt) { return kp::automation::NumberSize(vt); }

// Little-endian: the value's bytes as they lie in the VARIANT on this (little-endian) machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// Element types the array code has a branch for. ReadArray divides by the smallest size of an
// element, so a type let through here without a size would make it divide by zero.
bool ArrayElementAllowed(VARTYPE vt) { return PlainSize(vt) != 0 || vt == VT_BSTR || vt == VT_VARIANT; }

// Declared ahead because arrays hold values and values hold arrays. A failed write is not rolled
// back: the bytes already written stay in the frame, which is then not readable as a whole.
HRESULT WriteValue(FrameWriter& w, const VARIANT& v, ObjRefCodec& refs, int depth);
HRESULT ReadValue(FrameReader& r, VARIANT& v, ObjRefCodec& refs, int depth);
void WriteFields(FrameWriter& w, const RecordDesc& record, const uint8_t* base);
bool ReadFields(FrameReader& r, const RecordDesc& record, uint8_t* base, int depth);

// A record VARIANT: the record's GUID, whether it holds memory, and its fields. Only records
// of the registered libraries travel, since the reader finds the layout by the GUID.
HRESULT WriteRecordValue(FrameWriter& w, const VARIANT& v)
{
    const RecordDesc* d = RecordDescOf(v.pRecInfo);
    if (!d || d->guid == GUID{}) return DISP_E_BADVARTYPE;
    w.U16(VT_RECORD);
    w.Guid(d->guid);
    w.U8(v.pvRecord ? 1 : 0);
    if (v.pvRecord) WriteFields(w, *d, static_cast<const uint8_t*>(v.pvRecord));
    return S_OK;
}

HRESULT ReadRecordValue(FrameReader& r, VARIANT& v)
{
    GUID guid{};
    uint8_t present = 0;
    if (!r.Guid(guid) || !r.U8(present) || present > 1) return RPC_E_INVALID_DATAPACKET;
    const RecordDesc* d = guid == GUID{} ? nullptr : FindRecord(guid);
    if (!d) return DISP_E_BADVARTYPE;
    IRecordInfo* info = CreateRecordInfo(*d);
    void* data = present ? RecordAlloc(*d) : nullptr;
    // Either allocation may have failed alone, so the one that succeeded is given back.
    if (!info || (present && !data)) {
        if (info) info->Release();
        RecordFree(*d, data);
        return E_OUTOFMEMORY;
    }
    // A failed ReadRecord has already cleared the fields, which leaves the memory and the record
    // info to give back.
    if (present && !ReadRecord(r, *d, data)) {
        RecordFree(*d, data);
        info->Release();
        return RPC_E_INVALID_DATAPACKET;
    }
    // From here the VARIANT owns both the memory and the reference on the record info.
    v.vt = VT_RECORD;
    v.pvRecord = data;
    v.pRecInfo = info;
    return S_OK;
}

// Writes the count, the lower bound and the elements; the element type is already in the type word
// WriteValue wrote. A null array or one with several dimensions is refused, as the format has no
// place for either.
HRESULT WriteArray(FrameWriter& w, SAFEARRAY* psa, VARTYPE elem, ObjRefCodec& refs, int depth)
{
    if (!psa || SafeArrayGetDim(psa) != 1) return DISP_E_BADVARTYPE;
    uint32_t count = psa->rgsabound[0].cElements;
    w.U32(count);
    // A negative bound travels as its bit pattern, -1 as 0xFFFFFFFF, and ReadArray casts it back
    // to LONG.
    w.U32(uint32_t(psa->rgsabound[0].lLbound));
    if (elem == VT_BSTR) {
        auto* items = static_cast<BSTR*>(psa->pvData);
        for (uint32_t i = 0; i < count; ++i) w.Bstr(items[i]);
    } else if (elem == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(psa->pvData);
        for (uint32_t i = 0; i < count; ++i) {
            HRESULT hr = WriteValue(w, items[i], refs, depth + 1);
            if (FAILED(hr)) return hr;
        }
    } else {
        w.Raw(psa->pvData, size_t(count) * PlainSize(elem));
    }
    return S_OK;
}

HRESULT ReadArray(FrameReader& r, VARTYPE elem, SAFEARRAY** out, ObjRefCodec& refs, int depth)
{
    uint32_t count = 0, lbound = 0;
    if (!r.U32(count) || !r.U32(lbound)) return RPC_E_INVALID_DATAPACKET;
    // Every element takes at least this many bytes, so a count larger than the rest is a lie.
    size_t least = elem == VT_BSTR ? 4 : elem == VT_VARIANT ? 2 : PlainSize(elem);
    // With 10 bytes left, 3 strings need at least 12 for their lengths alone: 10 / 4 is 2, so the
    // count is refused before any memory is allocated for it.
    if (count > r.Left() / least) return RPC_E_INVALID_DATAPACKET;
    SAFEARRAY* psa = SafeArrayCreateVector(elem, LONG(lbound), count);
    if (!psa) return RPC_E_INVALID_DATAPACKET;  // e.g. an upper bound beyond LONG
    HRESULT hr = S_OK;
    if (elem == VT_BSTR) {
        auto* items = static_cast<BSTR*>(psa->pvData);
        for (uint32_t i = 0; i < count && SUCCEEDED(hr); ++i)
            if (!r.Bstr(items[i])) hr = RPC_E_INVALID_DATAPACKET;
    } else if (elem == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(psa->pvData);
        for (uint32_t i = 0; i < count && SUCCEEDED(hr); ++i) hr = ReadValue(r, items[i], refs, depth + 1);
    } else if (!r.Raw(psa->pvData, size_t(count) * PlainSize(elem))) {
        hr = RPC_E_INVALID_DATAPACKET;
    }
    if (FAILED(hr)) {
        // Also frees the strings, variants and references read before the failure.
        SafeArrayDestroy(psa);
        return hr;
    }
    *out = psa;
    return S_OK;
}

HRESULT WriteValue(FrameWriter& w, const VARIANT& v, ObjRefCodec& refs, int depth)
{
    // The outermost value has depth 0 and each array of variants adds one, so a value at depth 8
    // still passes and one at depth 9 is refused.
    if (depth > kMaxDepth) return DISP_E_BADVARTYPE;
    VARTYPE vt = v.vt;
    if (vt & VT_ARRAY) {
        VARTYPE elem = VARTYPE(vt & ~VT_ARRAY);
        if (!ArrayElementAllowed(elem)) return DISP_E_BADVARTYPE;
        w.U16(vt);
        return WriteArray(w, v.parray, elem, refs, depth);
    }
    if (size_t n = PlainSize(vt)) {
        w.U16(vt);
        // The number members of the union all start where llVal does, so its first n bytes are the
        // value whatever its type.
        w.Raw(&v.llVal, n);
        return S_OK;
    }
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: w.U16(vt); return S_OK;
    case VT_BSTR:
        w.U16(vt);
        w.Bstr(v.bstrVal);
        return S_OK;
    // A DECIMAL covers the whole VARIANT, with its wReserved under vt, so it goes field by field
    // and wReserved stays out of the frame.
    case VT_DECIMAL:
        w.U16(vt);
        w.U16(v.decVal.signscale);
        w.U32(v.decVal.Hi32);
        w.U64(v.decVal.Lo64);
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        w.U16(vt);
        // ReadValue picks the interface from the type word by the same rule; the two must stay
        // alike.
        return refs.WriteObjRef(w, v.punkVal, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown);
    case VT_RECORD: return WriteRecordValue(w, v);
    default: return DISP_E_BADVARTYPE;
    }
}

// Whatever v held is overwritten without being freed. The type is set only once the content has
// been read in full, so after a failure v is VT_EMPTY and owns nothing.
HRESULT ReadValue(FrameReader& r, VARIANT& v, ObjRefCodec& refs, int depth)
{
    VariantInit(&v);
    if (depth > kMaxDepth) return RPC_E_INVALID_DATAPACKET;
    uint16_t vt = 0;
    if (!r.U16(vt)) return RPC_E_INVALID_DATAPACKET;
    if (vt & VT_ARRAY) {
        VARTYPE elem = VARTYPE(vt & ~VT_ARRAY);
        if (!ArrayElementAllowed(elem)) return RPC_E_INVALID_DATAPACKET;
        SAFEARRAY* psa = nullptr;
        HRESULT hr = ReadArray(r, elem, &psa, refs, depth);
        if (FAILED(hr)) return hr;
        v.vt = vt;
        v.parray = psa;
        return S_OK;
    }
    if (size_t n = PlainSize(vt)) {
        if (!r.Raw(&v.llVal, n)) return RPC_E_INVALID_DATAPACKET;
        v.vt = vt;
        return S_OK;
    }
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: v.vt = vt; return S_OK;
    case VT_BSTR: {
        BSTR s = nullptr;
        if (!r.Bstr(s)) return RPC_E_INVALID_DATAPACKET;
        v.vt = VT_BSTR;
        v.bstrVal = s;
        return S_OK;
    }
    case VT_DECIMAL: {
        DECIMAL d{};
        if (!r.U16(d.signscale) || !r.U32(d.Hi32) || !r.U64(d.Lo64)) return RPC_E_INVALID_DATAPACKET;
        // The assignment puts the DECIMAL's wReserved, 0 here, over vt, so the type has to be set
        // after it.
        v.decVal = d;
        v.vt = VT_DECIMAL;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        void* p = nullptr;
        HRESULT hr = refs.ReadObjRef(r, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
        if (FAILED(hr)) return hr;
        v.vt = vt;
        v.punkVal = static_cast<IUnknown*>(p);
        return S_OK;
    }
    case VT_RECORD: return ReadRecordValue(r, v);
    default: return RPC_E_INVALID_DATAPACKET;
    }
}

// A parameter can be both in and out; it then travels in the request and again in the reply.
bool InPart(const ParamDesc& p, FramePart part)
{
    return part == FramePart::Request ? (p.flags & kParamIn) != 0 : (p.flags & kParamOut) != 0;
}

// The interface the description names, else the general one for the type. WriteParams and
// ReadParams both ask here, so the two sides agree on it.
const IID& InterfaceIid(const ParamDesc& p)
{
    if (p.iid) return *p.iid;
    return p.vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
}

}  // namespace

// Copied as it lies in memory, so its first three fields are little-endian on the wire.
void FrameWriter::Guid(const GUID& g) { Raw(&g, sizeof g); }

void FrameWriter::Raw(const void* data, size_t n)
{
    auto* b = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), b, b + n);
}

// The length in characters, then the characters without a terminator. The length is the stored
// one, so zeros inside the string survive.
void FrameWriter::Bstr(BSTR s)
{
    if (!s) {
        U32(kNullBstr);
        return;
    }
    UINT n = SysStringLen(s);
    U32(n);
    Raw(s, size_t(n) * sizeof(OLECHAR));
}

// Puts the value together from its lowest byte up: 34 12 gives 0x1234. n must not exceed 8, the
// bytes v can hold. When too little is left, neither v nor the position changes.
bool FrameReader::Get(uint64_t& v, size_t n)
{
    if (Left() < n) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(p_[pos_ + i]) << (8 * i);
    pos_ += n;
    return true;
}

// Like its wider siblings, leaves v alone on failure, so a caller's default survives a short
// frame.
bool FrameReader::U8(uint8_t& v)
{
    uint64_t x;
    if (!Get(x, 1)) return false;
    v = uint8_t(x);
    return true;
}

bool FrameReader::U16(uint16_t& v)
{
    uint64_t x;
    if (!Get(x, 2)) return false;
    v = uint16_t(x);
    return true;
}

bool FrameReader::U32(uint32_t& v)
{
    uint64_t x;
    if (!Get(x, 4)) return false;
    v = uint32_t(x);
    return true;
}

bool FrameReader::U64(uint64_t& v) { return Get(v, 8); }

bool FrameReader::Guid(GUID& g) { return Raw(&g, sizeof g); }

bool FrameReader::Raw(void* data, size_t n)
{
    if (Left() < n) return false;
    // An empty read may come with null pointers, which memcpy must not get even for 0 bytes.
    if (n) std::memcpy(data, p_ + pos_, n);
    pos_ += n;
    return true;
}

bool FrameReader::Bstr(BSTR& s)
{
    s = nullptr;
    uint32_t n = 0;
    if (!U32(n)) return false;
    // Must come before the length check, which would refuse this value as far too long.
    if (n == kNullBstr) return true;
    // Dividing keeps a huge n from overflowing a product, and checking before the allocation means
    // a false length costs no memory. It also guarantees that the Raw below finds its bytes.
    if (n > Left() / sizeof(OLECHAR)) return false;
    BSTR b = SysAllocStringLen(nullptr, n);
    if (!b) return false;
    Raw(b, size_t(n) * sizeof(OLECHAR));
    s = b;
    return true;
}

HRESULT WriteVariant(FrameWriter& w, const VARIANT& v, ObjRefCodec& refs) { return WriteValue(w, v, refs, 0); }

// The entry for a whole value, at depth 0. After a failure v is empty, so the caller may clear it
// or just drop it.
HRESULT ReadVariant(FrameReader& r, VARIANT& v, ObjRefCodec& refs)
{
    HRESULT hr = ReadValue(r, v, refs, 0);
    if (FAILED(hr)) {
        VariantClear(&v);
        VariantInit(&v);
    }
    return hr;
}

namespace {

// The value a reference points at, borrowed: a plain VARIANT of the referenced type.
bool Dereference(const VARIANT& ref, VARIANT& target)
{
    // target shares strings, arrays and interfaces with the caller's variable and owns none of
    // them. WriteInvokeArg therefore does not clear it; StoreRefResult does, on purpose, to free
    // the old content.
    VariantInit(&target);
    const VARTYPE base = VARTYPE(ref.vt & ~VT_BYREF);
    if (!ref.byref) return false;
    if (base == VT_VARIANT) {
        if (ref.pvarVal->vt & VT_BYREF) return false;  // one level of reference only
        target = *ref.pvarVal;
        return true;
    }
    if (base == VT_DECIMAL) {
        target.decVal = *ref.pdecVal;  // overlays vt, so set it afterwards
        target.vt = VT_DECIMAL;
        return true;
    }
    if (base == VT_RECORD) {  // a record by reference lies where one by value does
        target.vt = VT_RECORD;
        target.pvRecord = ref.pvRecord;
        target.pRecInfo = ref.pRecInfo;
        return ref.pRecInfo != nullptr;
    }
    // A reference to an array points at the SAFEARRAY pointer, so the pointer is what gets copied.
    size_t n = (base & VT_ARRAY) ? sizeof(SAFEARRAY*) : kp::automation::ValueSize(base);
    if (!n || base == VT_EMPTY || base == VT_NULL) return false;
    target.vt = base;
    std::memcpy(&target.llVal, ref.byref, n);
    return true;
}

}  // namespace

// A plain argument is a 0 byte and the value. A reference is a 1 byte, its own type word and the
// value it points at: a VT_BYREF | VT_I4 to 7 gives 1, 0x4003, then 3 and the four bytes of 7. The
// inner type is needed as well, because a reference to a VARIANT does not tell what the VARIANT
// holds.
HRESULT WriteInvokeArg(FrameWriter& w, const VARIANT& v, ObjRefCodec& refs)
{
    if (!(v.vt & VT_BYREF)) {
        w.U8(0);
        return WriteValue(w, v, refs, 0);
    }
    VARIANT target;
    if (!Dereference(v, target)) return DISP_E_BADVARTYPE;
    w.U8(1);
    w.U16(v.vt);
    return WriteValue(w, target, refs, 0);
}

// For a reference, v points into holder, which owns the value: holder must stay where it is and
// live until the result has been written. For a plain argument v owns the value itself and holder
// stays empty.
HRESULT ReadInvokeArg(FrameReader& r, VARIANT& v, VARIANT& holder, ObjRefCodec& refs)
{
    VariantInit(&v);
    VariantInit(&holder);
    uint8_t isRef = 0;
    if (!r.U8(isRef) || isRef > 1) return RPC_E_INVALID_DATAPACKET;
    if (!isRef) return ReadVariant(r, v, refs);
    uint16_t vt = 0;
    if (!r.U16(vt) || !(vt & VT_BYREF)) return RPC_E_INVALID_DATAPACKET;
    HRESULT hr = ReadVariant(r, holder, refs);
    if (FAILED(hr)) return hr;
    const VARTYPE base = VARTYPE(vt & ~VT_BYREF);
    // The callee reads and writes through v as the base type, so the holder must really hold that
    // type. A reference to a VARIANT exposes the whole holder, type included, and so takes any.
    if (base != VT_VARIANT && holder.vt != base) {
        VariantClear(&holder);
        return RPC_E_INVALID_DATAPACKET;
    }
    v.vt = vt;
    if (base == VT_VARIANT) v.pvarVal = &holder;
    else if (base == VT_DECIMAL) v.pdecVal = &holder.decVal;
    else if (base == VT_RECORD) {
        // The callee changes the record in place: the holder keeps memory and info.
        if (!holder.pvRecord) {
            VariantClear(&holder);
            return RPC_E_INVALID_DATAPACKET;
        }
        v.pvRecord = holder.pvRecord;
        v.pRecInfo = holder.pRecInfo;
    } else v.byref = &holder.llVal;
    return S_OK;
}

// Sends what the holder contains after the call, that is, what the callee stored through the
// reference made by ReadInvokeArg.
HRESULT WriteRefResult(FrameWriter& w, const VARIANT& arg, VARIANT& holder, ObjRefCodec& refs)
{
    // A DECIMAL written through the reference overlays the holder's vt.
    if (arg.vt == (VT_BYREF | VT_DECIMAL)) holder.vt = VT_DECIMAL;
    return WriteValue(w, holder, refs, 0);
}

// Reads and checks a result without touching the caller's variable, so one that fails here leaves
// the variable as it was. StoreRefResult does the storing.
HRESULT ReadRefResult(FrameReader& r, const VARIANT& arg, VARIANT& value, ObjRefCodec& refs)
{
    HRESULT hr = ReadVariant(r, value, refs);
    if (FAILED(hr)) return hr;
    const VARTYPE base = VARTYPE(arg.vt & ~VT_BYREF);
    // StoreRefResult copies by the base type of the reference without looking at value's own type,
    // so a mismatch has to be caught here.
    bool fits = (arg.vt & VT_BYREF) && arg.byref && (base == VT_VARIANT || value.vt == base);
    // A record comes back as the caller's own record type, with memory to copy.
    if (fits && base == VT_RECORD)
        fits = value.pvRecord && RecordDescOf(value.pRecInfo) == RecordDescOf(arg.pRecInfo);
    if (!fits) {
        VariantClear(&value);
        return RPC_E_INVALID_DATAPACKET;
    }
    return S_OK;
}

// Moves a value that ReadRefResult accepted for the same arg into the caller's variable. value
// ends up empty in every branch.
void StoreRefResult(VARIANT& arg, VARIANT& value)
{
    const VARTYPE base = VARTYPE(arg.vt & ~VT_BYREF);
    if (base == VT_VARIANT) {
        VariantClear(arg.pvarVal);
        *arg.pvarVal = value;
    } else if (base == VT_DECIMAL) {
        *arg.pdecVal = value.decVal;
        // The copy brought value's vt along, since vt lies over wReserved.
        arg.pdecVal->wReserved = 0;
    } else if (base == VT_RECORD) {
        // The caller's record memory stays; its fields become the new ones.
        if (value.pvRecord && arg.pRecInfo) arg.pRecInfo->RecordCopy(value.pvRecord, arg.pvRecord);
        // RecordCopy duplicates the fields, so value's own record still has to be freed.
        VariantClear(&value);
    } else {
        // What the caller's reference held is replaced: free it as a VARIANT of that type.
        VARIANT old;
        Dereference(arg, old);
        // Frees the old string, array or interface reference; for a number there is nothing to
        // free.
        VariantClear(&old);
        std::memcpy(arg.byref, &value.llVal, (base & VT_ARRAY) ? sizeof(SAFEARRAY*) : kp::automation::ValueSize(base));
    }
    // The content now belongs to the caller's variable, so value is emptied without being cleared:
    // clearing would free what was just stored.
    VariantInit(&value);
}

namespace {

// Strings are overwritten without being freed, so the record must be newly allocated or cleared.
// On failure the fields read so far stay filled; ReadRecord clears them.
bool ReadFields(FrameReader& r, const RecordDesc& record, uint8_t* base, int depth)
{
    if (depth > kMaxDepth) return false;
    for (uint16_t i = 0; i < record.fieldCount; ++i) {
        const RecordFieldDesc& f = record.fields[i];
        uint8_t* at = base + f.offset;
        if (f.vt == VT_BSTR) {
            if (!r.Bstr(*reinterpret_cast<BSTR*>(at))) return false;
        } else if (f.vt == VT_RECORD) {
            // A nested record lies inside the outer one, not behind a pointer: an inner field at
            // offset 4 of a record at offset 8 is read to byte 12.
            if (!f.record || !ReadFields(r, *f.record, at, depth + 1)) return false;
        } else if (size_t n = PlainSize(f.vt)) {
            if (!r.Raw(at, n)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Fields go back to back in the order of the description; the padding between them in memory is
// not sent.
void WriteFields(FrameWriter& w, const RecordDesc& record, const uint8_t* base)
{
    for (uint16_t i = 0; i < record.fieldCount; ++i) {
        const RecordFieldDesc& f = record.fields[i];
        const uint8_t* at = base + f.offset;
        if (f.vt == VT_BSTR) w.Bstr(*reinterpret_cast<const BSTR*>(at));
        else if (f.vt == VT_RECORD && f.record) WriteFields(w, *f.record, at);
        else if (size_t n = PlainSize(f.vt)) w.Raw(at, n);
    }
}

}  // namespace

void WriteRecord(FrameWriter& w, const RecordDesc& record, const void* data)
{
    WriteFields(w, record, static_cast<const uint8_t*>(data));
}

bool ReadRecord(FrameReader& r, const RecordDesc& record, void* data)
{
    if (ReadFields(r, record, static_cast<uint8_t*>(data), 0)) return true;
    // Frees the strings read before the failure, so the caller gets back a record that holds
    // nothing.
    RecordClear(record, data);
    return false;
}

// Gives each argument its declared type before the call or the read. A VARIANT parameter stays
// empty, as its type comes with its value. A record parameter gets its memory in byref, without
// the record info a record VARIANT carries; the layout comes from the parameter's description.
bool PrepareParams(const MethodDesc& m, VARIANT* args)
{
    for (uint16_t k = 0; k < m.paramCount; ++k) {
        VariantInit(&args[k]);
        const ParamDesc& p = m.params[k];
        if (p.vt == VT_VARIANT) continue;
        args[k].vt = p.vt;
        if (p.vt == VT_RECORD && (!p.record || !(args[k].byref = RecordAlloc(*p.record)))) {
            args[k].vt = VT_EMPTY;
            ClearParams(m, args);
            return false;
        }
    }
    return true;
}

void ClearParams(const MethodDesc& m, VARIANT* args)
{
    for (uint16_t k = 0; k < m.paramCount; ++k) {
        if (args[k].vt == VT_RECORD) {
            if (m.params[k].record) RecordFree(*m.params[k].record, args[k].byref);
            VariantInit(&args[k]);
        } else {
            VariantClear(&args[k]);
        }
    }
}

// Only VARIANT parameters carry a type word. For the rest both sides walk the same description in
// the same order, so a VT_I4 parameter takes 4 bytes but a VARIANT holding one takes 6.
// Descriptions that differ between the two sides would shift everything after the difference.
HRESULT WriteParams(FrameWriter& w, const MethodDesc& m, const VARIANT* args, FramePart part, ObjRefCodec& refs)
{
    for (uint16_t k = 0; k < m.paramCount; ++k) {
        const ParamDesc& p = m.params[k];
        if (!InPart(p, part)) continue;
        HRESULT hr;
        if (p.vt == VT_VARIANT) {
            hr = WriteValue(w, args[k], refs, 0);
        } else if (p.vt == VT_UNKNOWN || p.vt == VT_DISPATCH) {
            hr = refs.WriteObjRef(w, args[k].punkVal, InterfaceIid(p));
        } else if (p.vt == VT_BSTR) {
            w.Bstr(args[k].bstrVal);
            hr = S_OK;
        } else if (p.vt == VT_RECORD) {
            // A record parameter has no presence byte, unlike a record VARIANT, so missing memory
            // cannot be expressed and is an error.
            hr = p.record && args[k].byref ? S_OK : E_POINTER;
            if (SUCCEEDED(hr)) WriteRecord(w, *p.record, args[k].byref);
        } else if (size_t n = PlainSize(p.vt)) {
            w.Raw(&args[k].llVal, n);
            hr = S_OK;
        } else {
            hr = DISP_E_BADVARTYPE;
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Arguments read before a failure keep what they own, so ClearParams is needed after a failure
// too.
HRESULT ReadParams(FrameReader& r, const MethodDesc& m, VARIANT* args, FramePart part, ObjRefCodec& refs)
{
    for (uint16_t k = 0; k < m.paramCount; ++k) {
        const ParamDesc& p = m.params[k];
        if (!InPart(p, part)) continue;
        VARIANT& a = args[k];
        if (p.vt == VT_VARIANT) {
            HRESULT hr = ReadVariant(r, a, refs);
            if (FAILED(hr)) return hr;
        } else if (p.vt == VT_UNKNOWN || p.vt == VT_DISPATCH) {
            void* itf = nullptr;
            HRESULT hr = refs.ReadObjRef(r, InterfaceIid(p), &itf);
            if (FAILED(hr)) return hr;
            a.vt = p.vt;
            a.punkVal = static_cast<IUnknown*>(itf);
        } else if (p.vt == VT_BSTR) {
            BSTR s = nullptr;
            if (!r.Bstr(s)) return RPC_E_INVALID_DATAPACKET;
            a.vt = VT_BSTR;
            a.bstrVal = s;
        } else if (p.vt == VT_RECORD) {
            // The memory comes from PrepareParams; what it held before is replaced.
            if (!p.record || !a.byref) return RPC_E_INVALID_DATAPACKET;
            // ReadFields does not free the strings it overwrites, so they have to go first.
            RecordClear(*p.record, a.byref);
            if (!ReadRecord(r, *p.record, a.byref)) return RPC_E_INVALID_DATAPACKET;
        } else if (size_t n = PlainSize(p.vt)) {
            // A number shorter than 8 bytes fills only the low ones; zeroing first keeps leftovers
            // out of the rest.
            a.llVal = 0;
            if (!r.Raw(&a.llVal, n)) return RPC_E_INVALID_DATAPACKET;
            a.vt = p.vt;
        } else {
            return RPC_E_INVALID_DATAPACKET;
        }
    }
    return S_OK;
}

// Writes a 0 byte for no information, else a 1 byte, the GUID, three strings and the help context.
void WriteErrorInfo(FrameWriter& w, IErrorInfo* info)
{
    if (!info) {
        w.U8(0);
        return;
    }
    GUID guid{};
    BSTR source = nullptr, description = nullptr, helpFile = nullptr;
    DWORD context = 0;
    // The results are not checked: where a getter sets nothing, the null string or zero from above
    // is sent.
    info->GetGUID(&guid);
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetHelpFile(&helpFile);
    info->GetHelpContext(&context);
    w.U8(1);
    w.Guid(guid);
    w.Bstr(source);
    w.Bstr(description);
    w.Bstr(helpFile);
    w.U32(context);
    // The getters hand over strings the caller must free, and the frame has its own copy of the
    // characters.
    SysFreeString(source);
    SysFreeString(description);
    SysFreeString(helpFile);
}

// The return value tells whether the frame could be read, *info whether there is an object. True
// with a null *info means that none was sent or that it could not be created.
bool ReadErrorInfo(FrameReader& r, IErrorInfo** info)
{
    *info = nullptr;
    uint8_t present = 0;
    if (!r.U8(present) || present > 1) return false;
    if (!present) return true;
    GUID guid{};
    BSTR source = nullptr, description = nullptr, helpFile = nullptr;
    uint32_t context = 0;
    // Everything is read before the object is created, so the reader stands behind the error
    // information even if creating it fails. If a read fails, the strings after it are still null
    // and the frees below do nothing for them.
    bool ok = r.Guid(guid) && r.Bstr(source) && r.Bstr(description) && r.Bstr(helpFile) && r.U32(context);
    ICreateErrorInfo* create = nullptr;
    if (ok && SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(guid);
        create->SetSource(source);
        create->SetDescription(description);
        create->SetHelpFile(helpFile);
        create->SetHelpContext(context);
        void* p = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, &p))) *info = static_cast<IErrorInfo*>(p);
        // *info holds its own reference from QueryInterface, so the creating one can go.
        create->Release();
    }
    SysFreeString(source);
    SysFreeString(description);
    SysFreeString(helpFile);
    return ok;
}

}  // namespace kp::com
