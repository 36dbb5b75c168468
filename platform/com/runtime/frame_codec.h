// Call frames: the byte encoding of arguments that every channel uses, in process and
// between processes. Integers are little-endian; a BSTR is a u32 unit count (0xFFFFFFFF for
// a null BSTR) and its UTF-16 units; a VARIANT is its vt and payload; interface pointers are
// object references written by the channel's ObjRefCodec. Decoding checks every size against
// what is left, so a malformed frame is refused and never read past.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/automation/description.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/automation/record.h"
#include "platform/com/automation/variant.h"

namespace kp::com {

class KP_API FrameWriter {
public:
    // Room for a call's header and a few arguments: most frames never grow the buffer.
    FrameWriter() { bytes_.reserve(64); }
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    void U64(uint64_t v) { Put(v, 8); }
    void Guid(const GUID& g);
    void Raw(const void* data, size_t n);
    void Bstr(BSTR s);
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    void Put(uint64_t v, int n)
    {
        size_t at = bytes_.size();
        bytes_.resize(at + size_t(n));
        for (int i = 0; i < n; ++i) bytes_[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> bytes_;
};

// Every read fails (false) once the frame is exhausted; nothing is read beyond its end.
class KP_API FrameReader {
public:
    FrameReader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    explicit FrameReader(const std::vector<uint8_t>& bytes) : FrameReader(bytes.data(), bytes.size()) {}
    bool U8(uint8_t& v);
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool U64(uint64_t& v);
    bool Guid(GUID& g);
    bool Raw(void* data, size_t n);
    // A new BSTR (null for the null mark); false for a count beyond the frame.
    bool Bstr(BSTR& s);
    size_t Left() const { return n_ - pos_; }
    bool AtEnd() const { return pos_ == n_; }

private:
    bool Get(uint64_t& v, size_t n);
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

// How a channel writes and reads interface pointers. Each written reference carries one
// reference of the object to the reader.
class ObjRefCodec {
public:
    // `itf` may be null. Fails when the pointer cannot travel on this channel.
    virtual HRESULT WriteObjRef(FrameWriter& w, IUnknown* itf, REFIID iid) = 0;
    // Gives the reader's pointer for `iid` (one reference, owned by the caller) or null.
    virtual HRESULT ReadObjRef(FrameReader& r, REFIID iid, void** itf) = 0;

protected:
    ~ObjRefCodec() = default;
};

// One VARIANT by value: numbers, BSTR, VT_UNKNOWN/VT_DISPATCH, VT_DECIMAL, VT_RECORD of a
// registered library (named by its GUID) and VT_ARRAY of numbers, BSTRs or VARIANTs.
// By-reference values and other types give DISP_E_BADVARTYPE.
KP_API HRESULT WriteVariant(FrameWriter& w, const VARIANT& v, ObjRefCodec& refs);
// On failure `v` is left VT_EMPTY and whatever was read is freed.
KP_API HRESULT ReadVariant(FrameReader& r, VARIANT& v, ObjRefCodec& refs);

// One argument of a late-bound call. A by-reference argument (VT_BYREF) carries the value it
// points at; the reply brings that value back (WriteRefResult / ReadRefResult).
KP_API HRESULT WriteInvokeArg(FrameWriter& w, const VARIANT& v, ObjRefCodec& refs);
// Reads one argument into `v`. A reference gets its value in `holder` and points at it, so
// the callee may replace the value there; otherwise `holder` stays VT_EMPTY. On failure both
// are left empty.
KP_API HRESULT ReadInvokeArg(FrameReader& r, VARIANT& v, VARIANT& holder, ObjRefCodec& refs);
// The value a reference argument `arg` points at after the call (`holder` of ReadInvokeArg).
KP_API HRESULT WriteRefResult(FrameWriter& w, const VARIANT& arg, VARIANT& holder, ObjRefCodec& refs);
// Reads a reference argument's new value into `value`, checked against the caller's `arg`
// (the same type, or anything for a VARIANT reference). On failure `value` is left empty.
KP_API HRESULT ReadRefResult(FrameReader& r, const VARIANT& arg, VARIANT& value, ObjRefCodec& refs);
// Puts `value` where the caller's reference `arg` points, freeing what was there (the caller
// passed it in and the call replaced it); `value` is left empty.
KP_API void StoreRefResult(VARIANT& arg, VARIANT& value);

// Which parameters a frame holds: the request carries in and in-out ones, the reply out and
// in-out ones (retval included).
enum class FramePart { Request, Reply };

// `args` holds one VARIANT per parameter, of the parameter's type as the call thunks take
// them (VT_VARIANT parameters: the VARIANT itself). Writing does not take ownership.
KP_API HRESULT WriteParams(FrameWriter& w, const MethodDesc& m, const VARIANT* args, FramePart part, ObjRefCodec& refs);
// Reads the part's parameters into `args` (set up beforehand with the parameter types and
// empty values); the caller clears `args` whatever the outcome.
KP_API HRESULT ReadParams(FrameReader& r, const MethodDesc& m, VARIANT* args, FramePart part, ObjRefCodec& refs);

// A record by value: its fields in order (numbers raw, BSTRs, nested records).
KP_API void WriteRecord(FrameWriter& w, const RecordDesc& record, const void* data);
// Into zeroed memory of the record's size; on failure what was read is freed and zeroed.
KP_API bool ReadRecord(FrameReader& r, const RecordDesc& record, void* data);

// Sets up the argument VARIANTs of a call: each of its parameter's type, empty, with zeroed
// memory behind every record parameter. False when memory runs out (then cleared).
KP_API bool PrepareParams(const MethodDesc& m, VARIANT* args);
// Frees what the arguments hold, records included.
KP_API void ClearParams(const MethodDesc& m, VARIANT* args);

// The error information that rides in a failed call's reply.
KP_API void WriteErrorInfo(FrameWriter& w, IErrorInfo* info);
// Null for "none"; false for a malformed record.
KP_API bool ReadErrorInfo(FrameReader& r, IErrorInfo** info);

}  // namespace kp::com
