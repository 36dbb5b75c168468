/*
 * Checks a parsed File and builds the ResolvedFile that the writers take. Run reads the library's
 * attributes, declares all type names, then resolves enumerations, records, interfaces and
 * coclasses in that order, as records and interfaces look up earlier results in out_. Type is the
 * shared step that maps a written type to its C++ type, VARTYPE and VARIANT member. The name,
 * constant and uuid sets live as long as the run, so repeats are caught across declarations. The
 * first fault throws IdlError.
 */
#include "tools/idlc/idl_resolver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "tools/idlc/idl_error.h"

namespace kp::idlc {
namespace {

// One row of the scalar table: the IDL spelling, the C++ type, the VARTYPE and the VARIANT member
// that holds the value. Type copies the last three into its result.
struct ScalarType {
    const char* idl;
    const char* cpp;
    const char* vt;
    const char* field;
};

// `int` and `BOOL` travel as VT_I4: same width, and every converter knows VT_I4.
constexpr ScalarType kScalars[] = {
    {"long", "LONG", "VT_I4", "lVal"},
    {"int", "INT", "VT_I4", "lVal"},
    {"short", "SHORT", "VT_I2", "iVal"},
    {"unsigned long", "ULONG", "VT_UI4", "ulVal"},
    {"unsigned int", "UINT", "VT_UI4", "ulVal"},
    {"unsigned short", "USHORT", "VT_UI2", "uiVal"},
    {"double", "double", "VT_R8", "dblVal"},
    {"float", "float", "VT_R4", "fltVal"},
    {"VARIANT_BOOL", "VARIANT_BOOL", "VT_BOOL", "boolVal"},
    {"BOOL", "BOOL", "VT_I4", "lVal"},
    {"DATE", "DATE", "VT_DATE", "date"},
    {"CY", "CY", "VT_CY", "cyVal"},
    {"HRESULT", "HRESULT", "VT_I4", "lVal"},
};

// The sets below say what Check lets through on each kind of declaration. Being listed does not
// mean being used: this resolver does nothing further with `object` or `pointer_default`. A new
// attribute has to be listed here before other code can rely on it.
const std::set<std::string> kInterfaceAttrs = {"object", "uuid", "dual", "oleautomation", "hidden", "nonextensible",
                                               "helpstring", "helpcontext", "pointer_default", "version", "restricted"};
const std::set<std::string> kDispinterfaceAttrs = {"uuid", "hidden", "nonextensible", "helpstring", "helpcontext",
                                                   "version", "restricted"};
const std::set<std::string> kMemberAttrs = {"id", "propget", "propput", "propputref", "helpstring", "helpcontext",
                                            "hidden", "restricted"};
// No propget or propput here: AddProperty makes both accessors from one property.
const std::set<std::string> kPropertyAttrs = {"id", "helpstring", "helpcontext", "hidden", "restricted"};
const std::set<std::string> kParamAttrs = {"in", "out", "retval"};
const std::set<std::string> kLibraryAttrs = {"uuid", "version", "helpstring", "helpcontext"};
const std::set<std::string> kCoclassAttrs = {"uuid", "helpstring", "helpcontext", "hidden", "version", "restricted"};
const std::set<std::string> kCoclassItemAttrs = {"default", "source", "restricted"};
const std::set<std::string> kEnumAttrs = {"uuid", "helpstring", "helpcontext", "version", "hidden"};
const std::set<std::string> kStructAttrs = {"uuid", "helpstring", "version", "hidden"};

// Refers to the caller's File without copying it, so the File must outlive Run. The result is
// moved out, so an object serves one Run.
class Resolver {
public:
    explicit Resolver(const File& file) : file_(file) {}

