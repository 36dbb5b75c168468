// Interface descriptions: what idlc generates from an .idl file and what dispatch, type
// information and marshalling read. The tables are constant data of the module that links
// the generated source; a process-wide registry finds them by IID, CLSID or LIBID.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/guid.h"
#include "platform/com/automation/dispatch.h"

namespace kp::com {

// Parameter direction, with the platform's PARAMFLAG values.
enum ParamFlag : uint16_t {
    kParamIn = 0x1,
    kParamOut = 0x2,
    kParamRetval = 0x8,
};

// Member kind, with the DISPATCH_* / INVOKEKIND values.
enum class MemberKind : uint16_t {
    Method = DISPATCH_METHOD,
    PropGet = DISPATCH_PROPERTYGET,
    PropPut = DISPATCH_PROPERTYPUT,
    PropPutRef = DISPATCH_PROPERTYPUTREF,
};

// Member flags, with the platform's FUNCFLAG values.
enum MemberFlag : uint16_t {
    kMemberRestricted = 0x1,
    kMemberHidden = 0x40,
};

// Interface flags; the first four are the platform's TYPEFLAG values.
enum InterfaceFlag : uint32_t {
    kItfHidden = 0x10,
    kItfDual = 0x40,
    kItfNonExtensible = 0x80,
    kItfOleAutomation = 0x100,
    kItfDispatchable = 0x1000,   // derives from IDispatch
    kItfDispinterface = 0x10000,  // no vtable beyond IDispatch: members only through Invoke
};

// Stub side of one member: `args` holds one VARIANT per parameter in declaration order,
// already of the parameter's type (`vt` of its ParamDesc). In parameters are read; out and
// in-out values are written back into the same VARIANTs, retval included. `itf` is the
// interface pointer the description belongs to (or one derived from it).
using CallThunk = HRESULT (*)(IUnknown* itf, VARIANT* args);

struct RecordDesc;

// One field of a record: a plain number, a BSTR or a nested record, at its offset.
struct RecordFieldDesc {
    const char* name;
    const char* typeName;
    VARTYPE vt;                // VT_BSTR, VT_RECORD or a number type
    uint32_t offset;
    const RecordDesc* record;  // VT_RECORD: the nested record, else null
};

// A record (a C struct of the .idl) that interface methods take as a parameter.
struct RecordDesc {
    const char* name;
    GUID guid;
    uint32_t size;
    uint16_t fieldCount;
    const RecordFieldDesc* fields;
};

// In the thunks' argument arrays a VT_RECORD parameter's VARIANT holds the address of the
// record's memory in `byref` (which is `pvRecord`); its record info may be null there.
struct ParamDesc {
    const char* name;
    const char* typeName;  // as written in the .idl: "long", "EnumStatus", "IDevice"
    VARTYPE vt;            // the value's type, never VT_BYREF: VT_I4, VT_BSTR, VT_VARIANT, VT_DISPATCH, VT_RECORD ...
    uint16_t flags;        // ParamFlag
    const IID* iid;        // interface pointers: the declared interface, else null
    const RecordDesc* record;  // records: the record's fields, else null
};

struct MethodDesc {
    const char* name;  // "Address" for get_Address / put_Address
    DISPID dispid;
    MemberKind kind;
    uint16_t flags;  // MemberFlag
    const char* help;
    DWORD helpContext;
    int16_t vtblSlot;  // index in the vtable (IUnknown's methods are 0..2); -1 on a dispinterface
    uint16_t paramCount;
    const ParamDesc* params;
    CallThunk thunk;  // null on a dispinterface
};

struct InterfaceDesc {
    const char* name;
    IID iid;
    const char* help;
    uint32_t flags;  // InterfaceFlag
    IID baseIid;
    const InterfaceDesc* base;  // null when the base is IUnknown or IDispatch
    uint16_t methodCount;       // own members only; the base's come through `base`
    const MethodDesc* methods;
};

struct CoclassDesc {
    const char* name;
    CLSID clsid;
    const char* help;
    const IID* defaultInterface;  // null when none
    const IID* defaultSource;     // null when none
};

struct EnumValueDesc {
    const char* name;
    LONG value;
};

// An enumeration of the .idl: its constants in declaration order.
struct EnumDesc {
    const char* name;
    const char* help;
    uint16_t valueCount;
    const EnumValueDesc* values;
};

struct LibraryDesc {
    const char* name;
    GUID libid;
    WORD majorVersion;
    WORD minorVersion;
    const char* help;
    size_t interfaceCount;
    const InterfaceDesc* const* interfaces;
    size_t coclassCount;
    const CoclassDesc* coclasses;
    size_t enumCount;
    const EnumDesc* enums;
    size_t recordCount;  // the records that have a uuid: only those can travel in a VARIANT
    const RecordDesc* const* records;
};

// Adds a library and its interfaces and classes. The first description of an IID, CLSID or
// LIBID stays; later ones with the same identifier are ignored (two modules may carry the
// same library). The tables must live as long as the process.
KP_API void RegisterLibrary(const LibraryDesc& library);
KP_API const InterfaceDesc* FindInterface(REFIID iid);
KP_API const CoclassDesc* FindCoclass(REFCLSID clsid);
KP_API const LibraryDesc* FindLibrary(REFGUID libid);
KP_API const RecordDesc* FindRecord(REFGUID guid);

// The member of `itf` or its bases with this DISPID and kind; null when there is none.
KP_API const MethodDesc* FindMember(const InterfaceDesc& itf, DISPID dispid, MemberKind kind);

}  // namespace kp::com
