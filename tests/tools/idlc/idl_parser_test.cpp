/*
 * Feeds small IDL texts through the parser and the resolver and checks either the resolved
 * description or the error text. Compile runs both stages, and ErrorOf turns the exception of a
 * faulty text into a string. One large sample covers the accepted language, shorter ones cover
 * name sharing and records, and a table pairs faulty texts with the start of the message each must
 * give.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/idlc/idl_error.h"
#include "tools/idlc/idl_parser.h"
#include "tools/idlc/idl_resolver.h"

namespace {

using kp::idlc::IdlError;
using kp::idlc::ResolvedFile;
using kp::idlc::ResolvedMember;

// The name "t.idl" is what the error messages quote, so the expected texts below begin with it.
ResolvedFile Compile(const std::string& text) { return kp::idlc::Resolve(kp::idlc::Parse(text, "t.idl")); }

// Catches IdlError alone; another exception type would escape and fail the test. A text that
// compiles gives "no error", which can't be mistaken for a message starting with the file name.
std::string ErrorOf(const std::string& text)
{
    try {
        Compile(text);
    } catch (const IdlError& e) {
        return e.what();
    }
    return "no error";
}

// One sample for the whole accepted subset. The checks below address enums, interfaces, members
// and parameters by position, so inserting or reordering anything here shifts their indexes, slots
// and counts.
const char* const kSmall = R"(import "oaidl.idl";
interface IThing;
typedef [uuid(11111111-2222-3333-4444-555555555555), helpstring("states")]
enum Mode { ModeOff, ModeOn = 5, ModeAuto, ModeBig = 0xE0000001 } Mode;

[object, uuid(aaaaaaaa-0000-0000-0000-000000000001), dual, oleautomation, helpstring("a thing")]
interface IThing : IDispatch
{
    [propget, id(1), helpstring("the level")] HRESULT Level([out, retval] long* p);
    [propput, id(1)] HRESULT Level([in] long v);
    [id(2), hidden] HRESULT Swap([in] BSTR a, [in, out] VARIANT* b, [out] Mode* m, [out, retval] IThing** next);
    /* a block
       comment */
    [id(-4), restricted, propget] HRESULT _NewEnum([out, retval] IUnknown** e);
};

[object, uuid(aaaaaaaa-0000-0000-0000-000000000002), dual]
interface IMore : IThing { [id(3)] HRESULT Go([in] unsigned short n, [in] double d); };

[uuid(aaaaaaaa-0000-0000-0000-0000000000FF), version(2.3), helpstring("lib")]
library ThingLib
{
    importlib("stdole2.tlb");
    [uuid(aaaaaaaa-0000-0000-0000-000000000003)]
    dispinterface _IThingEvents { properties: [id(7)] short Size; methods: [id(1)] void Changed([in] int n); };
    [uuid(aaaaaaaa-0000-0000-0000-000000000004), helpstring("the class")]
    coclass Thing { [default] interface IMore; [default, source] dispinterface _IThingEvents; };
};
)";

