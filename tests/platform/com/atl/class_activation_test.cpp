// In-process activation through the sandbox registry: the test library registered with its
// own DllRegisterServer, its class objects cached, and the failures of a missing
// initialisation, class or library.
#include <gtest/gtest.h>

#include <ostream>

#include <thread>

#include "idl/AtlTest.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/prog_id.h"
#include "platform/base/text.h"
#include "platform/com/automation/error_info.h"
#include "platform/module/library_loader.h"
#include "platform/registry/registrar.h"
#include "tests/platform/com/atl/atl_test_support.h"

namespace {

using Entry = HRESULT (*)();

// Initialises the thread, loads the test library and lets it register itself, so each test starts
// with its classes in the registry. Two functions exported by the library let the tests see inside
// it: how often it was asked for a class object, and whether it could be unloaded now.
class ClassActivation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        module_ = LoadLibraryA(kp::testing::TestLibraryPath("kpatl_server").c_str());
        // Has to hold before the next line, which calls straight through the address looked up in
        // the module.
        ASSERT_NE(nullptr, module_);
        ASSERT_EQ(S_OK, reinterpret_cast<Entry>(GetProcAddress(module_, "DllRegisterServer"))());
        requests_ = reinterpret_cast<int (*)()>(GetProcAddress(module_, "KpAtlServerClassObjectRequests"));
        canUnload_ = reinterpret_cast<Entry>(GetProcAddress(module_, "DllCanUnloadNow"));
        ASSERT_TRUE(requests_ && canUnload_);
    }
    // Balances the CoInitializeEx of SetUp; a test must release its interface pointers before
    // this, which the CComPtr locals do at the end of the test body.
    void TearDown() override { CoUninitialize(); }

    HMODULE module_ = nullptr;
    int (*requests_)() = nullptr;
    Entry canUnload_ = nullptr;
};

// Follows the library's request counter and its unload answer through two objects of one class and
// one of another. The counts are totals, so an added activation of a further class changes the
// numbers expected after it.
TEST_F(ClassActivation, CreatesFromTheRegisteredLibraryAndCachesItsClassObject)
{
    CComPtr<IAtlCounter> a;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AtlServerCounter, nullptr, CLSCTX_ALL, IID_IAtlCounter,
                                     reinterpret_cast<void**>(&a)));
    LONG sum = 0;
    EXPECT_EQ(S_OK, a->Add(2, 3, &sum));
    EXPECT_EQ(5, sum);
    EXPECT_EQ(S_FALSE, canUnload_());  // a live object keeps the library locked

    CComPtr<IAtlCounter> b;
    ASSERT_EQ(S_OK, b.CoCreateInstance(CLSID_AtlServerCounter, nullptr, CLSCTX_INPROC_SERVER));
    // The class object is shared, the objects it makes are not.
    EXPECT_NE(a.p, b.p);
    CComPtr<IClassFactory> f1, f2;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_AtlServerCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     reinterpret_cast<void**>(&f1)));
    // A wider context must find the same cached class object as the in-process request before it.
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_AtlServerCounter, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                     reinterpret_cast<void**>(&f2)));
    EXPECT_EQ(f1.p, f2.p);
    EXPECT_EQ(1, requests_());  // the library was asked once for the class
    CComPtr<IAtlCounter> other;
    // A different class needs its own class object, so the total rises from 1 to 2; the second
    // counter object above added nothing.
    ASSERT_EQ(S_OK, other.CoCreateInstance(CLSID_AtlServerOther));
    EXPECT_EQ(2, requests_());

    // Error information set inside the library names the class by its ProgID.
    EXPECT_EQ(E_FAIL, a->Fail(CComBSTR("broken")));
    // GetErrorInfo hands over a reference and GetSource a string; both are the caller's to give
    // back, hence the SysFreeString and Release below.
    IErrorInfo* info = nullptr;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    BSTR source = nullptr;
    info->GetSource(&source);
    EXPECT_EQ("KpAtl.ServerCounter.1", kp::bstr::ToUtf8(source));
    SysFreeString(source);
    info->Release();

    a.Release();
    b.Release();
    other.Release();
    // f1 and f2 are still held here, so the answer shows that references to class objects don't
    // keep the library locked; only the three released objects mattered.
    EXPECT_EQ(S_OK, canUnload_());
}

// Both program identifiers a class registers lead to it; anything else names no class, and an
// identifier never reaches another key of the registry through a path.
TEST_F(ClassActivation, ClassFromProgramIdentifier)
{
    struct Case {
        const char16_t* progId;
        HRESULT expected;
    } cases[] = {
        {u"KpAtl.ServerCounter.1", S_OK},
        {u"KpAtl.ServerCounter", S_OK},
        {u"kpatl.servercounter", S_OK},  // keys compare without regard to case
        {u"KpAtl.ServerOther.1", CO_E_CLASSSTRING},  // a class key's ProgID value alone registers nothing
        {u"KpAtl.NoSuchClass", CO_E_CLASSSTRING},
        {u"", CO_E_CLASSSTRING},
        {u"KpAtlTest\\Nested", CO_E_CLASSSTRING},  // a key below another, with a CLSID of its own
    };
    // Plants a real CLSID under a nested key, so the identifier with the backslash would succeed
    // if it were taken as a path. Without this key the case would fail for lack of a key and prove
    // nothing.
    CRegObject ro;
    ASSERT_EQ(S_OK, ro.StringRegister(
                        "HKCR { KpAtlTest { Nested { CLSID = s '{6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E20}' } } }"));
    for (const Case& c : cases) {
        SCOPED_TRACE(kp::text::ToUtf8(c.progId));
        // Reset for each case, so a refused identifier must leave or set GUID_NULL and can't pass
        // with the result of the case before.
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(c.expected, CLSIDFromProgID(c.progId, &clsid));
        EXPECT_EQ(c.expected == S_OK ? CLSID_AtlServerCounter : GUID_NULL, clsid);
    }
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(nullptr, &clsid));
    EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(u"KpAtl.ServerCounter", nullptr));

    CComPtr<IAtlCounter> made;
    // Carries the looked-up class on into a creation, to show that the identifier leads to a
    // usable class and not just to a matching number.
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"KpAtl.ServerCounter", &clsid));
    EXPECT_EQ(S_OK, made.CoCreateInstance(clsid));
}

