// IDispatchImpl over an idlc-described dual interface, AtlReportError's error information,
// class information and property pages.
#include <gtest/gtest.h>

#include "platform/com/automation/error_info.h"
#include "tests/platform/com/atl/atl_test_support.h"
#include "tests/platform/com/atl/test_counter.h"

namespace {

using kp::testing::AtlModule;
using kp::testing::CTestCounter;

class DispatchImpl : public ::testing::Test {
protected:
    void SetUp() override
    {
        AtlModule();
        // The creator returns the pointer already counted, so disp holds the one reference and the
        // object goes away with the fixture.
        ASSERT_EQ(S_OK, CComCreator<CComObject<CTestCounter>>::CreateInstance(nullptr, IID_IDispatch,
                                                                             reinterpret_cast<void**>(&disp)));
    }
    HRESULT Call(DISPID id, WORD flags, std::vector<CComVariant> args, VARIANT* result, EXCEPINFO* ex = nullptr,
                 UINT* argErr = nullptr)
    {
        // Puts the arguments in the order DISPPARAMS expects, last one first: {2, "40"} becomes
        // {"40", 2}. These are shallow copies, and args keeps ownership of any strings until the
        // call returns.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // A property put must pass its new value as a named argument with this id. The frame
        // points at the local variable, so it has to live until Invoke returns.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS p{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr, UINT(reversed.size()),
                     flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &p, result, ex, argErr);
    }
    CComPtr<IDispatch> disp;
};

TEST_F(DispatchImpl, NamesTypeInfoAndCalls)
{
    UINT count = 0;
    EXPECT_EQ(S_OK, disp->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(E_POINTER, disp->GetTypeInfoCount(nullptr));
    CComPtr<ITypeInfo> ti;
    // There is type information at index 0 alone, matching the count of 1 above.
    EXPECT_EQ(DISP_E_BADINDEX, disp->GetTypeInfo(1, 0, &ti));
    EXPECT_EQ(E_POINTER, disp->GetTypeInfo(0, 0, nullptr));
    ASSERT_EQ(S_OK, disp->GetTypeInfo(0, 0, &ti));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, ti->GetTypeAttr(&attr));
    EXPECT_EQ(IID_IAtlCounter, attr->guid);
    // The type information owns the attribute block, so it has to be handed back before ti goes
    // away.
    ti->ReleaseTypeAttr(attr);

    // The spelling differs in case from the looked-up members on purpose, since the lookup ignores
    // case. Each name gets its own call because further names in one call would be taken as
    // parameter names of the first.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"add"), const_cast<LPOLESTR>(u"NAME")};
    DISPID ids[1] = {};
    ASSERT_EQ(S_OK, disp->GetIDsOfNames(IID_NULL, &names[0], 1, 0, ids));
    EXPECT_EQ(2, ids[0]);
    ASSERT_EQ(S_OK, disp->GetIDsOfNames(IID_NULL, &names[1], 1, 0, ids));
    EXPECT_EQ(1, ids[0]);

    CComVariant sum;
    ASSERT_EQ(S_OK, Call(2, DISPATCH_METHOD, {CComVariant(2), CComVariant("40")}, &sum));  // text coerced
    EXPECT_EQ(VT_I4, sum.vt);
    EXPECT_EQ(42, sum.lVal);
    // Starts at 99, so the 0 below must have been written by Invoke.
    UINT argErr = 99;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Call(2, DISPATCH_METHOD, {CComVariant(2), CComVariant("forty")}, &sum, nullptr, &argErr));
    EXPECT_EQ(0u, argErr);  // the last argument comes first in the frame

    ASSERT_EQ(S_OK, Call(1, DISPATCH_PROPERTYPUT, {CComVariant("renamed")}, nullptr));
    CComVariant name;
    ASSERT_EQ(S_OK, Call(1, DISPATCH_PROPERTYGET, {}, &name));
    ASSERT_EQ(VT_BSTR, name.vt);
    EXPECT_EQ(CComBSTR("renamed"), name.bstrVal);
}