    ResolvedFile Run()
    {
        // Drops the directory and everything from the first dot on: "idl/Foo.v2.idl" gives "Foo".
        // Just '/' counts as a separator.
        std::string base = file_.path;
        if (auto slash = base.find_last_of('/'); slash != std::string::npos) base = base.substr(slash + 1);
        if (auto dot = base.find('.'); dot != std::string::npos) base = base.substr(0, dot);
        out_.baseName = base;

        if (!file_.library) Fail(1, "no library block");
        const Library& lib = *file_.library;
        Check(lib.attrs, kLibraryAttrs, "library");
        out_.libraryName = lib.name;
        out_.libraryUuid = Uuid(lib.attrs, lib.line, "library '" + lib.name + "'");
        out_.libraryHelp = Text(lib.attrs, "helpstring");
        if (const Attribute* v = lib.attrs.Find("version")) Version(*v);

        // All names go in before a body is resolved, so that an enumerator can be checked against
        // interfaces and coclasses that stand further down in the file.
        for (const Enum& e : file_.enums) DeclareName(e.name, e.line);
        for (const Struct& st : file_.structs) DeclareName(st.name, st.line);
        for (const Interface& i : file_.interfaces) DeclareName(i.name, i.line);
        for (const Coclass& c : file_.coclasses) {
            DeclareName(c.name, c.line);
            coclassNames_.insert(c.name);
        }
        for (const std::string& f : file_.forwardDeclared)
            if (!FindInterface(f)) Fail(1, "interface '" + f + "' is declared but never defined");

        // Records come before interfaces because Type accepts a record only once it is in
        // out_.structs. Enumerations and interfaces are looked up in file_ when used as types, so
        // for them a later definition will do.
        for (const Enum& e : file_.enums) out_.enums.push_back(ResolveEnum(e));
        for (const Struct& st : file_.structs) out_.structs.push_back(ResolveStruct(st));
        for (const Interface& i : file_.interfaces) out_.interfaces.push_back(ResolveInterface(i));
        for (const Coclass& c : file_.coclasses) out_.coclasses.push_back(ResolveCoclass(c));
        return std::move(out_);
    }

private:
    [[noreturn]] void Fail(int line, const std::string& message) { throw IdlError(file_.path, line, message); }

    // IUnknown and IDispatch count as declared from the start, so a file that defines either one
    // fails like a repeat.
    void DeclareName(const std::string& name, int line)
    {
        if (!names_.insert(name).second || name == "IUnknown" || name == "IDispatch")
            Fail(line, "'" + name + "' is declared twice");
    }

    // Rejecting repeats matters because Find returns the first match: the value of a second
    // attribute with the same name would be ignored without a word.
    void Check(const Attributes& attrs, const std::set<std::string>& allowed, const std::string& where)
    {
        std::set<std::string> seen;
        for (const Attribute& a : attrs.items) {
            if (!allowed.count(a.name)) Fail(a.line, "attribute '" + a.name + "' is not allowed on " + where);
            if (!seen.insert(a.name).second) Fail(a.line, "attribute '" + a.name + "' given twice");
        }
    }

    // An absent attribute and an empty one both give an empty string.
    static std::string Text(const Attributes& attrs, const char* name)
    {
        const Attribute* a = attrs.Find(name);
        return a ? a->value : std::string();
    }

    // Base 10 is enough, since the parser stores numbers as decimal text. The value wraps to 32
    // bits, so -1 becomes 4294967295.
    uint32_t HelpContext(const Attributes& attrs)
    {
        const Attribute* a = attrs.Find("helpcontext");
        return a ? uint32_t(std::strtoll(a->value.c_str(), nullptr, 10)) : 0;
    }

