/*
 * Checks the error slot that each thread has: SetErrorInfo puts an object in, GetErrorInfo takes
 * it out and leaves the slot empty. MakeError builds the objects through ICreateErrorInfo, and
 * Refs reads their reference counts, so that after a step a test can tell whether the slot still
 * holds one. Each test releases its own references at the end.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/base/bstr.h"
#include "platform/com/automation/error_info.h"

namespace {

const GUID kInterface = kp::guid::Make("{D8DA140B-EC14-4576-81CE-EF2C9339168F}");

// Current count of a reference-counted object.
ULONG Refs(IUnknown* p)
{
    // Release returns the count after undoing this AddRef, so the object is left as it was. The
    // pointer must not be null.
    p->AddRef();
    return p->Release();
}

// Returns an object with a single reference, which the caller has to release.
IErrorInfo* MakeError(const char16_t* description)
{
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(S_OK, CreateErrorInfo(&create));
    create->SetGUID(kInterface);
    // The setters take non-const text, hence the cast of the literal.
    create->SetSource(const_cast<LPOLESTR>(u"Kavro.Param"));
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetHelpContext(7);
    IErrorInfo* info = nullptr;
    EXPECT_EQ(S_OK, create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)));
    // The query added a reference for info; dropping the first one leaves exactly one.
    create->Release();
    return info;
}

TEST(ErrorInfo, GetTakesTheObjectOutOfTheSlot)
{
    IErrorInfo* info = MakeError(u"The parameter is read-only.\r\n");
    ASSERT_EQ(S_OK, SetErrorInfo(0, info));
    // One reference is the test's and one is the slot's.
    EXPECT_EQ(2u, Refs(info));

    IErrorInfo* got = nullptr;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &got));
    EXPECT_EQ(info, got);
    EXPECT_EQ(2u, Refs(info));  // the slot's reference moved to the caller
    GUID guid{};
    // helpFile starts as a nonsense pointer, so finding null later proves that GetHelpFile wrote
    // to it.
    BSTR source = nullptr, description = nullptr, helpFile = reinterpret_cast<BSTR>(1);
    DWORD context = 0;
    EXPECT_EQ(S_OK, got->GetGUID(&guid));
    EXPECT_EQ(S_OK, got->GetSource(&source));
    EXPECT_EQ(S_OK, got->GetDescription(&description));
    EXPECT_EQ(S_OK, got->GetHelpFile(&helpFile));
    EXPECT_EQ(S_OK, got->GetHelpContext(&context));
    EXPECT_EQ(kInterface, guid);
    EXPECT_EQ("Kavro.Param", kp::bstr::ToUtf8(source));
    EXPECT_EQ("The parameter is read-only.\r\n", kp::bstr::ToUtf8(description));
    EXPECT_EQ(nullptr, helpFile);  // never set
    EXPECT_EQ(7u, context);
    SysFreeString(source);
    SysFreeString(description);
    got->Release();

    got = reinterpret_cast<IErrorInfo*>(1);
    // The slot was emptied by the first call. S_FALSE is not an error code, so a caller has to
    // look at the pointer, which must have been set to null.
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, &got));
    EXPECT_EQ(nullptr, got);
    EXPECT_EQ(1u, Refs(info));
    info->Release();
}

TEST(ErrorInfo, SettingReplacesOrClearsAndReleases)
{
    IErrorInfo* first = MakeError(u"first");
    IErrorInfo* second = MakeError(u"second");
    ASSERT_EQ(S_OK, SetErrorInfo(0, first));
    ASSERT_EQ(S_OK, SetErrorInfo(0, second));
    // Replacing gave back the slot's reference to the first object; only the test's is left.
    EXPECT_EQ(1u, Refs(first));
    // Setting null empties the slot and releases what was in it.
    ASSERT_EQ(S_OK, SetErrorInfo(0, nullptr));
    EXPECT_EQ(1u, Refs(second));
    IErrorInfo* got = nullptr;
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, &got));

    // The first argument is reserved and must be 0. The refused call must not keep a reference,
    // hence the count after it.
    EXPECT_EQ(E_INVALIDARG, SetErrorInfo(1, first));
    EXPECT_EQ(1u, Refs(first));
    EXPECT_EQ(E_INVALIDARG, GetErrorInfo(0, nullptr));
    EXPECT_EQ(E_INVALIDARG, CreateErrorInfo(nullptr));
    first->Release();
    second->Release();
}

TEST(ErrorInfo, EachThreadHasItsOwnSlot)
{
    IErrorInfo* mine = MakeError(u"main thread");
    ASSERT_EQ(S_OK, SetErrorInfo(0, mine));
    IErrorInfo* theirs = MakeError(u"worker");

    // Starts as a value the worker is not expected to see, so S_FALSE can only come from its call.
    HRESULT seenByWorker = E_FAIL;
    std::thread worker([&] {
        IErrorInfo* got = nullptr;
        seenByWorker = GetErrorInfo(0, &got);
        if (got) got->Release();
        SetErrorInfo(0, theirs);  // left in the slot: the thread's end releases it
    });
    // Must come before the checks: the join makes seenByWorker readable here, and the worker's
    // slot is released only when its thread ends.
    worker.join();
    EXPECT_EQ(S_FALSE, seenByWorker);
    EXPECT_EQ(1u, Refs(theirs));

    IErrorInfo* got = nullptr;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &got));
    // Neither the worker's read nor its write touched the main thread's slot.
    EXPECT_EQ(mine, got);
    got->Release();
    mine->Release();
    theirs->Release();
}

TEST(ErrorInfo, ObjectAnswersBothInterfacesWithOneIdentity)
{
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(S_OK, CreateErrorInfo(&create));
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    IErrorInfo* info = nullptr;
    ASSERT_EQ(S_OK, create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)));
    ASSERT_EQ(S_OK, create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)));
    ASSERT_EQ(S_OK, info->QueryInterface(kp::IidOf<IUnknown>(), reinterpret_cast<void**>(&b)));
    // COM compares objects by their IUnknown pointer, so asking through either interface must give
    // the same one.
    EXPECT_EQ(a, b);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, create->QueryInterface(IID_ISupportErrorInfo, &none));
    // A refused query has to clear the caller's pointer, which was set to 1 to make that visible.
    EXPECT_EQ(nullptr, none);
    // create, a, b and info share one count, so neither interface counts on its own.
    EXPECT_EQ(4u, Refs(create));
    a->Release();
    b->Release();
    info->Release();
    EXPECT_EQ(0u, create->Release());
}

}  // namespace
