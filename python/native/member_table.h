// What an interface's type information says of its members, read once per interface and
// kept: the name resolution of late binding happens here, not on every call.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/automation/dispatch.h"

namespace kavroqx {

struct ParamInfo {
    std::string name;
    VARTYPE vt;  // the value's type (an out parameter's pointed-at type)
    bool in;
    bool out;
};

struct MemberInfo {
    std::string name;
    DISPID id = DISPID_UNKNOWN;
    bool method = false;
    bool get = false;
    bool put = false;
    bool putRef = false;
    bool hidden = false;
    std::vector<ParamInfo> params;     // of the method, else of the get
    std::vector<ParamInfo> putParams;  // of the put or putref: the value last
    VARTYPE result = VT_EMPTY;         // of the method or get
    // What a put takes: the put's declared type, or for a VARIANT with a hidden typed twin
    // ("Position" and "_Position") the twin's, which is what the object makes of it.
    VARTYPE putVt = VT_VARIANT;
    // The Value of a parameter object: its own DataType says what it takes.
    bool valueOfParameter = false;
    // An enumeration-typed result: its IntEnum's module and name; else null.
    const char* enumModule = nullptr;
    std::string enumName;
    std::string help;
};

class MemberTable {
public:
    // From the object's type information; an object that has none gives an empty table whose
    // names are resolved through GetIDsOfNames instead.
    static std::shared_ptr<const MemberTable> For(IDispatch* disp);

    GUID iid{};
    std::string interfaceName;
    std::string interfaceHelp;
    // By lower-case name: late binding is case-insensitive.
    std::unordered_map<std::string, MemberInfo> members;
    // By the declared name too: the spelling code uses, found without making a lower-case copy.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, const MemberInfo*, NameHash, std::equal_to<>> declared;
    std::vector<std::string> names;  // in declaration order, each once
    // A collection's first index (0 or 1), once learnt from the object; -1 before.
    mutable std::atomic<int> itemBase{-1};

    const MemberInfo* Find(std::string_view name) const;
};

std::string Lower(std::string s);

}  // namespace kavroqx