    // Checks the 8-4-4-4-12 form and returns the uuid in upper case with braces. The result is
    // also recorded in uuids_, so call this once per declaration: a second call would report the
    // uuid as used twice. Changing the case before the insert makes two spellings of one uuid
    // count as equal.
    std::string Uuid(const Attributes& attrs, int line, const std::string& what)
    {
        const Attribute* a = attrs.Find("uuid");
        if (!a) Fail(line, what + " has no uuid");
        std::string s = a->value;
        static const int groups[] = {8, 4, 4, 4, 12};
        size_t pos = 0;
        for (int g = 0; g < 5; ++g) {
            for (int k = 0; k < groups[g]; ++k, ++pos)
                if (pos >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[pos])))
                    Fail(a->line, "malformed uuid '" + s + "'");
            // The last group has no hyphen after it, hence g < 4. `pos` moves past the hyphen
            // within the test.
            if (g < 4 && (pos >= s.size() || s[pos++] != '-')) Fail(a->line, "malformed uuid '" + s + "'");
        }
        // After five groups `pos` is 36, for 32 digits and 4 hyphens, so longer text fails here.
        if (pos != s.size()) Fail(a->line, "malformed uuid '" + s + "'");
        std::transform(s.begin(), s.end(), s.begin(), [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
        std::string braced = "{" + s + "}";
        if (!uuids_.insert(braced).second) Fail(a->line, "uuid " + braced + " is used twice");
        return braced;
    }

    void Version(const Attribute& v)
    {
        int major = 0, minor = 0;
        char extra = 0;
        // The %c is there to catch trailing text: "1.0" converts two items and passes, while
        // "1.0a" converts three and "1" one, so both fail. Each part must fit in 16 bits.
        if (std::sscanf(v.value.c_str(), "%d.%d%c", &major, &minor, &extra) != 2 || major < 0 || minor < 0 ||
            major > 0xFFFF || minor > 0xFFFF)
            Fail(v.line, "malformed version '" + v.value + "'");
        out_.versionMajor = major;
        out_.versionMinor = minor;
    }

    // Searches the parsed file, so it also finds interfaces that are not resolved yet.
    const Interface* FindInterface(const std::string& name) const
    {
        for (const Interface& i : file_.interfaces)
            if (i.name == name) return &i;
        return nullptr;
    }

    // Searches just the interfaces resolved so far, which is how a base defined too late is
    // noticed. The pointer is meant for use within one ResolveInterface call, before
    // out_.interfaces grows again.
    const ResolvedInterface* FindResolved(const std::string& name) const
    {
        for (const ResolvedInterface& i : out_.interfaces)
            if (i.name == name) return &i;
        return nullptr;
    }

    bool IsEnum(const std::string& name) const
    {
        return std::any_of(file_.enums.begin(), file_.enums.end(), [&](const Enum& e) { return e.name == name; });
    }

    // Whether the named interface derives from IDispatch, following bases through the file.
    bool Dispatchable(const std::string& name, int depth = 0) const
    {
        if (name == "IDispatch") return true;
        const Interface* i = FindInterface(name);
        // The depth limit ends a cycle such as A : B with B : A. One can get here through a
        // parameter of type A* in an earlier interface, before the base order is checked. IUnknown
        // also stops here, as it is not in the file.
        if (!i || depth > 64) return false;
        return i->dispinterface || Dispatchable(i->base, depth + 1);
    }

    ResolvedEnum ResolveEnum(const Enum& e)
    {
        Check(e.attrs, kEnumAttrs, "an enumeration");
        ResolvedEnum r;
        r.name = e.name;
        // Uuid fails when the attribute is missing, so it is called only if there is one:
        // enumerations and records may go without.
        if (e.attrs.Has("uuid")) r.uuid = Uuid(e.attrs, e.line, "enumeration '" + e.name + "'");
        r.help = Text(e.attrs, "helpstring");
        // values_ spans the file, so two enumerations cannot share a constant name.
        for (const EnumValue& v : e.values) {
            // A class name becomes only CLSID_<name>, so a constant may share it.
            if (!values_.insert(v.name).second || (names_.count(v.name) && !coclassNames_.count(v.name)))
                Fail(v.line, "'" + v.name + "' is declared twice");
            // Signed and unsigned spellings both fit: -1 is kept as -1 and 0xFFFFFFFF as
            // 4294967295.
            if (v.value < INT32_MIN || v.value > int64_t(UINT32_MAX)) Fail(v.line, "'" + v.name + "' does not fit 32 bits");
            r.values.emplace_back(v.name, v.value);
        }
        return r;
    }

    // Looks in out_, while Type also searches file_.structs; the difference tells a record defined
    // too late from an unknown name.
    bool IsResolvedStruct(const std::string& name) const
    {
        return std::any_of(out_.structs.begin(), out_.structs.end(), [&](const ResolvedStruct& s) { return s.name == name; });
    }

    // The record joins out_.structs after this returns, so its fields can use records defined
    // above it but not the record itself.
    ResolvedStruct ResolveStruct(const Struct& st)
    {
        Check(st.attrs, kStructAttrs, "a record");
        ResolvedStruct r;
        r.name = st.name;
        if (st.attrs.Has("uuid")) r.uuid = Uuid(st.attrs, st.line, "record '" + st.name + "'");
        if (st.fields.empty()) Fail(st.line, "record '" + st.name + "' has no fields");
        std::set<std::string> names;
        for (const StructField& f : st.fields) {
            if (!names.insert(f.name).second) Fail(f.line, "field '" + f.name + "' given twice");
            // Type would reject this as well, but with a message about the order of definitions.
            if (f.type.name == st.name) Fail(f.line, "record '" + st.name + "' cannot hold itself");
            // A field has no direction to account for a '*', so nothing is taken off and `long*`
            // fails.
            ValueType v = Type(f.type, 0);
            if (v.category == ValueType::Interface || v.category == ValueType::Variant)
                Fail(f.line, "field '" + f.name + "': a record holds numbers, texts and records only");
            r.fields.emplace_back(f.name, v);
        }
        return r;
    }

    // The value type of `t` with its pointer depth reduced by `indirections`.
    ValueType Type(const TypeRef& t, int indirections)
    {
        ValueType v;
        v.idlName = t.name;
        // `depth` is what is left once the '*' that belongs to the direction is taken off. An
        // [out] `long*` gives 1 - 1 = 0 and an [out] `IDevice**` gives 2 - 1 = 1. Plain values
        // must end at 0 and interfaces at 1, so an [out] `long` fails with -1.
        int depth = t.pointers - indirections;
        for (const ScalarType& s : kScalars) {
            if (t.name == s.idl) {
                v.cpp = s.cpp;
                v.vt = s.vt;
                v.field = s.field;
                if (depth != 0) Fail(t.line, "'" + t.name + "' has the wrong number of '*' for its direction");
                return v;
            }
        }
        if (t.name == "BSTR" || t.name == "VARIANT") {
            bool bstr = t.name == "BSTR";
            v.category = bstr ? ValueType::Bstr : ValueType::Variant;
            v.cpp = t.name;
            v.vt = bstr ? "VT_BSTR" : "VT_VARIANT";
            // A VARIANT is passed as a whole, not in one member of another, so its field name is
            // empty.
            v.field = bstr ? "bstrVal" : "";
            if (depth != 0) Fail(t.line, "'" + t.name + "' has the wrong number of '*' for its direction");
            return v;
        }
        // IsEnum searches the parsed file, so an enumeration may be used above its definition. It
        // travels as a 32-bit integer, like `long`.
        if (IsEnum(t.name)) {
            v.category = ValueType::Enum;
            v.cpp = t.name;
            v.vt = "VT_I4";
            v.field = "lVal";
            if (depth != 0) Fail(t.line, "'" + t.name + "' has the wrong number of '*' for its direction");
            return v;
        }
        if (std::any_of(file_.structs.begin(), file_.structs.end(), [&](const Struct& s) { return s.name == t.name; })) {
            // Records are defined before use, so a record's fields are always known.
            if (!IsResolvedStruct(t.name)) Fail(t.line, "record '" + t.name + "' must be defined before it is used");
            // VT_RECORD data takes two VARIANT members, pvRecord and pRecInfo, so no single field
            // name would do and `field` is left unset.
            v.category = ValueType::Record;
            v.cpp = t.name;
            v.vt = "VT_RECORD";
            if (depth != 0) Fail(t.line, "'" + t.name + "' has the wrong number of '*' for its direction");
            return v;
        }
        const Interface* itf = FindInterface(t.name);
        // IUnknown and IDispatch have no entry in the file, so they are tested by name. The C++
        // type carries its own '*', which is why one level of depth must remain here.
        if (t.name == "IUnknown" || t.name == "IDispatch" || (itf && !itf->dispinterface)) {
            v.category = ValueType::Interface;
            v.cpp = t.name + "*";
            bool dispatch = Dispatchable(t.name);
            v.vt = dispatch ? "VT_DISPATCH" : "VT_UNKNOWN";
            v.field = dispatch ? "pdispVal" : "punkVal";
            v.iid = "IID_" + t.name;
            if (depth != 1) Fail(t.line, "interface '" + t.name + "' has the wrong number of '*' for its direction");
            return v;
        }
        // Other interfaces have returned above, so what is left at this point is a dispinterface.
        if (itf) Fail(t.line, "dispinterface '" + t.name + "' cannot be a parameter type");
        Fail(t.line, "unknown type '" + t.name + "'");
    }

    // Direction is settled first, because it decides how many '*' Type has to take off. A
    // parameter marked neither [in] nor [out] counts as [in].
    ResolvedParam ResolveParam(const Param& p, const std::string& where)
    {
        Check(p.attrs, kParamAttrs, "a parameter");
        ResolvedParam r;
        r.name = p.name;
        r.out = p.attrs.Has("out");
        r.in = p.attrs.Has("in") || !r.out;
        r.retval = p.attrs.Has("retval");
        // This rejects [retval] on its own, which counts as [in], as well as [in, out, retval].
        if (r.retval && (!r.out || r.in)) Fail(p.line, "[retval] parameter '" + p.name + "' of " + where + " must be [out] only");
        // An [in] record may come by value or by address.
        r.byPointer = !r.out && p.type.pointers == 1 &&
                      std::any_of(file_.structs.begin(), file_.structs.end(), [&](const Struct& s) { return s.name == p.type.name; });
        // A record passed by address loses one '*' just as an [out] parameter does, so [in]
        // `Point` and [in] `Point*` get the same type and differ in byPointer.
        r.type = Type(p.type, r.out || r.byPointer ? 1 : 0);
        // Puts back the '*' that Type took off: an [out] `long* count` gives "LONG* count", and an
        // [out] `IDevice** device` gives "IDevice** device".
        r.cppDecl = r.type.cpp + (r.out || r.byPointer ? "* " : " ") + p.name;
        return r;
    }

    // `itf` is still being built when this runs. Its name, dispatchable and dispinterface must
    // already be set, which ResolveInterface does before it reaches the methods.
    ResolvedMember ResolveMethod(const Method& m, const ResolvedInterface& itf)
    {
        Check(m.attrs, kMemberAttrs, "a method");
        std::string where = "'" + itf.name + "::" + m.name + "'";
        ResolvedMember r;
        r.name = m.name;
        int kinds = 0;
        // With several kinds the last one would win, but the count makes that case fail just
        // below.
        if (m.attrs.Has("propget")) r.kind = ResolvedMember::PropGet, ++kinds;
        if (m.attrs.Has("propput")) r.kind = ResolvedMember::PropPut, ++kinds;
        if (m.attrs.Has("propputref")) r.kind = ResolvedMember::PropPutRef, ++kinds;
        if (kinds > 1) Fail(m.line, where + " has more than one property kind");
        // The accessors of one property share `name`; the prefix gives each its own C++ name.
        r.cppName = r.kind == ResolvedMember::PropGet      ? "get_" + m.name
                    : r.kind == ResolvedMember::PropPut    ? "put_" + m.name
                    : r.kind == ResolvedMember::PropPutRef ? "putref_" + m.name
                                                           : m.name;
        if (const Attribute* id = m.attrs.Find("id")) {
            // Read as 64 bits and then narrowed, so id(0xFFFFFFFF), stored by the parser as
            // "4294967295", becomes -1.
            r.dispid = int32_t(std::strtoll(id->value.c_str(), nullptr, 10));
        } else if (itf.dispatchable) {
            Fail(m.line, where + " has no id");
        }
        r.help = Text(m.attrs, "helpstring");
        r.helpContext = HelpContext(m.attrs);
        r.hidden = m.attrs.Has("hidden");
        r.restricted = m.attrs.Has("restricted");
        // A plain `void` result passes on a dispinterface alone; `void*` and `HRESULT*` fail
        // everywhere.
        if (m.result.name == "void" && m.result.pointers == 0 && itf.dispinterface) {
            r.returnsHresult = false;
        } else if (m.result.name != "HRESULT" || m.result.pointers != 0) {
            Fail(m.result.line, where + " must return HRESULT");
        }
        std::set<std::string> names;
        for (size_t k = 0; k < m.params.size(); ++k) {
            r.params.push_back(ResolveParam(m.params[k], where));
            if (!names.insert(m.params[k].name).second) Fail(m.params[k].line, "parameter '" + m.params[k].name + "' given twice");
            // This also limits a method to one [retval], since an earlier one cannot be last.
            if (r.params.back().retval && k + 1 != m.params.size())
                Fail(m.params[k].line, "[retval] must be the last parameter of " + where);
        }
        bool lastRetval = !r.params.empty() && r.params.back().retval;
        // An [in, out] parameter does not count, so the value of a put must be [in] alone. With no
        // parameters both flags are false, and a property accessor fails below.
        bool lastIn = !r.params.empty() && r.params.back().in && !r.params.back().out;
        if (r.kind == ResolvedMember::PropGet && !lastRetval)
            Fail(m.line, "property get " + where + " needs an [out, retval] parameter last");
        if ((r.kind == ResolvedMember::PropPut || r.kind == ResolvedMember::PropPutRef) && !lastIn)
            Fail(m.line, "property put " + where + " needs an [in] parameter last");
        return r;
    }

    // Turns one dispinterface property into two members, the get and then the put, with the same
    // name and id. CheckClashes counts on exactly two members per property.
    void AddProperty(const DispProperty& p, ResolvedInterface& itf)
    {
        Check(p.attrs, kPropertyAttrs, "a property");
        // Find("id") is dereferenced further down, so a missing id has to stop here.
        if (!p.attrs.Has("id")) Fail(p.line, "property '" + itf.name + "::" + p.name + "' has no id");
        ResolvedMember get;
        get.kind = ResolvedMember::PropGet;
        get.name = p.name;
        get.cppName = "get_" + p.name;
        get.dispid = int32_t(std::strtoll(p.attrs.Find("id")->value.c_str(), nullptr, 10));
        get.help = Text(p.attrs, "helpstring");
        get.helpContext = HelpContext(p.attrs);
        get.hidden = p.attrs.Has("hidden");
        get.restricted = p.attrs.Has("restricted");
        ResolvedParam value;
        value.name = "value";
        value.type = Type(p.type, 0);
        // Copied before the get has parameters, so that each accessor receives its own list.
        ResolvedMember put = get;
        put.kind = ResolvedMember::PropPut;
        put.cppName = "put_" + p.name;
        // One `value` serves both accessors: it goes into the put as [in], then is switched to
        // [out, retval] for the get.
        value.in = true;
        put.params.push_back(value);
        value.in = false;
        value.out = value.retval = true;
        get.params.push_back(value);
        itf.members.push_back(get);
        itf.members.push_back(put);
    }

    // Members of the interface and its described bases must not clash: one DISPID per name, and
    // a DISPID shared only by the get and put of one property. The later member is reported.
    void CheckClashes(const ResolvedInterface& itf, const Interface& source)
    {
        std::vector<const ResolvedMember*> earlier;
        // Climbs from base to base and stops at an interface whose base is not described in the
        // file. Inherited members are gathered first, so a clash is reported on the member of
        // `itf`.
        for (const ResolvedInterface* i = itf.baseDescribed ? FindResolved(itf.base) : nullptr; i;
             i = i->baseDescribed ? FindResolved(i->base) : nullptr)
            for (const ResolvedMember& m : i->members) earlier.push_back(&m);
        for (size_t a = 0; a < itf.members.size(); ++a) {
            const ResolvedMember& m = itf.members[a];
            for (const ResolvedMember* o : earlier) {
                bool sameName = o->name == m.name;
                bool sameId = o->dispid == m.dispid;
                if (!sameName && !sameId) continue;
                // The get, put and putref of one property may stand together when name and id both
                // match. Two accessors of the same kind fail, and so does a plain method that
                // repeats a name, so there are no overloads.
                bool propertyPair = sameName && sameId && o->kind != m.kind && o->kind != ResolvedMember::Method &&
                                    m.kind != ResolvedMember::Method;
                if (!propertyPair) {
                    // Maps a member index back to its source line. Members start with two per
                    // property, so with 3 properties member 7 is method 7 - 6 = 1. For a smaller
                    // index the unsigned subtraction wraps, but the first test below then picks
                    // the interface's own line.
                    size_t method = a - source.properties.size() * 2;
                    int line = a >= source.properties.size() * 2 && method < source.methods.size()
                                   ? source.methods[method].line
                                   : source.line;
                    Fail(line, "'" + itf.name + "::" + m.name + "' clashes with '" + o->name + "' (" +
                                   (sameId ? "same id" : "same name") + ")");
                }
            }
            earlier.push_back(&m);
        }
    }

    // Builds one interface in a fixed order: attributes, base, members, clash check. Later steps
    // read what earlier ones stored in `r`.
    ResolvedInterface ResolveInterface(const Interface& i)
    {
        Check(i.attrs, i.dispinterface ? kDispinterfaceAttrs : kInterfaceAttrs, i.dispinterface ? "a dispinterface" : "an interface");
        ResolvedInterface r;
        r.name = i.name;
        r.uuid = Uuid(i.attrs, i.line, "interface '" + i.name + "'");
        r.iidName = (i.dispinterface ? "DIID_" : "IID_") + i.name;
        r.dispinterface = i.dispinterface;
        r.dual = i.attrs.Has("dual");
        r.oleautomation = i.attrs.Has("oleautomation");
        r.hidden = i.attrs.Has("hidden");
        r.nonextensible = i.attrs.Has("nonextensible");
        r.help = Text(i.attrs, "helpstring");
        if (i.dispinterface) {
            r.base = "IDispatch";
            r.dispatchable = true;
        } else {
            r.base = i.base;
            if (i.base == "IUnknown" || i.base == "IDispatch") {
                // IUnknown's three methods take slots 0 to 2 and IDispatch's four take 3 to 6, so
                // the first free slot is 3 or 7.
                r.firstSlot = i.base == "IUnknown" ? 3 : 7;
            } else {
                const ResolvedInterface* base = FindResolved(i.base);
                if (!base) {
                    // This lookup just picks the message: a base that is in the file but not yet
                    // resolved stands too late, which includes an interface named as its own base.
                    const Interface* later = FindInterface(i.base);
                    Fail(i.line, later && !later->dispinterface ? "base '" + i.base + "' of '" + i.name + "' must be defined before it"
                                                                : "unknown base interface '" + i.base + "'");
                }
                if (base->dispinterface) Fail(i.line, "'" + i.name + "' cannot derive from dispinterface '" + i.base + "'");
                r.baseDescribed = true;
                // Continues after the base's own members: a base that starts at slot 7 with 4
                // members gives 11.
                r.firstSlot = base->firstSlot + int(base->members.size());
            }
            r.dispatchable = Dispatchable(i.base);
            if (r.dual && !r.dispatchable) Fail(i.line, "dual interface '" + i.name + "' must derive from IDispatch");
        }
        // Properties must come before methods, because CheckClashes works out source lines from
        // that order.
        for (const DispProperty& p : i.properties) AddProperty(p, r);
        for (const Method& m : i.methods) {
            r.members.push_back(ResolveMethod(m, r));
            // size() already counts the new member, hence the -1: the first one gets firstSlot
            // itself. Members of a dispinterface are called through Invoke and get no slot.
            if (!i.dispinterface) r.members.back().vtblSlot = r.firstSlot + int(r.members.size()) - 1;
        }
        CheckClashes(r, i);
        return r;
    }

    ResolvedCoclass ResolveCoclass(const Coclass& c)
    {
        Check(c.attrs, kCoclassAttrs, "a coclass");
        ResolvedCoclass r;
        r.name = c.name;
        r.uuid = Uuid(c.attrs, c.line, "coclass '" + c.name + "'");
        r.help = Text(c.attrs, "helpstring");
        for (const CoclassItem& item : c.items) {
            Check(item.attrs, kCoclassItemAttrs, "a coclass interface");
            const Interface* itf = FindInterface(item.name);
            // The keyword in the coclass must agree with the declaration. IUnknown and IDispatch
            // are not in the file, so listing either one fails.
            if (!itf || itf->dispinterface != item.dispinterface)
                Fail(item.line, std::string("unknown ") + (item.dispinterface ? "dispinterface" : "interface") + " '" + item.name + "'");
            std::string iid = (item.dispinterface ? "DIID_" : "IID_") + item.name;
            r.interfaces.push_back(iid);
            bool source = item.attrs.Has("source");
            if (item.attrs.Has("default")) {
                // Incoming and source interfaces have separate defaults, so a coclass may mark one
                // of each. Without a [default] item the string stays empty.
                std::string& slot = source ? r.defaultSource : r.defaultInterface;
                if (!slot.empty()) Fail(item.line, "coclass '" + c.name + "' has two default " + (source ? "sources" : "interfaces"));
                slot = iid;
            }
        }
        return r;
    }

    const File& file_;
    ResolvedFile out_;
    // Enumerations, records, interfaces and coclasses share this one set, so an enumeration and an
    // interface cannot have the same name.
    std::set<std::string> names_;
    std::set<std::string> values_;
    // The part of names_ that an enumerator may repeat.
    std::set<std::string> coclassNames_;
    // Braced upper-case uuids seen so far, the library's own included.
    std::set<std::string> uuids_;
};

}  // namespace

ResolvedFile Resolve(const File& file) { return Resolver(file).Run(); }

}  // namespace kp::idlc
