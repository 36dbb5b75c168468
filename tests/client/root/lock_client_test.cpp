// The lock client as the microscope root uses it: the cookie, the server's lock, refusals and
// the refresh events.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <utility>

#include "platform/com/runtime/apartment.h"
#include "tests/client/root/root_fixture.h"

namespace kp::testing {
namespace {

using LockClientTest = RootTest;

std::string CookieOf(IKavroQx* root)
{
    CComBSTR cookie;
    EXPECT_EQ(S_OK, root->get__LockCookie(&cookie));
    return kp::text::ToUtf8(cookie);
}

TEST_F(LockClientTest, LockMakesOneBracedCookieForTheWholeTree)
{
    ServeDevices({1});
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<CFakeDevice> device = devices->items[0];
    CComPtr<INosepiece> before;
    ASSERT_EQ(S_OK, root->get_Nosepiece(&before));
    TakeLog();

    ASSERT_EQ(S_OK, root->LockDevice(50));
    const std::string cookie = CookieOf(root);
    ASSERT_EQ(38u, cookie.size());
    EXPECT_EQ('{', cookie.front());
    EXPECT_EQ('}', cookie.back());
    EXPECT_EQ(cookie, device->HeldCookie());
    EXPECT_EQ((std::vector<std::string>{"Nosepiece#1 cookie " + cookie}), TakeLog());
    CComPtr<IZDrive> after;
    ASSERT_EQ(S_OK, root->get_ZDrive(&after));
    EXPECT_EQ(1u, Matching(TakeLog(), "ZDrive#2 cookie " + cookie).size());

    // Locking again renews with the same cookie.
    ASSERT_EQ(S_OK, root->LockDevice(100));
    EXPECT_EQ(cookie, CookieOf(root));
    EXPECT_EQ(2, device->CountCalls("_LockDevice " + cookie));

    ASSERT_EQ(S_OK, root->UnlockDevice());
    EXPECT_EQ("", CookieOf(root));
    EXPECT_EQ("", device->HeldCookie());
    std::vector<std::string> log = TakeLog();
    EXPECT_EQ((std::vector<std::string>{"Nosepiece#1 cookie ", "ZDrive#2 cookie "}), log);
    // Unlocking an unlocked root still tells the server, with the empty cookie.
    ASSERT_EQ(S_OK, root->UnlockDevice());
    EXPECT_EQ(1, device->CountCalls("_UnlockDevice " + cookie));
    EXPECT_EQ(1, device->CountCalls("_UnlockDevice") - device->CountCalls("_UnlockDevice {"));
}

TEST_F(LockClientTest, AnotherHolderMakesLockBusyUntilItUnlocks)
{
    ServeDevices({1});
    CLockSink sinkA, sinkB;  // outlive the roots, which release them
    CComPtr<IKavroQx> a;
    CComPtr<IKavroQx> b;
    ASSERT_EQ(S_OK, MakeRoot(a));
    ASSERT_EQ(S_OK, MakeRoot(b));
    Advise(a, sinkA);
    Advise(b, sinkB);

    ASSERT_EQ(S_OK, a->LockDevice(50));
    EXPECT_EQ(HRESULT(0xE01004B3u), b->LockDevice(50));
    const std::string cookieB = CookieOf(b);
    EXPECT_EQ(38u, cookieB.size());  // kept for the next try
    EXPECT_NE(CookieOf(a), cookieB);
    // The refused try started no refresh: the holder's, at the same period, come and b's do not.
    ASSERT_TRUE(PumpUntil([&] { return sinkA.Count(1) >= 4; }, 60000));
    EXPECT_EQ(0, sinkB.Count(1));

    ASSERT_EQ(S_OK, a->UnlockDevice());
    ASSERT_EQ(S_OK, b->LockDevice(50));
    EXPECT_EQ(cookieB, CookieOf(b));
    EXPECT_EQ(cookieB, devices->items[0]->HeldCookie());
    b->UnlockDevice();
}

TEST_F(LockClientTest, RefreshEventsFollowThePeriod)
{
    ServeDevices({1});
    CLockSink sink;  // outlives the root, which releases it
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    Advise(root, sink);
    struct Row {
        double period;
        int ms;  // the period the refreshes keep
    } rows[] = {{0, 100}, {-3, 100}, {250.9, 250}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.period);
        ASSERT_EQ(S_OK, root->LockDevice(row.period));
        size_t seen = sink.Events().size();
        int start = sink.Count(1);
        // Refreshes come at least a period apart, and keep coming: five within a second and
        // twenty periods, where a quiet machine takes five periods.
        const ULONGLONG began = GetTickCount64();
        EXPECT_TRUE(PumpUntil([&] { return sink.Count(1) - start >= 5 && GetTickCount64() - began >= 1000; },
                              DWORD(20 * row.ms + 1000)));
        const int n = sink.Count(1) - start;
        EXPECT_LE(ULONGLONG(n), (GetTickCount64() - began) / row.ms + 2);
        std::vector<CLockSink::Event> events = sink.Events();
        for (size_t i = seen; i < events.size(); ++i) EXPECT_EQ(CookieOf(root), events[i].text);
        // Unlock and lock at once: still one refresh thread.
        ASSERT_EQ(S_OK, root->UnlockDevice());
    }
    ASSERT_EQ(S_OK, root->LockDevice(0));
    ASSERT_EQ(S_OK, root->UnlockDevice());
    ASSERT_EQ(S_OK, root->LockDevice(0));
    int start = sink.Count(1);
    const ULONGLONG began = GetTickCount64();
    Pump(1000);
    // Two threads would refresh twice a period.
    EXPECT_LE(ULONGLONG(sink.Count(1) - start), (GetTickCount64() - began) / 100 + 2);
    ASSERT_EQ(S_OK, root->UnlockDevice());
    int stopped = sink.Count(1);
    // The thread has ended: another holder's refreshes at the same period come and this root's do not.
    CLockSink otherSink;  // outlives the root, which releases it
    CComPtr<IKavroQx> other;
    ASSERT_EQ(S_OK, MakeRoot(other));
    Advise(other, otherSink);
    ASSERT_EQ(S_OK, other->LockDevice(0));
    ASSERT_TRUE(PumpUntil([&] { return otherSink.Count(1) >= 4; }, 60000));
    EXPECT_EQ(stopped, sink.Count(1));
    ASSERT_EQ(S_OK, other->UnlockDevice());
}

// An object of the test's thread (not agile, so calls from other threads are served there):
// Invoke runs `call`.
class CThreadBound : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch {
public:
    BEGIN_COM_MAP(CThreadBound)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (auto run = std::exchange(call, nullptr)) run();
        return S_OK;
    }
    std::function<void()> call;
};

