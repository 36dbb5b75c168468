/*
 * Turns a library's resolved interfaces into the shapes its Python module and stub need:
 * attributes, methods, type names and item types. The PythonView constructor first collects the
 * known type names and those shared with earlier libraries, then calls Build for each remaining
 * dispatchable interface. Build asks TypeOf for Python types, and TypeOf reads the collected
 * names, so that order matters. The results keep pointers into the library's file, which must
 * therefore outlive the view and stay in place.
 */
#include "tools/idlc/python_model.h"

#include <algorithm>

namespace kp::idlc {

namespace {

// An in-out parameter counts as an input, a pure out or retval one does not. A getter with 0
// inputs or a put with 1 is thus a property without index arguments.
size_t Inputs(const ResolvedMember& m)
{
    return std::count_if(m.params.begin(), m.params.end(), [](const ResolvedParam& p) { return p.in; });
}

const ResolvedParam* Returned(const ResolvedMember& m)
{
    for (const ResolvedParam& p : m.params)
        if (p.retval) return &p;
    return nullptr;
}

bool IsPut(const ResolvedMember& m)
{
    return m.kind == ResolvedMember::PropPut || m.kind == ResolvedMember::PropPutRef;
}

}  // namespace

// Soft keywords such as match are left out, since Python accepts them as identifiers.
bool IsPythonKeyword(const std::string& name)
{
    static const std::set<std::string> keywords = {
        "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class", "continue",
        "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import",
        "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while",
        "with", "yield"};
    return keywords.count(name) != 0;
}

std::string PythonName(const std::string& name) { return IsPythonKeyword(name) ? name + "_" : name; }

// Prepares text for a double-quoted Python literal: a"b becomes a\"b, and a newline becomes a
// backslash and an n so that it does not end the literal's line.
std::string PythonEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

PythonView::PythonView(const PythonLibrary& lib, const std::vector<const PythonLibrary*>& earlier) : library(lib)
{
    // The member pointer selects which list of the earlier files to search, so one lambda serves
    // enums, structs and interfaces. The first library in order that matches both name and uuid
    // wins, and later matches do not replace it.
    auto sharedName = [&](const std::string& name, const std::string& uuid, auto items) {
        // Without a uuid, equal names alone would make two unrelated definitions look shared.
        if (uuid.empty()) return;
        for (const PythonLibrary* e : earlier)
            for (const auto& item : (e->file.*items))
                if (item.name == name && item.uuid == uuid && !shared.count(name)) shared[name] = e->module;
    };
    for (const ResolvedEnum& e : lib.file.enums) {
        enums_.insert(e.name);
        sharedName(e.name, e.uuid, &ResolvedFile::enums);
    }
    for (const ResolvedStruct& s : lib.file.structs) {
        records_.insert(s.name);
        sharedName(s.name, s.uuid, &ResolvedFile::structs);
    }
    for (const ResolvedInterface& i : lib.file.interfaces) {
        if (!i.dispinterface && i.dispatchable) interfaces_.insert(i.name);
        // Only the classes a module has: no event interfaces.
        if (!i.dispinterface && i.dispatchable) sharedName(i.name, i.uuid, &ResolvedFile::interfaces);
    }
    // This needs its own pass: a member may use an interface declared further down the file, and
    // TypeOf would call it "Object" if interfaces_ were not complete yet.
    for (const ResolvedInterface& i : lib.file.interfaces)
        if (!i.dispinterface && i.dispatchable && !IsShared(i.name)) interfaces.push_back(Build(i));
}

// Inputs are typed more widely than results: a known enum E is "E | int" as an input and "E" as a
// result, and an interface input also accepts None. Names not in this library's sets fall back to
// "Any", "int" or "Object".
std::string PythonView::TypeOf(const ValueType& t, bool input) const
{
    switch (t.category) {
    case ValueType::Bstr: return "str";
    case ValueType::Variant: return "Any";
    case ValueType::Record: return records_.count(t.idlName) ? t.idlName : "Any";
    case ValueType::Enum:
        if (!enums_.count(t.idlName)) return "int";
        return input ? t.idlName + " | int" : t.idlName;
    case ValueType::Interface: {
        std::string name = interfaces_.count(t.idlName) ? t.idlName : "Object";
        return input ? name + " | None" : name;
    }
    default: break;
    }
    // Remaining categories are told apart by their VARIANT type, and whatever is not listed, such
    // as VT_I4, becomes int.
    if (t.vt == "VT_R4" || t.vt == "VT_R8") return "float";
    if (t.vt == "VT_BOOL") return "bool";
    if (t.vt == "VT_DATE") return "datetime";
    if (t.vt == "VT_CY" || t.vt == "VT_DECIMAL") return "Decimal";
    return "int";
}

const ResolvedInterface* PythonView::Find(const std::string& name) const
{
    for (const ResolvedInterface& i : library.file.interfaces)
        if (i.name == name) return &i;
    return nullptr;
}

// Searches the interface itself before its bases, so the nearest getter wins. The walk ends at a
// base that is not described or not found in this file.
const ResolvedMember* PythonView::FindGet(const ResolvedInterface& i, const std::string& name) const
{
    for (const ResolvedInterface* at = &i; at; at = at->baseDescribed ? Find(at->base) : nullptr)
        for (const ResolvedMember& m : at->members)
            if (m.name == name && m.kind == ResolvedMember::PropGet && Inputs(m) == 0) return &m;
    return nullptr;
}

PythonInterface PythonView::Build(const ResolvedInterface& i) const
{
    PythonInterface out;
    out.idl = &i;
    // Only the interface's own members are built below; inherited ones are left to the Python base
    // class.
    out.base = i.baseDescribed ? i.base : "Object";
    std::set<std::string> written;
    const ResolvedMember* item = nullptr;
    bool counted = false;
    for (const ResolvedMember& m : i.members) {
        // A member named like a keyword is dropped, whereas a parameter is renamed by PythonName.
        if (m.restricted || m.dispid == -4 || IsPythonKeyword(m.name)) continue;
        // Item and Count are noted before the duplicate check, so they are seen even if an earlier
        // member already wrote the name.
        if (m.name == "Item" && m.kind == ResolvedMember::PropGet && Inputs(m) == 1) item = &m;
        if (m.name == "Count" && m.kind == ResolvedMember::PropGet && Inputs(m) == 0) counted = true;
        if (written.count(m.name)) continue;
        const ResolvedMember* get = nullptr;
        const ResolvedMember* put = nullptr;
        // Pairs getter and setter whatever their order of declaration. If both a PropPut and a
        // PropPutRef exist, the PropPut is used, even when it comes second.
        for (const ResolvedMember& n : i.members) {
            if (n.name != m.name) continue;
            if (n.kind == ResolvedMember::PropGet && Inputs(n) == 0) get = &n;
            if (IsPut(n) && Inputs(n) == 1 && (!put || n.kind == ResolvedMember::PropPut)) put = &n;
        }
        PythonMember pm;
        pm.name = m.name;
        pm.help = m.help;
        pm.hidden = m.hidden;
        // A put without a getter also becomes an attribute, and its read type is then "Any".
        if (get || (put && m.kind != ResolvedMember::Method)) {
            // A property read without arguments is an attribute.
            pm.kind = PythonMember::Attribute;
            const ResolvedParam* value = get ? Returned(*get) : nullptr;
            const ResolvedParam* given = nullptr;
            if (put)
                for (const ResolvedParam& p : put->params)
                    if (p.in) given = &p;
            pm.type = value ? TypeOf(value->type, false) : "Any";
            if (given) pm.setType = TypeOf(given->type, true);
            // A variant with a hidden typed twin ("Position" and "_Position") is read as a
            // parameter object holding the twin's value.
            const ResolvedMember* twin = value && value->type.category == ValueType::Variant ? FindGet(i, "_" + m.name) : nullptr;
            const ResolvedParam* twinValue = twin ? Returned(*twin) : nullptr;
            // With a Variant Position and a VT_R8 _Position, the type is "Parameter[float]" and a
            // setter takes float. If the twin is a known enum E, the type is "Parameter[int]",
            // valueEnum is E and a setter takes "E | int".
            if (twinValue && twinValue->type.category != ValueType::Variant) {
                pm.parameter = true;
                // A parameter's value is a plain number, also where the twin is an enumeration.
                bool enumerated = twinValue->type.category == ValueType::Enum;
                pm.valueType = enumerated ? "int" : TypeOf(twinValue->type, false);
                if (enumerated) pm.valueEnum = twinValue->type.idlName;
                pm.type = "Parameter[" + pm.valueType + "]";
                if (given) pm.setType = TypeOf(twinValue->type, true);
            }
            written.insert(m.name);
            out.members.push_back(pm);
            continue;
        }
        // The name is not added to written here, so an indexed getter declared after the put still
        // becomes a method.
        if (IsPut(m)) continue;  // an indexed put: no Python form
        pm.kind = PythonMember::Method;
        std::vector<std::string> results;
        // An in-out parameter is both argument and result. With in long a, in-out long b and a
        // BSTR retval, the method takes two ints and returns "tuple[int, str]".
        for (const ResolvedParam& p : m.params) {
            if (p.out) results.push_back(TypeOf(p.type, false));
            if (p.retval || !p.in) continue;
            // Optional starts out true for in-out arguments only. For in-out x, in y, in-out z the
            // flags true, false, true end as false, false, true, as Python allows no required
            // positional parameter after one with a default.
            pm.params.push_back({PythonName(p.name), TypeOf(p.type, true), p.out});
        }
        // An in-out argument can be left out only after the last one that cannot.
        for (size_t k = pm.params.size(); k-- > 0;)
            if (!pm.params[k].optional)
                for (size_t j = 0; j < k; ++j) pm.params[j].optional = false;
        if (results.empty()) pm.result = "None";
        else if (results.size() == 1) pm.result = results[0];
        else {
            pm.result = "tuple[";
            for (size_t k = 0; k < results.size(); ++k) pm.result += (k ? ", " : "") + results[k];
            pm.result += "]";
        }
        written.insert(m.name);
        out.members.push_back(pm);
    }
    // An item type is set only if the interface itself has both a one-argument Item getter and a
    // plain Count getter.
    if (item && counted) {
        const ResolvedParam* value = Returned(*item);
        if (value) out.itemType = TypeOf(value->type, false);
    }
    return out;
}

}  // namespace kp::idlc
