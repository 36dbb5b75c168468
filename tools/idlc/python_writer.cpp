/*
 * Renders the Python side of a type library as text: the runtime module, its typing stub, the
 * Dispatch overloads and the reference page. Each writer builds its output in one string stream
 * and returns it, so nothing is kept between calls and nothing touches the disk. The module, stub
 * and page take enumerations and records from the resolved file, leaving out names in
 * `view.shared`, and interfaces from `view.interfaces`. The order of those lists matters: Python
 * needs a base class before its subclasses, and the stub finds overrides by comparing with bases
 * it has already rendered.
 */
#include "tools/idlc/python_writer.h"

#include <map>
#include <set>
#include <sstream>

namespace kp::idlc {
namespace {

// Serves both the module and the stub, so the numbers a type checker sees are those the running
// enumeration has.
void WriteEnum(std::ostringstream& o, const ResolvedEnum& e)
{
    o << "class " << e.name << "(enum.IntEnum):\n";
    if (!e.help.empty()) o << "    \"\"\"" << PythonEscape(e.help) << "\"\"\"\n";
    // Python does not accept a class without a body. `pass` after a docstring is also valid, so
    // the help text need not be checked.
    if (e.values.empty()) o << "    pass\n";
    for (const auto& [name, value] : e.values) {
        // Values are 32-bit: one above INT32_MAX is the negative long the objects give.
        int64_t v = value > INT32_MAX ? value - (int64_t(1) << 32) : value;
        // For example 0x80004005 is 2147500037 and is written as 2147500037 - 4294967296 =
        // -2147467259, while 5 stays 5.
        o << "    " << name << " = " << v << "\n";
    }
    o << "\n\n";
}

// A record field's Python type and its default.
std::pair<std::string, std::string> FieldType(const ValueType& t)
{
    // The second half of the pair is Python source text, not a value. The category decides first,
    // then the VARIANT type picks out floats and booleans, and whatever remains is an int.
    switch (t.category) {
    case ValueType::Bstr: return {"str", "\"\""};
    // The `| int` is needed because a number that is no member of the enumeration stays a plain
    // number. The default is 0 for the same reason: the enumeration may have no member of that
    // value.
    case ValueType::Enum: return {t.idlName + " | int", "0"};
    // A factory gives each new record its own nested record; one default instance would be shared
    // by all of them. The name is evaluated while the class body runs, so the nested record's
    // class must be written first, which the order of `ResolvedFile::structs` provides.
    case ValueType::Record: return {t.idlName, "dataclasses.field(default_factory=" + t.idlName + ")"};
    default: break;
    }
    if (t.vt == "VT_R4" || t.vt == "VT_R8") return {"float", "0.0"};
    if (t.vt == "VT_BOOL") return {"bool", "False"};
    return {"int", "0"};
}

// A record as a dataclass with its fields in order and its uuid, which the extension finds
// the record's layout by. Enumeration fields become the enumeration's members where they can.
// The stub gives each field its type and says it has a default.
void WriteRecord(std::ostringstream& o, const ResolvedStruct& st, bool stub)
{
    // The stub imports `dataclass` and `ClassVar` by name, the module imports the whole packages,
    // hence the two spellings. ClassVar keeps the uuid out of the dataclass's fields, so it does
    // not become a constructor argument.
    o << (stub ? "@dataclass" : "@dataclasses.dataclass") << "\nclass " << st.name << ":\n"
      << "    \"\"\"The record " << st.name << ".\"\"\"\n\n"
      << "    __record_guid__: " << (stub ? "ClassVar[str]" : "typing.ClassVar[str] = \"" + st.uuid + "\"") << "\n";
    // Collected while the fields are written, because the conversions belong in a method that
    // follows the last field.
    std::vector<std::string> enums;
    for (const auto& [name, type] : st.fields) {
        auto [annotation, value] = FieldType(type);
        o << "    " << name << ": " << annotation << " = " << (stub ? "..." : value) << "\n";
        if (type.category == ValueType::Enum)
            enums.push_back("        self." + name + " = _member(" + type.idlName + ", self." + name + ")\n");
    }
    // A dataclass calls `__post_init__` at the end of its generated `__init__`, when the fields
    // are set. Records without enumeration fields need none, and the stub has nothing to run.
    if (!stub && !enums.empty()) {
        o << "\n    def __post_init__(self) -> None:\n";
        for (const std::string& line : enums) o << line;
    }
    o << "\n\n";
}

// `from kavroqx.M import A as A, ...` for every name an earlier library defines.
void WriteSharedImports(std::ostringstream& o, const PythonView& view)
{
    // Turns name -> module into module -> names, to write one import statement for each module.
    // Both maps are sorted, so the same input gives the same text.
    std::map<std::string, std::vector<std::string>> byModule;
    for (const auto& [name, module] : view.shared) byModule[module].push_back(name);
    for (const auto& [module, names] : byModule) {
        o << "from kavroqx." << module << " import (\n";
        // The `A as A` form matters in the stub: type checkers treat a plain import there as
        // private to the stub and would not let others import the name from it.
        for (const std::string& n : names) o << "    " << n << " as " << n << ",\n";
        o << ")\n";
    }
}

// The parameter list as the stub writes it. A required `a` of type int and an optional `b` of type
// str give `self, a: int, b: str = ..., /`. The stub also compares this text to recognise a
// changed override.
std::string Signature(const PythonMember& m, bool positionalOnly)
{
    std::string s = "self";
    for (const PythonParam& p : m.params) s += ", " + p.name + ": " + p.type + (p.optional ? " = ..." : "");
    // Arguments travel by position only.
    if (positionalOnly && !m.params.empty()) s += ", /";
    return s;
}

// Opens an attribute's help in the module: type `int` with values from `EnumStatus` and a
// `setType` gives "int of EnumStatus, read-write".
std::string AccessText(const PythonMember& m)
{
    return m.type + (m.valueEnum.empty() ? "" : " of " + m.valueEnum) + (m.setType.empty() ? ", read-only" : ", read-write");
}

// The rendered stub text of each member of each written interface, to know an override.
using Rendered = std::map<std::string, std::map<std::string, std::string>>;

// Climbs the chain of bases and returns the text of the nearest one that has `name`, or an empty
// string when none does. `base` is taken by value because the climb overwrites it.
std::string InheritedText(const PythonView& view, const Rendered& rendered, std::string base, const std::string& name)
{
    while (!base.empty()) {
        auto at = rendered.find(base);
        // A base this view does not write, such as Object or a class of an earlier library, ends
        // the search, and the member then counts as not overriding anything.
        if (at == rendered.end()) return "";
        auto m = at->second.find(name);
        if (m != at->second.end()) return m->second;
        // Cleared first so that the loop ends when no interface matches. The name just searched is
        // still at hand as `at->first`.
        base.clear();
        for (const PythonInterface& i : view.interfaces)
            if (i.idl->name == at->first) base = i.base;
    }
    return "";
}

}  // namespace

// Writes thin classes whose members forward to `attribute` and `invoke` by name. Enumerations and
// records precede the interfaces; annotations may still name a class defined further down, since
// the `__future__` import keeps them from being evaluated at definition.
std::string WritePythonModule(const PythonView& view)
{
    const ResolvedFile& f = view.library.file;
    std::ostringstream o;
    // The docstring has to be first and the `__future__` import next: Python rejects that import
    // after any other statement.
    o << "\"\"\"The type library " << f.libraryName << " (" << f.baseName
      << ".idl) in Python, written by idlc: its enumerations, its records, and the class of each\n"
         "interface, which the objects of that interface are instances of.\"\"\"\n"
      << "from __future__ import annotations\n\nimport dataclasses\nimport enum\nimport typing\n\n"
      << "from kavroqx._interfaces import OMITTED, Object, attribute, invoke\n";
    WriteSharedImports(o, view);
    o << "\n\n";
    for (const ResolvedEnum& e : f.enums)
        if (!view.IsShared(e.name)) WriteEnum(o, e);
    bool records = false;
    for (const ResolvedStruct& st : f.structs) {
        if (view.IsShared(st.name)) continue;
        // The helper is written once, before the first record of this library, and not at all when
        // there is none. Calling an enumeration with a number it lacks raises ValueError, which is
        // how such a number stays an int.
        if (!records)
            o << "def _member(kind: typing.Any, value: typing.Any) -> typing.Any:\n"
              << "    \"\"\"The enumeration's member for a value it has, else the value as it is.\"\"\"\n"
              << "    try:\n        return kind(value)\n    except ValueError:\n        return value\n\n\n";
        records = true;
        WriteRecord(o, st, false);
    }
    for (const PythonInterface& i : view.interfaces) {
        o << "class " << i.idl->name << "(" << i.base << "):\n";
        if (!i.idl->help.empty()) o << "    \"\"\"" << PythonEscape(i.idl->help) << "\"\"\"\n\n";
        // Empty slots add no attributes of their own to instances. The line also gives the class a
        // body when it has no visible members, so no `pass` is needed.
        o << "    __slots__ = ()\n";
        // Methods bring a blank line in front of them, attributes do not. The flag adds one where
        // an attribute follows a method.
        bool afterMethod = false;
        for (const PythonMember& m : i.members) {
            if (m.hidden) continue;
            if (m.kind == PythonMember::Attribute) {
                if (afterMethod) o << "\n";
                afterMethod = false;
                // The name appears twice because `attribute` is an ordinary call and gets it as a
                // string. The type, access and help are joined before escaping, so the whole
                // literal is escaped once.
                o << "    " << m.name << " = attribute(\"" << m.name << "\", \""
                  << PythonEscape(AccessText(m) + (m.help.empty() ? "" : ": " + m.help)) << "\", "
                  << (m.setType.empty() ? "False" : "True") << ")\n";
                continue;
            }
            afterMethod = true;
            o << "\n    def " << m.name << "(";
            // `s` becomes the signature and `args` the tail of the forwarding call: parameters `a`
            // and `b` give `invoke(self, "Name", a, b)`.
            std::string s = "self", args;
            for (const PythonParam& p : m.params) {
                // An argument left out is still forwarded, as OMITTED, so those after it keep
                // their positions.
                s += ", " + p.name + ": " + p.type + (p.optional ? " = OMITTED" : "");
                args += ", " + p.name;
            }
            // Arguments travel by position only.
            o << s << (m.params.empty() ? "" : ", /") << ") -> " << m.result << ":\n";
            if (!m.help.empty()) o << "        \"\"\"" << PythonEscape(m.help) << "\"\"\"\n";
            o << "        return invoke(self, \"" << m.name << "\"" << args << ")\n";
        }
        o << "\n\n";
    }
    return o.str();
}

std::string WritePythonStub(const PythonView& view)
{
    const ResolvedFile& f = view.library.file;
    std::ostringstream o;
    o << "\"\"\"Types of the type library " << f.libraryName << " (" << f.baseName << ".idl), written by idlc.\"\"\"\n"
      << "import enum\nfrom dataclasses import dataclass\nfrom datetime import datetime\nfrom decimal import Decimal\n"
      << "from typing import Any, ClassVar, Iterator, overload\n\n"
      << "from kavroqx import Object, Parameter\nfrom kavroqx._typing import Property\n";
    WriteSharedImports(o, view);
    o << "\n\n";
    for (const ResolvedEnum& e : f.enums)
        if (!view.IsShared(e.name)) WriteEnum(o, e);
    for (const ResolvedStruct& s : f.structs)
        if (!view.IsShared(s.name)) WriteRecord(o, s, true);
    // Filled as the interfaces are written. A base must come before what derives from it, or its
    // members would not be found here.
    Rendered rendered;
    for (const PythonInterface& i : view.interfaces) {
        o << "class " << i.idl->name << "(" << i.base << "):\n";
        if (!i.idl->help.empty()) o << "    \"\"\"" << PythonEscape(i.idl->help) << "\"\"\"\n";
        // Creates the entry even for an interface without members. InheritedText can then pass
        // through it to the next base instead of stopping.
        auto& mine = rendered[i.idl->name];
        for (const PythonMember& m : i.members) {
            std::string text;
            if (m.kind == PythonMember::Attribute) {
                // The leading A or M makes an attribute differ from a method of the same name
                // whatever their types. Help texts are left out, so a change of wording alone is
                // no override.
                text = "A " + m.type + " " + m.setType;
                std::string inherited = InheritedText(view, rendered, i.base, m.name);
                std::string ignore = !inherited.empty() && inherited != text ? "  # type: ignore[assignment]" : "";
                if (m.setType.empty() || m.setType == m.type) {
                    // A type checker reports a mismatched property as an override and a mismatched
                    // class variable as an assignment, so the mark depends on the form written.
                    if (!ignore.empty()) ignore = "  # type: ignore[override]";
                    o << "    @property\n    def " << m.name << "(self) -> " << m.type << ":";
                    // A read-only property carries the mark on its getter, a writable one on its
                    // setter below.
                    o << (m.setType.empty() ? ignore : "") << "\n";
                    if (!m.help.empty()) o << "        \"\"\"" << PythonEscape(m.help) << "\"\"\"\n";
                    o << "        ...\n";
                    if (!m.setType.empty())
                        o << "    @" << m.name << ".setter\n    def " << m.name << "(self, value: " << m.type
                          << ") -> None: ..." << ignore << "\n";
                } else {
                    // Read and assigned as different types: a descriptor says both.
                    o << "    " << m.name << ": Property[" << m.type << ", " << m.setType << "]" << ignore << "\n";
                    if (!m.help.empty()) o << "    \"\"\"" << PythonEscape(m.help) << "\"\"\"\n";
                }
            } else {
                text = "M " + Signature(m, true) + " -> " + m.result;
                // Looked up before this member's own text is stored, and from the base upwards, so
                // a member is compared with what it inherits and not with itself.
                std::string inherited = InheritedText(view, rendered, i.base, m.name);
                std::string ignore = !inherited.empty() && inherited != text ? "  # type: ignore[override]" : "";
                o << "    def " << m.name << "(" << Signature(m, true) << ") -> " << m.result << ":" << ignore << "\n";
                if (!m.help.empty()) o << "        \"\"\"" << PythonEscape(m.help) << "\"\"\"\n";
                o << "        ...\n";
            }
            mine[m.name] = text;
        }
        // A collection's protocol is spelled out for type checkers: an int index gives one item, a
        // slice a list. The module writes no such methods.
        if (!i.itemType.empty()) {
            o << "    @overload\n    def __getitem__(self, index: int) -> " << i.itemType << ": ...\n"
              << "    @overload\n    def __getitem__(self, index: slice) -> list[" << i.itemType << "]: ...\n"
              << "    def __iter__(self) -> Iterator[" << i.itemType << "]: ...\n"
              << "    def __len__(self) -> int: ...\n";
        }
        // A docstring, a member or the item methods already form a body; `pass` is for a class
        // with none of them.
        if (i.members.empty() && i.itemType.empty() && i.idl->help.empty()) o << "    pass\n";
        o << "\n\n";
    }
    return o.str();
}

std::string WriteDispatchStub(const std::vector<PythonLibrary>& libraries)
{
    std::ostringstream o;
    // The last overload, any other name, overlaps each ProgID's and gives a different type.
    o << "# mypy: disable-error-code=\"misc\"\n"
      << "\"\"\"Dispatch by ProgID, written by idlc: each class's ProgID gives its interface.\"\"\"\n"
      << "from typing import Literal, overload\n\nfrom kavroqx import _LateBound\n";
    // Held back until all libraries are done, because the import lines go straight to the stream
    // and must stand above the overloads.
    std::vector<std::pair<std::string, std::string>> overloads;  // ProgID literal, type
    for (const PythonLibrary& lib : libraries) {
        if (lib.progIdPrefix.empty()) continue;
        std::set<std::string> used;
        for (const ResolvedCoclass& c : lib.file.coclasses) {
            // A coclass names its default interface by IID constant, so it is matched on `iidName`
            // and the interface's name is taken. Without a dispatchable match that is no
            // dispinterface, the coclass gets no overload and its ProgID falls under the plain
            // `str` one.
            std::string itf;
            for (const ResolvedInterface& i : lib.file.interfaces)
                if (i.iidName == c.defaultInterface && !i.dispinterface && i.dispatchable) itf = i.name;
            if (itf.empty()) continue;
            used.insert(itf);
            // The prefix "Kavro.KavroQxS." and a coclass "Device" give "Kavro.KavroQxS.Device" and
            // "Kavro.KavroQxS.Device.1", both in one Literal.
            std::string id = lib.progIdPrefix + c.name;
            overloads.push_back({"Literal[\"" + id + "\", \"" + id + ".1\"]", "kavroqx." + lib.module + "." + itf});
        }
        if (!used.empty()) o << "import kavroqx." << lib.module << "\n";
    }
    o << "\n";
    for (const auto& [literal, type] : overloads)
        o << "@overload\ndef Dispatch(name: " << literal << ") -> " << type << ": ...\n";
    // Has to come last: type checkers take the first overload that matches, and `str` matches each
    // literal.
    o << "@overload\ndef Dispatch(name: str) -> _LateBound: ...\n";
    return o.str();
}

std::string WriteReferencePage(const PythonView& view, const std::vector<const PythonView*>& earlier)
{
    // An interface's class as the reference names it, with the view that documents it.
    struct Documented {
        const PythonInterface* itf = nullptr;
        std::string qualified;  // kavroqx.MODULE.NAME
    };
    // Finds the view that documents a class, trying this one before the earlier ones. A null `itf`
    // means none does, which also ends the walk over the bases below.
    auto find = [&](const std::string& name) {
        std::vector<const PythonView*> views = earlier;
        views.insert(views.begin(), &view);
        for (const PythonView* v : views)
            for (const PythonInterface& i : v->interfaces)
                if (i.idl->name == name) return Documented{&i, "kavroqx." + v->library.module + "." + name};
        return Documented{};
    };
    const ResolvedFile& f = view.library.file;
    std::ostringstream o;
    std::string title = "kavroqx." + view.library.module;
    // The underline is made from the title's length, as reStructuredText wants it at least as long
    // as the title.
    o << ".. This page is written by idlc from " << f.baseName << ".idl.\n\n"
      << title << "\n" << std::string(title.size(), '=') << "\n\n"
      << ".. py:module:: kavroqx." << view.library.module << "\n\n";
    if (!f.libraryHelp.empty()) o << f.libraryHelp << ".\n\n";
    // Pads the start and every line after a break, since a directive's content ends at the first
    // line indented less.
    auto indent = [](const std::string& text, const std::string& pad) {
        std::string out = pad;
        for (char c : text) {
            out += c;
            if (c == '\n') out += pad;
        }
        return out;
    };
    if (!view.shared.empty()) {
        o << "Also here, as the same classes: ";
        bool first = true;
        for (const auto& [name, module] : view.shared) {
            o << (first ? "" : ", ") << ":py:class:`~kavroqx." << module << "." << name << "`";
            first = false;
        }
        o << ".\n\n";
    }
    bool anyEnum = false;
    for (const ResolvedEnum& e : f.enums) {
        if (view.IsShared(e.name)) continue;
        // The heading waits for the first enumeration that is not shared, so a page without any
        // has no empty section. Records and events do the same.
        if (!anyEnum) o << "Enumerations\n------------\n\n";
        anyEnum = true;
        o << ".. py:class:: " << e.name << "\n\n";
        if (!e.help.empty()) o << indent(e.help, "   ") << "\n\n";
        o << "   An ``enum.IntEnum``.\n\n";
        for (const auto& [name, value] : e.values) {
            // The same wrap to a negative 32-bit number as in WriteEnum, so that the page shows
            // the module's values.
            int64_t v = value > INT32_MAX ? value - (int64_t(1) << 32) : value;
            o << "   .. py:attribute:: " << name << "\n      :value: " << v << "\n\n";
        }
    }
    bool anyRecord = false;
    for (const ResolvedStruct& st : f.structs) {
        if (view.IsShared(st.name)) continue;
        if (!anyRecord) o << "Records\n-------\n\n";
        anyRecord = true;
        o << ".. py:class:: " << st.name << "\n\n   A ``dataclasses.dataclass``; every field has a default.\n\n";
        for (const auto& [name, type] : st.fields)
            o << "   .. py:attribute:: " << name << "\n      :type: " << FieldType(type).first << "\n\n";
    }
    if (!view.interfaces.empty()) o << "Interfaces\n----------\n\n";
    for (const PythonInterface& i : view.interfaces) {
        o << ".. py:class:: " << i.idl->name << "\n\n";
        if (!i.idl->help.empty()) o << indent(i.idl->help, "   ") << "\n\n";
        const Documented base = find(i.base);
        o << "   Based on :py:class:`" << (base.itf ? "~" + base.qualified : "kavroqx.Object") << "`.";
        if (!i.itemType.empty()) o << " A collection of ``" << i.itemType << "``: ``len()``, indexes and iteration.";
        o << "\n\n";
        // What it inherits, linked where each base documents it; a nearer member hides a farther one.
        std::set<std::string> seen;
        // The interface's own names go in first, hidden ones included, so a member it redefines is
        // not listed as inherited.
        for (const PythonMember& m : i.members) seen.insert(m.name);
        for (Documented b = base; b.itf; b = find(b.itf->base)) {
            std::string links;
            for (const PythonMember& m : b.itf->members) {
                // `insert` reports false for a name met nearer by. A hidden member is skipped
                // before that and leaves its name free for a farther base.
                if (m.hidden || !seen.insert(m.name).second) continue;
                links += (links.empty() ? "" : ", ") + std::string(m.kind == PythonMember::Attribute ? ":py:attr:`" : ":py:meth:`") +
                         "~" + b.qualified + "." + m.name + "`";
            }
            if (!links.empty()) o << "   From :py:class:`~" << b.qualified << "`: " << links << ".\n\n";
        }
        for (const PythonMember& m : i.members) {
            if (m.hidden) continue;
            if (m.kind == PythonMember::Attribute) {
                o << "   .. py:attribute:: " << m.name << "\n      :type: " << m.type << "\n\n";
                // Joins up to three sentences: the help, where the values come from, and how it
                // can be set. The enumeration's link uses the module that defines it, which for a
                // shared name is an earlier library's.
                o << indent((m.help.empty() ? "" : m.help + " ") +
                                (m.valueEnum.empty() ? "" : "Its values are those of :py:class:`kavroqx." +
                                     (view.IsShared(m.valueEnum) ? view.shared.at(m.valueEnum) : view.library.module) +
                                     "." + m.valueEnum + "`. ") +
                                (m.setType.empty() ? "Read-only." : "Assign a ``" + m.setType + "`` to set it."),
                            "      ")
                  << "\n\n";
                continue;
            }
            std::string s;
            // Unlike Signature this leaves out `self` and the slash: the page shows what a caller
            // writes.
            for (const PythonParam& p : m.params) s += (s.empty() ? "" : ", ") + p.name + ": " + p.type + (p.optional ? " = ..." : "");
            o << "   .. py:method:: " << m.name << "(" << s << ") -> " << m.result << "\n\n";
            if (!m.help.empty()) o << indent(m.help, "      ") << "\n\n";
        }
    }
    // What kavroqx.Events hands its handler: the event's name and arguments.
    bool anyEvents = false;
    // Goes through the resolved file's interfaces and picks the dispinterfaces. Parameters are
    // typed as values read, since the handler receives them.
    for (const ResolvedInterface& i : f.interfaces) {
        if (!i.dispinterface) continue;
        if (!anyEvents) o << "Events\n------\n\n";
        anyEvents = true;
        o << ".. py:class:: " << i.name << "\n\n";
        if (!i.help.empty()) o << indent(i.help, "   ") << "\n\n";
        for (const ResolvedMember& m : i.members) {
            if (m.hidden) continue;
            std::string s;
            for (const ResolvedParam& p : m.params)
                s += (s.empty() ? "" : ", ") + PythonName(p.name) + ": " + view.TypeOf(p.type, false);
            o << "   .. py:method:: " << m.name << "(" << s << ")\n\n";
            if (!m.help.empty()) o << indent(m.help, "      ") << "\n\n";
        }
    }
    return o.str();
}

}  // namespace kp::idlc
