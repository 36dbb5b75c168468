#include "tools/idlc/python_writer.h"

#include <map>
#include <set>
#include <sstream>

namespace kp::idlc {
namespace {

// A help text as a Python string literal's content.
std::string Escape(const std::string& text)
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

void WriteEnum(std::ostringstream& o, const ResolvedEnum& e, bool stub)
{
    o << "class " << e.name << "(enum.IntEnum):\n";
    if (!e.help.empty()) o << "    \"\"\"" << Escape(e.help) << "\"\"\"\n";
    if (e.values.empty()) o << "    pass\n";
    for (const auto& [name, value] : e.values) {
        // Values are 32-bit: one above INT32_MAX is the negative long the objects give.
        int64_t v = value > INT32_MAX ? value - (int64_t(1) << 32) : value;
        o << "    " << name << " = " << (stub ? "..." : std::to_string(v)) << "\n";
    }
    o << "\n\n";
}

// A record field's Python type and its default.
std::pair<std::string, std::string> FieldType(const ValueType& t)
{
    switch (t.category) {
    case ValueType::Bstr: return {"str", "\"\""};
    case ValueType::Enum: return {t.idlName + " | int", "0"};
    case ValueType::Record: return {t.idlName, "dataclasses.field(default_factory=" + t.idlName + ")"};
    default: break;
    }
    if (t.vt == "VT_R4" || t.vt == "VT_R8") return {"float", "0.0"};
    if (t.vt == "VT_BOOL") return {"bool", "False"};
    return {"int", "0"};
}

// A record as a dataclass with its fields in order and its uuid, which the extension finds
// the record's layout by. Enumeration fields become the enumeration's members where they can.
void WriteRecord(std::ostringstream& o, const ResolvedStruct& st)
{
    o << "@dataclasses.dataclass\nclass " << st.name << ":\n"
      << "    \"\"\"The record " << st.name << ".\"\"\"\n\n"
      << "    __record_guid__: typing.ClassVar[str] = \"" << st.uuid << "\"\n";
    std::vector<std::string> enums;
    for (const auto& [name, type] : st.fields) {
        auto [annotation, value] = FieldType(type);
        o << "    " << name << ": " << annotation << " = " << value << "\n";
        if (type.category == ValueType::Enum)
            enums.push_back("        self." + name + " = _member(" + type.idlName + ", self." + name + ")\n");
    }
    if (!enums.empty()) {
        o << "\n    def __post_init__(self) -> None:\n";
        for (const std::string& line : enums) o << line;
    }
    o << "\n\n";
}

class Stub {
public:
    explicit Stub(const ResolvedFile& f) : f_(f)
    {
        for (const ResolvedInterface& i : f.interfaces) interfaces_.insert(i.name);
        for (const ResolvedEnum& e : f.enums) enums_.insert(e.name);
    }

    std::string TypeOf(const ValueType& t) const
    {
        switch (t.category) {
        case ValueType::Bstr: return "str";
        case ValueType::Variant:
        case ValueType::Record: return "Any";
        case ValueType::Enum: return enums_.count(t.idlName) ? t.idlName + " | int" : "int";
        case ValueType::Interface: return interfaces_.count(t.idlName) ? "\"" + t.idlName + "\"" : "Object";
        default: break;
        }
        if (t.vt == "VT_R4" || t.vt == "VT_R8") return "float";
        if (t.vt == "VT_BOOL") return "bool";
        if (t.vt == "VT_DATE") return "datetime";
        if (t.vt == "VT_CY" || t.vt == "VT_DECIMAL") return "Decimal";
        return "int";
    }

    std::string Result(const ResolvedMember& m) const
    {
        std::vector<std::string> outs;
        for (const ResolvedParam& p : m.params)
            if (p.out) outs.push_back(TypeOf(p.type));
        if (outs.empty()) return "None";
        if (outs.size() == 1) return outs[0];
        std::string r = "tuple[";
        for (size_t i = 0; i < outs.size(); ++i) r += (i ? ", " : "") + outs[i];
        return r + "]";
    }