// A lock sink that, once armed, calls an object of another thread from inside a refresh, so
// the refresh thread waits for that thread.
class CCallingSink final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != DIID__ILockEvents) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        IStream* stream = dispid == 1 ? armed.exchange(nullptr) : nullptr;
        IDispatch* target = nullptr;
        if (stream && SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, reinterpret_cast<void**>(&target)))) {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            target->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
            target->Release();
        }
        return S_OK;
    }
    std::atomic<IStream*> armed{nullptr};
};

// The application's thread serves calls while its unlock waits for the refresh thread; a lock
// of the same root served there must find the lock on its way out (refused), and afterwards
// the root is unlocked at the device with no refresh left, and locks again.
TEST_F(LockClientTest, ALockServedWhileTheUnlockWaitsForTheRefreshThreadLeavesNoHalfLock)
{
    ServeDevices({1});
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    CCallingSink sink;
    DWORD sinkCookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(root, static_cast<IDispatch*>(&sink), DIID__ILockEvents, &sinkCookie));
    CComObject<CThreadBound>* nested = nullptr;
    ASSERT_EQ(S_OK, CComObject<CThreadBound>::CreateInstance(&nested));
    CComPtr<IDispatch> keep(nested);
    bool served = false;
    HRESULT nestedLock = E_UNEXPECTED;
    nested->call = [&] {
        served = true;
        nestedLock = root->LockDevice(0);
    };
    CComPtr<CFakeDevice> device = devices->items[0];

    ASSERT_EQ(S_OK, root->LockDevice(0));
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IDispatch, nested, &stream));
    sink.armed = stream;
    // The next refresh waits in a call to this thread, unserved until the unlock waits.
    auto apartment = kp::com::Apartment::Current();
    const ULONGLONG start = GetTickCount64();
    while (!apartment->HasQueuedWork() && GetTickCount64() - start < 30000) Sleep(1);
    ASSERT_TRUE(apartment->HasQueuedWork()) << "no refresh came";
    ASSERT_EQ(S_OK, root->UnlockDevice());
    ASSERT_TRUE(served) << "the lock was not served during the unlock";
    EXPECT_TRUE(FAILED(nestedLock)) << "a lock taken while the old one was given back";
    EXPECT_EQ("", device->HeldCookie());

    ASSERT_EQ(S_OK, root->LockDevice(0));
    EXPECT_EQ(CookieOf(root), device->HeldCookie());
    ASSERT_EQ(S_OK, root->UnlockDevice());
    EXPECT_EQ("", device->HeldCookie());
    AtlUnadvise(root, DIID__ILockEvents, sinkCookie);
}

// The root's unlock served while its lock waits for the server (another thread of the
// application, or a call for one of its objects): the lock starts no refresh for the lock it
// no longer has.
TEST_F(LockClientTest, AnUnlockServedWhileTheLockWaitsLeavesNoRefreshBehind)
{
    ServeDevices({1});
    CLockSink sink;  // outlives the root, which releases it
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    Advise(root, sink);
    CComPtr<CFakeDevice> device = devices->items[0];
    HRESULT nestedUnlock = E_UNEXPECTED;
    device->afterLock = [&] { nestedUnlock = root->UnlockDevice(); };
    EXPECT_EQ(S_OK, root->LockDevice(0));
    EXPECT_EQ(S_OK, nestedUnlock);
    EXPECT_EQ("", CookieOf(root));
    EXPECT_EQ("", device->HeldCookie());
    // A refresh thread left running would refresh every 100 ms; ten periods see none.
    EXPECT_FALSE(PumpUntil([&] { return sink.Count(1) > 0; }, 1000)) << "a refresh without a lock";
}

}  // namespace
}  // namespace kp::testing
