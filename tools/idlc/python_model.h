// The Python view of a type library, shared by the package's modules, its typing stubs and
// its reference pages: what each interface offers a script (attributes, methods, items) and
// the Python type of every value.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/idlc/resolved_model.h"

namespace kp::idlc {

struct PythonLibrary {
    std::string module;        // "KavroQxS": kavroqx.KavroQxS
    std::string progIdPrefix;  // "Kavro.KavroQxS.": a coclass's ProgID is this and its name; may be empty
    ResolvedFile file;
};

struct PythonParam {
    std::string name;  // a Python identifier
    std::string type;
    bool optional = false;  // in-out: the object's own value when left out
};

struct PythonMember {
    enum Kind { Attribute, Method } kind = Method;
    std::string name;
    std::string help;
    bool hidden = false;
    // Attributes: the type read; `setType` is what can be assigned, empty when read-only.
    std::string type;
    std::string setType;
    bool parameter = false;  // read as a parameter object of value type `valueType`
    std::string valueType;
    std::string valueEnum;  // the enumeration its values come from, if any
    // Methods.
    std::vector<PythonParam> params;
    std::string result;
};

struct PythonInterface {
    const ResolvedInterface* idl = nullptr;
    std::string base;  // the Python base class
    std::vector<PythonMember> members;
    std::string itemType;  // a collection's item type, else empty
};

// One library's Python view. Names that an earlier library defines with the same uuid are
// that library's (`shared` gives each its module), so one class stands for each interface.
class PythonView {
public:
    PythonView(const PythonLibrary& library, const std::vector<const PythonLibrary*>& earlier);

    const PythonLibrary& library;
    std::map<std::string, std::string> shared;  // name -> module defining it
    std::vector<PythonInterface> interfaces;    // this library's own, in declaration order

    bool IsShared(const std::string& name) const { return shared.count(name) != 0; }
    // The Python type of a value read (`input` false) or given (`input` true).
    std::string TypeOf(const ValueType& t, bool input) const;

private:
    PythonInterface Build(const ResolvedInterface& i) const;
    const ResolvedInterface* Find(const std::string& name) const;
    const ResolvedMember* FindGet(const ResolvedInterface& i, const std::string& name) const;

    std::set<std::string> enums_, interfaces_, records_;
};

// A help text as the content of a Python "..." literal.
std::string PythonEscape(const std::string& text);
// `name`, or with a trailing "_" where it is a Python keyword.
std::string PythonName(const std::string& name);
bool IsPythonKeyword(const std::string& name);

}  // namespace kp::idlc