    std::string Params(const ResolvedMember& m) const
    {
        std::string s = "self";
        for (const ResolvedParam& p : m.params) {
            if (p.retval || !p.in) continue;
            s += ", " + p.name + ": " + TypeOf(p.type) + (p.out ? " = ..." : "");
        }
        return s;
    }

    static void Doc(std::ostringstream& o, const std::string& help)
    {
        if (!help.empty()) o << "        \"\"\"" << Escape(help) << "\"\"\"\n";
    }

    void Interface(std::ostringstream& o, const ResolvedInterface& i) const
    {
        o << "class " << i.name << "(" << (i.baseDescribed ? i.base : "Object") << "):\n";
        if (!i.help.empty()) o << "    \"\"\"" << Escape(i.help) << "\"\"\"\n";
        // A property read without arguments is an attribute; every other member a method.
        std::map<std::string, const ResolvedMember*> gets, puts;
        for (const ResolvedMember& m : i.members) {
            size_t inputs = 0;
            for (const ResolvedParam& p : m.params) inputs += p.in ? 1 : 0;
            if (m.kind == ResolvedMember::PropGet && inputs == 0) gets[m.name] = &m;
            if (m.kind == ResolvedMember::PropPut || m.kind == ResolvedMember::PropPutRef) puts[m.name] = &m;
        }
        std::set<std::string> written;
        for (const ResolvedMember& m : i.members) {
            if (!written.insert(m.name).second) continue;
            if (gets.count(m.name) || (puts.count(m.name) && m.kind != ResolvedMember::Method)) {
                const ResolvedMember* get = gets.count(m.name) ? gets[m.name] : nullptr;
                const ResolvedMember* put = puts.count(m.name) ? puts[m.name] : nullptr;
                std::string type = get ? Result(*get) : "Any";
                if (put)
                    for (const ResolvedParam& p : put->params)
                        if (p.in) type = TypeOf(p.type);
                if (get && put && Result(*get) != type) type = Result(*get);
                o << "    @property\n    def " << m.name << "(self) -> " << type << ":\n";
                Doc(o, m.help);
                o << "        ...\n";
                if (put) o << "    @" << m.name << ".setter\n    def " << m.name << "(self, value: " << type << ") -> None: ...\n";
                continue;
            }
            if (m.kind == ResolvedMember::PropPut || m.kind == ResolvedMember::PropPutRef) continue;
            o << "    def " << m.name << "(" << Params(m) << ") -> " << Result(m) << ":\n";
            Doc(o, m.help);
            o << "        ...\n";
        }
        if (i.members.empty()) o << "    pass\n";
        o << "\n\n";
    }

private:
    const ResolvedFile& f_;
    std::set<std::string> interfaces_;
    std::set<std::string> enums_;
};

}  // namespace

std::string WritePythonEnums(const ResolvedFile& f)
{
    std::ostringstream o;
    o << "\"\"\"The enumerations and records of the type library " << f.libraryName << " (" << f.baseName
      << ".idl), written by idlc.\"\"\"\nimport enum\n";
    if (!f.structs.empty()) o << "import dataclasses\nimport typing\n";
    o << "\n\n";
    for (const ResolvedEnum& e : f.enums) WriteEnum(o, e, false);
    if (f.structs.empty()) return o.str();
    o << "def _member(kind: typing.Any, value: typing.Any) -> typing.Any:\n"
      << "    \"\"\"The enumeration's member for a value it has, else the value as it is.\"\"\"\n"
      << "    try:\n        return kind(value)\n    except ValueError:\n        return value\n\n\n";
    for (const ResolvedStruct& st : f.structs) WriteRecord(o, st);
    return o.str();
}

std::string WritePythonStub(const ResolvedFile& f)
{
    std::ostringstream o;
    o << "\"\"\"Types of the type library " << f.libraryName << " (" << f.baseName << ".idl), written by idlc.\"\"\"\n"
      << "import enum\nfrom datetime import datetime\nfrom decimal import Decimal\nfrom typing import Any\n\n"
      << "from kavroqx import Object\n\n\n";
    for (const ResolvedEnum& e : f.enums) WriteEnum(o, e, false);
    Stub stub(f);
    for (const ResolvedInterface& i : f.interfaces) stub.Interface(o, i);
    return o.str();
}

}  // namespace kp::idlc
