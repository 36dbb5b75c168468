// The checked form of an .idl file that the writers turn into C++: every type mapped to
// its C++ spelling and VARIANT type, every member with its DISPID, kind and C++ name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kp::idlc {

struct ValueType {
    enum Category { Scalar, Bstr, Variant, Interface, Enum, Record } category = Scalar;
    std::string idlName;  // as written: "long", "EnumStatus", "IDevice"
    std::string cpp;      // C++ spelling of the value: "LONG", "EnumStatus", "IDevice*"
    std::string vt;       // VARIANT type of the value: "VT_I4", "VT_BSTR", "VT_DISPATCH" ...
    std::string field;    // VARIANT member holding it: "lVal", "bstrVal", "pdispVal" ...
    std::string iid;      // interfaces: expression of the IID ("IID_IDevice"), else empty
};

// A record's fields travel by value: numbers, enumerations, BSTRs and nested records.
struct ResolvedStruct {
    std::string name;
    std::string uuid;  // may be empty
    std::vector<std::pair<std::string, ValueType>> fields;
};

struct ResolvedParam {
    std::string name;
    ValueType type;
    bool in = false;
    bool out = false;
    bool retval = false;
    bool byPointer = false;  // an [in] record passed by its address
    std::string cppDecl;  // "BSTR* pVal"
};

struct ResolvedMember {
    enum Kind { Method = 1, PropGet = 2, PropPut = 4, PropPutRef = 8 } kind = Method;
    std::string name;     // as written
    std::string cppName;  // "get_Address", "Connect"
    int32_t dispid = 0;
    std::string help;
    uint32_t helpContext = 0;
    bool hidden = false;
    bool restricted = false;
    bool returnsHresult = true;  // false: void (dispinterface methods may be written so)
    std::vector<ResolvedParam> params;
    int vtblSlot = -1;  // -1 for dispinterface members (no vtable)
};

struct ResolvedInterface {
    std::string name;
    std::string uuid;       // braced upper-case text
    std::string iidName;    // "IID_IPort" or "DIID__IDeviceEvents"
    std::string base;       // "IDispatch", "IUnknown" or a described interface
    bool baseDescribed = false;
    bool dispinterface = false;
    bool dual = false;
    bool oleautomation = false;
    bool hidden = false;
    bool nonextensible = false;
    bool dispatchable = false;  // derives from IDispatch (or is a dispinterface)
    std::string help;
    std::vector<ResolvedMember> members;  // own members only, in declaration order
    int firstSlot = 0;                    // vtable slot of the first own member
};

struct ResolvedEnum {
    std::string name;
    std::string uuid;  // may be empty
    std::string help;
    std::vector<std::pair<std::string, int64_t>> values;
};

struct ResolvedCoclass {
    std::string name;
    std::string uuid;
    std::string help;
    std::string defaultInterface;  // IID constant name, empty when none
    std::string defaultSource;
    std::vector<std::string> interfaces;  // IID constant names in order
};

struct ResolvedFile {
    std::string baseName;  // file name without folder and extension
    std::string libraryName;
    std::string libraryUuid;
    int versionMajor = 0;
    int versionMinor = 0;
    std::string libraryHelp;
    std::vector<ResolvedEnum> enums;
    std::vector<ResolvedStruct> structs;  // each after the records it holds
    std::vector<ResolvedInterface> interfaces;  // bases before derived (declaration order)
    std::vector<ResolvedCoclass> coclasses;
};

}  // namespace kp::idlc
