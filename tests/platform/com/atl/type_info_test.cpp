// Type information over the descriptions: an interface's members with their parameters and
// help texts, and an enumeration's constants through the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/automation/description.h"
#include "platform/com/automation/description_type_info.h"
#include "idl/AtlTest.h"

namespace {

// A null BSTR gets its own marker, so that a text that was not given differs from an empty one in
// a comparison.
std::string Text(BSTR b) { return b ? kp::bstr::ToUtf8(b) : std::string("<null>"); }

// A copy of one function description. It owns its strings, so it stays valid after the type
// information has taken the FUNCDESC back.
struct Member {
    std::string name;
    DISPID id;
    INVOKEKIND kind;
    std::string help;
    std::vector<std::string> params;  // "name:vt:flags"; vt 26 (a pointer) names its target after '>'
    VARTYPE result;
    WORD flags;
};

// Reads each function by index and pairs it with its names and help text, found through its member
// id. The checks are EXPECT because ASSERT returns without a value and so cannot be used in a
// function that returns one; the loop therefore guards against null pointers itself.
std::vector<Member> Members(ITypeInfo* ti)
{
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(S_OK, ti->GetTypeAttr(&attr));
    std::vector<Member> out;
    for (UINT i = 0; attr && i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        EXPECT_EQ(S_OK, ti->GetFuncDesc(i, &f));
        if (!f) break;
        // Room for the member's own name and seven parameter names. Clearing it makes a name that
        // was not delivered read as "<null>".
        BSTR names[8] = {};
        UINT count = 0;
        // The member's name comes first and the parameters follow, which is why parameter k is
        // looked up at k + 1 below.
        EXPECT_EQ(S_OK, ti->GetNames(f->memid, names, 8, &count));
        BSTR help = nullptr;
        EXPECT_EQ(S_OK, ti->GetDocumentation(f->memid, nullptr, &help, nullptr, nullptr));
        Member m{Text(names[0]), f->memid, f->invkind, Text(help), {}, f->elemdescFunc.tdesc.vt, f->wFuncFlags};
        for (SHORT k = 0; k < f->cParams; ++k) {
            const ELEMDESC& e = f->lprgelemdescParam[k];
            std::string type = std::to_string(e.tdesc.vt);
            // For a pointer, the type it points to is one level down: a BSTR* becomes "26>8".
            if (e.tdesc.vt == VT_PTR) type += ">" + std::to_string(e.tdesc.lptdesc->vt);
            // With count 1 only the member's name was delivered, so the first parameter is written
            // as "?".
            m.params.push_back((UINT(k + 1) < count ? Text(names[k + 1]) : "?") + ":" + type + ":" +
                               std::to_string(e.paramdesc.wParamFlags));
        }
        // The names and the help text belong to the caller and are freed once Text has copied
        // them.
        for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
        SysFreeString(help);
        ti->ReleaseFuncDesc(f);
        out.push_back(std::move(m));
    }
    ti->ReleaseTypeAttr(attr);
    return out;
}

TEST(TypeInfo, ListsAnInterfacesMembersWithParametersAndHelp)
{
    const kp::com::InterfaceDesc* desc = kp::com::FindInterface(IID_IAtlShapes);
    ASSERT_NE(nullptr, desc);
    CComPtr<ITypeInfo> ti;
    // Assigned to the raw member so that no reference is added: the pointer takes over the one
    // that the call returned and releases it at the end.
    ti.p = kp::com::CreateDescriptionTypeInfo(*desc);
    ASSERT_NE(nullptr, ti.p);
    std::vector<Member> members = Members(ti);
    ASSERT_EQ(2u, members.size());

    const Member& swap = members[0];
    EXPECT_EQ("Swap", swap.name);
    EXPECT_EQ(1, swap.id);
    EXPECT_EQ(INVOKE_FUNC, swap.kind);
    EXPECT_EQ("Replaces the text and gives the old length.", swap.help);
    EXPECT_EQ(VT_BOOL, swap.result);  // the retval is the result, not a parameter
    // Each entry reads name, type, flags. Type 3 is VT_I4 and 8 is VT_BSTR; of the flags, 1 is in
    // and 2 is out, so 3 means both.
    const std::vector<std::string> params = {
        "mode:3:1",          // an enumeration travels as a long
        "text:26>8:3",       // in, out: a pointer to a BSTR
        "oldLength:26>3:2",  // out only
    };
    EXPECT_EQ(params, swap.params);

    const Member& counter = members[1];
    EXPECT_EQ("Counter", counter.name);
    EXPECT_EQ(INVOKE_PROPERTYGET, counter.kind);
    EXPECT_EQ(VT_DISPATCH, counter.result);
    EXPECT_TRUE(counter.params.empty());
    // Masked, so that other flags on the member do not matter.
    EXPECT_EQ(FUNCFLAG_FHIDDEN, counter.flags & FUNCFLAG_FHIDDEN);

    FUNCDESC* none = nullptr;
    // With two members the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, ti->GetFuncDesc(2, &none));
}

// A property's get and put share a name; a dual interface lists IDispatch's base members
// nowhere (late binding sees only the described ones).
TEST(TypeInfo, AnObjectsOwnTypeInfoListsPutAndGetOfAProperty)
{
    const kp::com::InterfaceDesc* desc = kp::com::FindInterface(IID_IAtlCounter);
    ASSERT_NE(nullptr, desc);
    CComPtr<ITypeInfo> ti;
    ti.p = kp::com::CreateDescriptionTypeInfo(*desc);
    std::vector<Member> members = Members(ti);
    // Four entries for three names, since Name is listed once for reading and once for writing.
    ASSERT_EQ(4u, members.size());
    EXPECT_EQ("Name", members[0].name);
    EXPECT_EQ(INVOKE_PROPERTYGET, members[0].kind);
    EXPECT_EQ("Name", members[1].name);
    EXPECT_EQ(INVOKE_PROPERTYPUT, members[1].kind);
    // When a property is put, the new value is an ordinary parameter: a BSTR (8) passed in (1).
    EXPECT_EQ(std::vector<std::string>{"newVal:8:1"}, members[1].params);
    EXPECT_EQ("The name.", members[1].help);
    // The method's third argument, sum, is missing from the list because it is the return value.
    EXPECT_EQ((std::vector<std::string>{"a:3:1", "b:3:1"}), members[2].params);
}

TEST(TypeInfo, TheLibraryGivesAnEnumerationsValues)
{
    CComPtr<ITypeLib> lib;
    // The library is registered as 1.0, and another major version must not be accepted in its
    // place.
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(LIBID_ATLTESTLib, 2, 0, 0, &lib));
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_ATLTESTLib, 1, 0, 0, &lib));
    CComPtr<ITypeInfo> modes;
    // Ends as soon as modes is filled, so later entries are not looked at.
    for (UINT i = 0; i < lib->GetTypeInfoCount() && !modes; ++i) {
        TYPEKIND kind{};
        ASSERT_EQ(S_OK, lib->GetTypeInfoType(i, &kind));
        BSTR name = nullptr;
        ASSERT_EQ(S_OK, lib->GetDocumentation(INT(i), &name, nullptr, nullptr, nullptr));
        // Both kind and name have to match, so a different sort of type with this name would not
        // be taken.
        if (kind == TKIND_ENUM && Text(name) == "AtlCounterMode") {
            ASSERT_EQ(S_OK, lib->GetTypeInfo(i, &modes));
        }
        SysFreeString(name);
    }
    ASSERT_NE(nullptr, modes.p);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, modes->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_ENUM, attr->typekind);
    // Copied out because attr may not be read after it has been released.
    const UINT count = attr->cVars;
    modes->ReleaseTypeAttr(attr);
    std::vector<std::pair<std::string, LONG>> values;
    for (UINT i = 0; i < count; ++i) {
        VARDESC* v = nullptr;
        ASSERT_EQ(S_OK, modes->GetVarDesc(i, &v));
        EXPECT_EQ(VAR_CONST, v->varkind);
        // An ASSERT, since lVal may be read only if the variant really holds a VT_I4.
        ASSERT_EQ(VT_I4, v->lpvarValue->vt);
        BSTR name = nullptr;
        EXPECT_EQ(S_OK, modes->GetDocumentation(v->memid, &name, nullptr, nullptr, nullptr));
        values.emplace_back(Text(name), v->lpvarValue->lVal);
        SysFreeString(name);
        modes->ReleaseVarDesc(v);
    }
    // In the order of declaration and not by value: -1 comes last.
    const std::vector<std::pair<std::string, LONG>> expected = {
        {"AtlCounterIdle", 0}, {"AtlCounterUp", 5}, {"AtlCounterDown", -1}};
    EXPECT_EQ(expected, values);
    BSTR help = nullptr;
    // MEMBERID_NIL asks for the help text of the enumeration itself instead of one of its members.
    EXPECT_EQ(S_OK, modes->GetDocumentation(MEMBERID_NIL, nullptr, &help, nullptr, nullptr));
    EXPECT_EQ("How a counter counts.", Text(help));
    SysFreeString(help);
    VARDESC* none = nullptr;
    // The indexes run from 0 to count - 1, so count is the first invalid one.
    EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, modes->GetVarDesc(count, &none));
}

}  // namespace
