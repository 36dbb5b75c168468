// Both classes created by class identifier through the sandbox registry, the way a client
// library creates one list per enumerated parameter; late-bound calls through the library's
// own type description.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/runtime/apartment.h"
#include "platform/com/automation/dispatch.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "tests/platform/kolparam/kolparam_fixture.h"

namespace {

using kp::testing::CallKolParamExport;
using kp::testing::KolParamTest;

// Uses TEST and not the fixture, so COM is initialised but nothing here registers the library.
TEST(KolParamActivation, UnregisteredClassIsRefused)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // Starts as a non-null value, so the check below proves that a failed creation clears the
    // pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_KolParamEnumList, nullptr, CLSCTX_ALL, IID_IKolParamEnumList, &out));
    EXPECT_EQ(nullptr, out);
    CoUninitialize();
}

TEST_F(KolParamTest, HundredsOfListsByClassIdentifier)
{
    constexpr int kLists = 400;
    std::vector<CComPtr<IKolParamEnumList>> lists;
    for (int i = 0; i < kLists; ++i) {
        CComPtr<IKolParamEnumList> list;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KolParamEnumList, nullptr, CLSCTX_ALL, IID_IKolParamEnumList,
                                         reinterpret_cast<void**>(&list)));
        // Each list gets a single item holding its own number. If two creations shared a list, the
        // count below would be above 1.
        ASSERT_EQ(S_OK, list->AddItem(CComVariant(i), CComBSTR("item")));
        lists.push_back(list);
    }
    // Each creation is a list of its own.
    for (int i = 0; i < kLists; ++i) {
        LONG count = -1;
        ASSERT_EQ(S_OK, lists[size_t(i)]->GetCount(&count));
        ASSERT_EQ(1, count);
        CComVariant found(i);
        // The same variant is the value to look for and the place for the result.
        ASSERT_EQ(S_OK, lists[size_t(i)]->FindValue(found, &found));
    }
    // Usable from any thread without marshalling.
    CComPtr<IUnknown> agile;
    // IAgileObject is a marker without methods of its own; answering it tells COM that the pointer
    // may be used from any apartment without a proxy.
    EXPECT_EQ(S_OK, lists[0]->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(&agile)));

    EXPECT_EQ(S_FALSE, CallKolParamExport("DllCanUnloadNow"));
    // This pointer is one more reference to the first list, so it has to go as well as the vector
    // before the library can report that it may be unloaded.
    agile.Release();
    lists.clear();
    EXPECT_EQ(S_OK, CallKolParamExport("DllCanUnloadNow"));
}

// A list created on one thread is read and extended from others at the same time, as
// parameter objects are (application threads and the status thread).
TEST_F(KolParamTest, ListIsSharedBetweenThreads)
{
    CComPtr<IKolParamEnumList> list = NewList({{-1, "Status Unknown"}, {0, "Off"}, {1, "On"}});
    ASSERT_TRUE(list);
    constexpr int kThreads = 4, kAdds = 500;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it; the rest is captured
        // by reference and stays valid until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kAdds; ++i) {
                // Each thread adds its own range of values: thread 0 uses 100 to 599, thread 3
                // uses 1600 to 2099. None of them meets the first three items. Failures are
                // counted and checked once, after the joins.
                if (FAILED(list->AddItem(CComVariant(100 + t * kAdds + i), CComBSTR("added")))) ++failures;
                CComVariant v(1);
                LONG index = 0;
                // New items go to the end, so value 1 must stay at index 3 however many adds run
                // at the same time.
                if (list->FindValueIndex(&v, &index, 0) != S_OK || index != 3) ++failures;
                BSTR name = nullptr;
                if (list->ValueToName(CComVariant(0), &name) != S_OK) ++failures;
                // The name belongs to the caller. Freeing null after a failed call does nothing.
                SysFreeString(name);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, failures.load());
    LONG count = 0;
    ASSERT_EQ(S_OK, list->GetCount(&count));
    // 3 + 4 * 500 = 2003; an add lost between threads would make it smaller.
    EXPECT_EQ(3 + kThreads * kAdds, count);
}

TEST_F(KolParamTest, ExtensionObjectImplementsNothing)
{
    CComPtr<IKolParamExtension> extension;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KolParamExtension, nullptr, CLSCTX_ALL, IID_IKolParamExtension,
                                     reinterpret_cast<void**>(&extension)));
    // Holds 7 beforehand so that the checks below can tell an untouched result from one that was
    // cleared.
    CComVariant result(7);
    EXPECT_EQ(E_NOTIMPL, extension->Execute(nullptr, 1, CComVariant(2), &result));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(7, result.lVal);

    // Late bound: the failure arrives as an exception carrying the code.
    OLECHAR name[] = u"Execute";
    LPOLESTR names[] = {name};
    DISPID dispid = 0;
    ASSERT_EQ(S_OK, extension->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid));
    VARIANT out;
    VariantInit(&out);
    VARIANT args[4];
    for (VARIANT& a : args) VariantInit(&a);
    args[0].vt = VT_BYREF | VT_VARIANT;  // result (arguments go in reverse order)
    args[0].pvarVal = &out;
    args[1].vt = VT_I4;  // argument
    args[2].vt = VT_I4;  // command
    args[3].vt = VT_DISPATCH;  // parameter
    args[3].pdispVal = nullptr;
    // Four positional arguments and no named ones.
    DISPPARAMS params{args, nullptr, 4, 0};
    EXCEPINFO info{};
    // Invoke does not return the method's own code. It returns DISP_E_EXCEPTION and puts E_NOTIMPL
    // into the scode of the exception record.
    EXPECT_EQ(DISP_E_EXCEPTION,
              extension->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &info, nullptr));
    EXPECT_EQ(E_NOTIMPL, info.scode);
    // The caller owns the strings of the exception record. It was zeroed at the start, so strings
    // that were not filled in are null and freeing them does nothing.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
}

TEST_F(KolParamTest, ListAnswersLateBoundCalls)
{
    CComPtr<IKolParamEnumList> list = NewList({{-1, "Status Unknown"}, {1, "Device mounted"}});
    ASSERT_TRUE(list);
    OLECHAR name[] = u"NameToValue";
    LPOLESTR names[] = {name};
    DISPID dispid = 0;
    ASSERT_EQ(S_OK, list->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid));
    // The number is part of the interface: a client may have it built in and call Invoke without
    // asking for the name first.
    EXPECT_EQ(6, dispid);
    CComVariant text("Device mounted");
    // Only the name is passed. The method's second parameter is its return value, which Invoke
    // delivers through result.
    DISPPARAMS params{&text, nullptr, 1, 0};
    CComVariant result;
    ASSERT_EQ(S_OK, list->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(1, result.lVal);
}

}  // namespace