TEST(IdlParser, ReadsTheSubsetIntoCheckedDescriptions)
{
    ResolvedFile f = Compile(kSmall);
    EXPECT_EQ("ThingLib", f.libraryName);
    // Written in lower case in the source; the result is in upper case with braces.
    EXPECT_EQ("{AAAAAAAA-0000-0000-0000-0000000000FF}", f.libraryUuid);
    EXPECT_EQ(2, f.versionMajor);
    EXPECT_EQ(3, f.versionMinor);

    ASSERT_EQ(1u, f.enums.size());
    const auto& values = f.enums[0].values;
    ASSERT_EQ(4u, values.size());
    EXPECT_EQ(0, values[0].second);
    EXPECT_EQ(5, values[1].second);
    EXPECT_EQ(6, values[2].second);  // counts on from the last given value
    // Above the signed 32-bit range, yet accepted. The fault table shows the limit: 0x100000000,
    // which needs 33 bits, is refused.
    EXPECT_EQ(0xE0000001, values[3].second);

    // IThing, IMore and the dispinterface, in source order. The forward declaration of IThing adds
    // no entry of its own.
    ASSERT_EQ(3u, f.interfaces.size());
    const auto& thing = f.interfaces[0];
    EXPECT_EQ("{AAAAAAAA-0000-0000-0000-000000000001}", thing.uuid);
    EXPECT_TRUE(thing.dual && thing.oleautomation && thing.dispatchable);
    ASSERT_EQ(4u, thing.members.size());
    EXPECT_EQ(ResolvedMember::PropGet, thing.members[0].kind);
    // The get and the put share the name Level and id 1, and are told apart by the prefix of their
    // C++ names.
    EXPECT_EQ("get_Level", thing.members[0].cppName);
    EXPECT_EQ("put_Level", thing.members[1].cppName);
    EXPECT_EQ(7, thing.members[0].vtblSlot);  // after IUnknown's 3 and IDispatch's 4

    const auto& swap = thing.members[2];
    EXPECT_TRUE(swap.hidden);
    ASSERT_EQ(4u, swap.params.size());
    EXPECT_EQ("BSTR a", swap.params[0].cppDecl);
    EXPECT_TRUE(swap.params[1].in && swap.params[1].out);
    EXPECT_EQ("VT_VARIANT", swap.params[1].type.vt);
    EXPECT_EQ("Mode* m", swap.params[2].cppDecl);
    // An enum travels as a 32-bit integer, whatever its name.
    EXPECT_EQ("VT_I4", swap.params[2].type.vt);
    EXPECT_EQ("IThing** next", swap.params[3].cppDecl);
    EXPECT_TRUE(swap.params[3].retval);
    // IThing derives from IDispatch, hence VT_DISPATCH; the plain IUnknown of _NewEnum below gives
    // VT_UNKNOWN.
    EXPECT_EQ("VT_DISPATCH", swap.params[3].type.vt);
    EXPECT_EQ(-4, thing.members[3].dispid);
    EXPECT_EQ("VT_UNKNOWN", thing.members[3].params[0].type.vt);

    const auto& more = f.interfaces[1];
    // The base is itself described in this text, so its members count towards the slots: 7 + 4 =
    // 11.
    EXPECT_TRUE(more.baseDescribed);
    EXPECT_EQ(11, more.members[0].vtblSlot);  // after the base's four members
    EXPECT_EQ("VT_UI2", more.members[0].params[0].type.vt);

    const auto& events = f.interfaces[2];
    EXPECT_TRUE(events.dispinterface);
    EXPECT_EQ("DIID__IThingEvents", events.iidName);
    ASSERT_EQ(3u, events.members.size());  // the property gives a get and a put
    EXPECT_EQ(7, events.members[0].dispid);
    // Members 0 and 1 are the two halves of Size, so index 2 is Changed, which returns void.
    EXPECT_FALSE(events.members[2].returnsHresult);

    ASSERT_EQ(1u, f.coclasses.size());
    // IMore is marked as the default and the event interface as the default source, so each fills
    // its own field.
    EXPECT_EQ("IID_IMore", f.coclasses[0].defaultInterface);
    EXPECT_EQ("DIID__IThingEvents", f.coclasses[0].defaultSource);
}

// Each fault is reported once, with the file and the line where it stands.
// A class's name becomes only its CLSID_ constant, so an enumeration constant may share it.
TEST(IdlParser, ConstantsMayShareAClassName)
{
    const std::string text = R"(typedef enum { Thing = 2, Other } E;
[object, uuid(aaaaaaaa-0000-0000-0000-000000000001), dual]
interface IThing : IDispatch { [id(1)] HRESULT A(); };
[uuid(aaaaaaaa-0000-0000-0000-0000000000FF)] library L
{
    [uuid(aaaaaaaa-0000-0000-0000-000000000004)] coclass Thing { [default] interface IThing; };
};
)";
    // Interfaces get no such freedom: the last case of the fault table has a constant and an
    // interface both named I, and that is refused.
    EXPECT_EQ("no error", ErrorOf(text));
}

// Records: fields in order with their types; in records by value or by address, out records
// through the caller's memory.
TEST(IdlParser, RecordsAreParametersByValueAndByAddress)
{
    const std::string text = R"(typedef enum { Off, On } Mode;
typedef [uuid(11111111-2222-3333-4444-555555555555)] struct Inner { long code; BSTR name; } Inner;
typedef struct Outer { Inner inner; double ratio; Mode mode; } Outer;
[object, uuid(aaaaaaaa-0000-0000-0000-000000000001), dual]
interface IThing : IDispatch
{
    [id(1)] HRESULT A([in] Outer v, [in] Outer* p, [in, out] Inner* io, [out, retval] Outer* r);
};
[uuid(aaaaaaaa-0000-0000-0000-0000000000FF)] library L {};
)";
    ResolvedFile f = Compile(text);
    // Inner, then Outer, in the order of their definitions.
    ASSERT_EQ(2u, f.structs.size());
    EXPECT_EQ("{11111111-2222-3333-4444-555555555555}", f.structs[0].uuid);
    ASSERT_EQ(3u, f.structs[1].fields.size());
    EXPECT_EQ("inner", f.structs[1].fields[0].first);
    // A nested record keeps its record type, while the enum field two places on becomes VT_I4.
    EXPECT_EQ("VT_RECORD", f.structs[1].fields[0].second.vt);
    EXPECT_EQ("VT_I4", f.structs[1].fields[2].second.vt);
    const auto& params = f.interfaces[0].members[0].params;
    EXPECT_EQ("Outer v", params[0].cppDecl);
    EXPECT_EQ("Outer* p", params[1].cppDecl);
    // The flag marks an [in] record passed by address. The [in, out] parameter after it is a
    // pointer as well but leaves the flag false.
    EXPECT_TRUE(params[1].byPointer);
    EXPECT_EQ("Inner* io", params[2].cppDecl);
    EXPECT_FALSE(params[2].byPointer);
    EXPECT_EQ("Outer* r", params[3].cppDecl);

    const std::string lib = "[uuid(aaaaaaaa-0000-0000-0000-0000000000FF)] library L {};\n";
    EXPECT_EQ(0u, ErrorOf("typedef struct A { B b; } A;\ntypedef struct B { long x; } B;\n" + lib)
                      .find("t.idl:1: record 'B' must be defined before it is used"));
    EXPECT_EQ(0u, ErrorOf("typedef struct A { long x; long x; } A;\n" + lib).find("t.idl:1: field 'x' given twice"));
    EXPECT_EQ(0u, ErrorOf("typedef struct A { IUnknown* p; } A;\n" + lib).find("t.idl:1: field 'p': a record holds"));
    EXPECT_EQ(0u, ErrorOf("typedef struct A { long** x; } A;\n" + lib).find("t.idl:1: 'long' has the wrong number"));
}