TEST_F(ClassActivation, Aggregation)
{
    // Not null at first, so the check after the call proves that a failed creation clears the
    // output.
    void* out = reinterpret_cast<void*>(1);
    // An aggregating creation must ask for IUnknown; a class that refuses aggregation says so.
    CComPtr<IUnknown> outer;
    ASSERT_EQ(S_OK, outer.CoCreateInstance(CLSID_AtlServerCounter));
    // This request breaks the IUnknown rule, and the next one keeps it but names a class that
    // refuses aggregation; both end in the same code.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_AtlServerCounter, outer, CLSCTX_ALL, IID_IAtlCounter, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_AtlServerOther, outer, CLSCTX_ALL, IID_IUnknown, &out));
}

// One row of the table below: what to register, which class to ask for in which context, and the
// failure expected. An empty script registers nothing.
struct FailureCase {
    const char* name;
    const char* script;  // registered first
    CLSID clsid;
    DWORD context;
    HRESULT expected;
};
// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }


// Takes over the fixture's SetUp, so the test library is registered in these cases as well; the
// InprocNotAsked row relies on that.
class ActivationFailure : public ClassActivation, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ActivationFailure, Refused)
{
    const FailureCase& c = GetParam();
    CRegObject ro;
    // Has to come before StringRegister, which puts the path in place of %KPLAT% while it reads
    // the script.
    ro.AddReplacement("KPLAT", kp::testing::TestLibraryPath("kplat").c_str());  // a library with no class objects
    if (*c.script) {
        ASSERT_EQ(S_OK, ro.StringRegister(c.script));
    }
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.expected, CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
}

// The first three rows with scripts and their successors spell these ids out again as text; the
// constant and the script must stay the same, or the row would test an unregistered class.
constexpr CLSID kLocalOnly = kp::guid::Make("{0D1C2B3A-7777-4000-8000-000000000001}");
constexpr CLSID kMissingLibrary = kp::guid::Make("{0D1C2B3A-7777-4000-8000-000000000002}");
constexpr CLSID kNoEntry = kp::guid::Make("{0D1C2B3A-7777-4000-8000-000000000003}");

// The two LocalServer rows register the same key and differ in context alone. With CLSCTX_ALL the
// program is started, but /bin/true exits without registering a class object, so the start counts
// as failed; with the in-process context the key is not considered and the class is unknown. The
// last two rows part a library that can't be loaded from one that loads but offers no class
// objects.
INSTANTIATE_TEST_SUITE_P(
    Table, ActivationFailure,
    ::testing::Values(
        FailureCase{"Unregistered", "", kp::guid::Make("{0D1C2B3A-7777-4000-8000-0000000000FF}"), CLSCTX_ALL,
                    REGDB_E_CLASSNOTREG},
        FailureCase{"LocalServerOnly", "HKCR { CLSID { {0D1C2B3A-7777-4000-8000-000000000001} { LocalServer32 = s '/bin/true' } } }",
                    kLocalOnly, CLSCTX_ALL, CO_E_SERVER_EXEC_FAILURE},
        FailureCase{"LocalServerNotAsked", "HKCR { CLSID { {0D1C2B3A-7777-4000-8000-000000000001} { LocalServer32 = s '/bin/true' } } }",
                    kLocalOnly, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        FailureCase{"InprocNotAsked", "", CLSID_AtlServerCounter, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
        FailureCase{"LibraryMissing", "HKCR { CLSID { {0D1C2B3A-7777-4000-8000-000000000002} { InprocServer32 = s '/no/such/libX.so' } } }",
                    kMissingLibrary, CLSCTX_ALL, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        FailureCase{"LibraryWithoutEntry", "HKCR { CLSID { {0D1C2B3A-7777-4000-8000-000000000003} { InprocServer32 = s '%KPLAT%' } } }",
                    kNoEntry, CLSCTX_ALL, CO_E_ERRORINDLL}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// Uses no fixture, and a new thread that doesn't call CoInitializeEx, so the state of the thread
// running the tests can't decide the outcome.
TEST(ClassActivationThread, NotInitialised)
{
    // The results start as success and the pointers as non-null, so both calls must really fail
    // and clear their outputs for the checks to pass.
    HRESULT hr = S_OK, hrObject = S_OK;
    void* out = reinterpret_cast<void*>(1);
    void* object = reinterpret_cast<void*>(1);
    std::thread t([&] {
        hr = CoCreateInstance(CLSID_AtlServerCounter, nullptr, CLSCTX_ALL, IID_IUnknown, &out);
        hrObject = CoGetClassObject(CLSID_AtlServerCounter, CLSCTX_ALL, nullptr, IID_IUnknown, &object);
    });
    t.join();
    EXPECT_EQ(CO_E_NOTINITIALIZED, hr);
    EXPECT_EQ(CO_E_NOTINITIALIZED, hrObject);
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(nullptr, object);
    // A null output pointer gives E_POINTER although this test doesn't initialise the calling
    // thread either.
    EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_AtlServerCounter, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
}

}  // namespace