TEST_F(DispatchImpl, FailureCarriesTheClassProgIdFromTheObjectMap)
{
    EXCEPINFO ex{};
    CComVariant result;
    // The method's own failure code does not come back from Invoke: the caller sees
    // DISP_E_EXCEPTION and finds E_ACCESSDENIED in scode.
    EXPECT_EQ(DISP_E_EXCEPTION, Call(3, DISPATCH_METHOD, {CComVariant("no access")}, &result, &ex));
    EXPECT_EQ(E_ACCESSDENIED, ex.scode);
    EXPECT_EQ("KpAtl.Counter.1", kp::bstr::ToUtf8(ex.bstrSource));
    EXPECT_EQ("no access", kp::bstr::ToUtf8(ex.bstrDescription));
    // Invoke passes ownership of these strings to the caller. SysFreeString accepts null, so a
    // field left unset does no harm.
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrHelpFile);
    IErrorInfo* info = nullptr;
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, &info)) << "moved into EXCEPINFO";
    // Without an EXCEPINFO the information stays on the thread, naming the interface.
    EXPECT_EQ(DISP_E_EXCEPTION, Call(3, DISPATCH_METHOD, {CComVariant("no access")}, &result, nullptr));
    // GetErrorInfo takes the object off the thread and gives its reference to the caller, hence
    // the Release below.
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    GUID guid{};
    info->GetGUID(&guid);
    EXPECT_EQ(IID_IAtlCounter, guid);
    info->Release();
    // Found in the map, not in the registry (which holds nothing of the class).
    EXPECT_EQ("", kp::testing::DumpKey(HKEY_CLASSES_ROOT, "CLSID"));
}

TEST(AtlReportError, CodesAndUnmappedClass)
{
    AtlModule();
    // With no code given, the result falls back to DISP_E_EXCEPTION; the next call passes E_FAIL
    // and gets it back unchanged.
    EXPECT_EQ(DISP_E_EXCEPTION, AtlReportError(CLSID_AtlCounter, "zero code"));
    EXPECT_EQ(E_FAIL, AtlReportError(CLSID_AtlServerOther, u"not mapped here", IID_IAtlCounter, E_FAIL));
    IErrorInfo* info = nullptr;
    // Reads what the second report left, since a thread holds one error object and a later report
    // replaces the earlier one.
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    BSTR source = nullptr, description = nullptr, helpFile = nullptr;
    DWORD context = 7;
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetHelpFile(&helpFile);
    info->GetHelpContext(&context);
    // This class is not in the object map, so there is no ProgID to name as the source, yet the
    // description still gets through.
    EXPECT_EQ("", kp::bstr::ToUtf8(source));
    EXPECT_EQ("not mapped here", kp::bstr::ToUtf8(description));
    EXPECT_EQ("", kp::bstr::ToUtf8(helpFile));
    EXPECT_EQ(0u, context);
    SysFreeString(source);
    SysFreeString(description);
    SysFreeString(helpFile);
    info->Release();
}

TEST_F(DispatchImpl, ClassInfoAndPropertyPages)
{
    CComQIPtr<IProvideClassInfo2> ci(disp.p);
    ASSERT_TRUE(ci);
    GUID g{};
    EXPECT_EQ(S_OK, ci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g));
    EXPECT_EQ(DIID__IAtlCounterEvents, g);
    // g still holds the event interface id from the call above, so the GUID_NULL check shows that
    // a failing call clears it.
    EXPECT_EQ(E_INVALIDARG, ci->GetGUID(2, &g));
    EXPECT_EQ(GUID_NULL, g);
    EXPECT_EQ(E_POINTER, ci->GetGUID(1, nullptr));
    CComQIPtr<ISpecifyPropertyPages> pages(disp.p);
    ASSERT_TRUE(pages);
    // Filled with a false count and pointer to show that GetPages resets both even when it fails,
    // so a caller that frees the list finds nothing to free.
    CAUUID list{5, reinterpret_cast<GUID*>(1)};
    EXPECT_EQ(E_NOTIMPL, pages->GetPages(&list));
    EXPECT_EQ(0u, list.cElems);
    EXPECT_EQ(nullptr, list.pElems);
}

}  // namespace