TEST(IdlParser, ReportsFaultsWithFileAndLine)
{
    const std::string lib = "[uuid(aaaaaaaa-0000-0000-0000-0000000000FF)] library L {};\n";
    const std::string head = "[object, uuid(aaaaaaaa-0000-0000-0000-000000000001), dual]\ninterface I : IDispatch {\n";
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {head + "[id(1)] HRESULT A()\n[id(2)] HRESULT B();\n};\n" + lib, "t.idl:4: expected ';' but found '['"},
        {head + "[id(1)] HRESULT A([in] Widget w);\n};\n" + lib, "t.idl:3: unknown type 'Widget'"},
        {head + "[id(1)] HRESULT A([in] long* p);\n};\n" + lib, "t.idl:3: 'long' has the wrong number of '*'"},
        {head + "[id(1)] HRESULT A([out] IDispatch* p);\n};\n" + lib, "t.idl:3: interface 'IDispatch' has the wrong number"},
        {head + "[id(1)] HRESULT A([out, retval] long* r, [in] long x);\n};\n" + lib, "t.idl:3: [retval] must be the last"},
        {head + "[id(1)] HRESULT A();\n[id(1)] HRESULT B();\n};\n" + lib, "t.idl:4: 'I::B' clashes with 'A' (same id)"},
        {head + "HRESULT A();\n};\n" + lib, "t.idl:3: 'I::A' has no id"},
        {head + "[propget, id(1)] HRESULT A([in] long x);\n};\n" + lib, "t.idl:3: property get 'I::A' needs an [out, retval]"},
        {head + "[id(1)] long A();\n};\n" + lib, "t.idl:3: 'I::A' must return HRESULT"},
        {head + "[id(1), bogus] HRESULT A();\n};\n" + lib, "t.idl:3: attribute 'bogus' is not allowed on a method"},
        {"[object, uuid(aaaaaaaa-0000-0000-0000-000000000001)]\ninterface I : IMissing {};\n" + lib,
         "t.idl:2: unknown base interface 'IMissing'"},
        {"[object, uuid(aaaaaaaa-0000-0000-00000-00000000001)]\ninterface I : IUnknown {};\n" + lib,
         "t.idl:1: malformed uuid"},
        {"[object]\ninterface I : IUnknown {};\n" + lib, "t.idl:2: interface 'I' has no uuid"},
        {"import \"other.idl\";\n" + lib, "t.idl:1: cannot import \"other.idl\""},
        {"\n[helpstring(\"open)]\n", "t.idl:2: string is not closed"},
        {"\n\n/* open\n", "t.idl:3: comment is not closed"},
        {head + "[id(1)] HRESULT A();\n", "t.idl:4: interface 'I' is not closed"},
        {"[object, uuid(aaaaaaaa-0000-0000-0000-000000000001)]\ninterface I : IUnknown {};\n", "t.idl:1: no library block"},
        {"typedef enum { A = 0x100000000 } E;\n" + lib, "t.idl:1: bad number '0x100000000'"},
        {"$\n", "t.idl:1: unexpected character '$'"},
        {"typedef enum { A, B, A } E;\n" + lib, "t.idl:1: 'A' is declared twice"},
        {"typedef enum { I } E;\n" + head + "};\n" + lib, "t.idl:1: 'I' is declared twice"},
    };
    for (const Case& c : cases) {
        std::string error = ErrorOf(c.text);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the message
        // prints the text at fault, since the cases have no names.
        EXPECT_EQ(0u, error.find(c.expected)) << "got: " << error << "\nfor:\n" << c.text;
    }
}

}  // namespace
