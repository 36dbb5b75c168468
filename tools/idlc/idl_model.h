// What the parser reads from an .idl file, before any C++ is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kp::idlc {

struct Attribute {
    std::string name;
    std::string value;  // text inside the parentheses (strings unquoted), empty when none
    int line = 0;
};

struct Attributes {
    std::vector<Attribute> items;
    bool Has(const std::string& name) const { return Find(name) != nullptr; }
    const Attribute* Find(const std::string& name) const
    {
        for (const auto& a : items)
            if (a.name == name) return &a;
        return nullptr;
    }
};

// A type as written: base name ("long", "unsigned short", "BSTR", "IDevice") and pointer depth.
struct TypeRef {
    std::string name;
    int pointers = 0;
    int line = 0;
};

struct Param {
    Attributes attrs;
    TypeRef type;
    std::string name;
    int line = 0;
};

struct Method {
    Attributes attrs;
    TypeRef result;
    std::string name;
    std::vector<Param> params;
    int line = 0;
};

// A property of a dispinterface's properties: section.
struct DispProperty {
    Attributes attrs;
    TypeRef type;
    std::string name;
    int line = 0;
};

struct Interface {
    Attributes attrs;
    std::string name;
    std::string base;  // empty for a dispinterface (its base is IDispatch)
    bool dispinterface = false;
    std::vector<DispProperty> properties;
    std::vector<Method> methods;
    int line = 0;
};

struct EnumValue {
    std::string name;
    int64_t value = 0;
    int line = 0;
};

struct Enum {
    Attributes attrs;
    std::string name;
    std::vector<EnumValue> values;
    int line = 0;
};

// A record: `typedef [uuid(...)] struct Tag { type field; ... } Name;`.
struct StructField {
    TypeRef type;
    std::string name;
    int line = 0;
};

struct Struct {
    Attributes attrs;
    std::string name;
    std::vector<StructField> fields;
    int line = 0;
};

struct CoclassItem {
    Attributes attrs;
    std::string name;
    bool dispinterface = false;
    int line = 0;
};

struct Coclass {
    Attributes attrs;
    std::string name;
    std::vector<CoclassItem> items;
    int line = 0;
};

struct Library {
    Attributes attrs;
    std::string name;
    int line = 0;
};

// The whole file; interfaces, enums and coclasses in declaration order wherever they stand.
struct File {
    std::string path;
    std::optional<Library> library;
    std::vector<Interface> interfaces;
    std::vector<Enum> enums;
    std::vector<Struct> structs;
    std::vector<Coclass> coclasses;
    std::vector<std::string> forwardDeclared;
};

}  // namespace kp::idlc
